// demo/console_line.cpp - one typed line into a fixed buffer.
#include "demo/console_line.h"

#include <optional>

#include "platform/terminal.h"

console_line read_console_line(std::FILE *in, console_encoding enc, char *buffer, int32_t size) {
  if (size <= 0) return {false, false};
  const int32_t room = size - 1;
  int32_t n = 0;
  bool dropped = false;  // a character did not fit
  bool any = false, last_cr = false;
  std::optional<utf8_decoder> decoder;
  if (enc == console_encoding::utf8) decoder.emplace();
  auto keep = [&](const char *chars, int count) {
    for (int i = 0; i < count; ++i) {
      if (n < room)
        buffer[n++] = chars[i];
      else
        dropped = true;
    }
  };

  int c;
  while ((c = std::getc(in)) != EOF && c != '\n') {
    any = true;
    last_cr = c == '\r';
    const char byte = static_cast<char>(c);
    if (n >= room) {
      dropped = true;  // full: the rest is not even decoded
    } else if (decoder) {
      char chars[2];
      keep(chars, decoder->put(byte, chars));
    } else {
      keep(&byte, 1);
    }
  }
  const bool ended = c == EOF;
  if (decoder) {
    char chars[1];
    keep(chars, decoder->finish(chars));
  }
  // A "\r\n" line end: the '\r' is the line's last character, and it was
  // kept unless the line overflowed (then it lies beyond the cut anyway).
  if (last_cr && !dropped && n > 0 && buffer[n - 1] == '\r') --n;
  buffer[n] = '\0';
  return {any || !ended, ended};
}
