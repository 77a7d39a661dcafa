// platform/line_io.cpp - text lines on the standard library's streams.
#include <cstring>

#include "platform/file_io.h"

int line_read(std::FILE *stream, char *buffer, int32_t size) {
  if (size < 2 || !std::fgets(buffer, size, stream)) return 0;
  size_t n = std::strlen(buffer);
  if (n > 0 && buffer[n - 1] == '\n') {
    buffer[--n] = '\0';
    // Files written by DOS tools end their lines with "\r\n": one line end.
    if (n > 0 && buffer[n - 1] == '\r') buffer[--n] = '\0';
  } else if (n > 0 && buffer[n - 1] == '\r') {
    // The buffer filled up just after the '\r' of a "\r\n": the line end
    // belongs to this piece, not to an empty next one.
    const int next = std::fgetc(stream);
    if (next == '\n')
      buffer[--n] = '\0';
    else if (next != EOF)
      std::ungetc(next, stream);
  }
  return 1;
}

int text_write(std::FILE *stream, const char *text) {
  std::fputs(text, stream);
  return std::ferror(stream) ? 0 : 1;
}

int line_write(std::FILE *stream, const char *text) {
  if (!text_write(stream, text)) return 0;
  return text_write(stream, "\n");
}
