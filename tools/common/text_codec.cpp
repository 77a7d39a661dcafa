// tools/common/text_codec.cpp - whole files between CP437 and UTF-8.
#include "tools/common/text_codec.h"

#include "platform/terminal.h"

// Translates streams one byte at a time, stopping at the first short write. EOF from fgetc can
// mean the end or a read error, so ferror decides the result.
bool tool_cp437_to_utf8(std::FILE *in, std::FILE *out) {
  int c = 0;
  char utf8[4];
  while ((c = std::fgetc(in)) != EOF) {
    const int32_t n = cp437_utf8(static_cast<uint8_t>(c), utf8);
    if (std::fwrite(utf8, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) return false;
  }
  return !std::ferror(in);
}

bool tool_utf8_to_cp437(std::FILE *in, std::FILE *out) {
  utf8_decoder decoder;
  int c = 0;
  char cp437[2];
  while ((c = std::fgetc(in)) != EOF) {
    const int n = decoder.put(static_cast<char>(c), cp437);
    if (n > 0 && std::fwrite(cp437, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n))
      return false;
  }
  // The decoder keeps its state between bytes, so it is asked once more for output after the last
  // one.
  const int n = decoder.finish(cp437);
  if (n > 0 && std::fwrite(cp437, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n))
    return false;
  return !std::ferror(in);
}
