// demo/console_io.cpp - console output and line input (see console_io.h).
#include "demo/console_io.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "demo/console_line.h"

namespace {

console_encodings g_encodings;
// Once set it stays set: con_readline then answers false without touching stdin again.
bool g_input_ended = false;

void write_out(const std::string &cp437) {
  const std::string bytes =
      g_encodings.output == console_encoding::utf8 ? cp437_to_utf8(cp437) : cp437;
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

}  // namespace

void con_setencodings(console_encodings enc) { g_encodings = enc; }

void con_printf(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  // The measuring vsnprintf uses up ap, so the second pass needs its own copy, taken before it.
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  if (n > 0) {
    // The count from vsnprintf leaves out the zero byte, which still needs room.
    std::vector<char> text(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    write_out(std::string(text.data(), static_cast<size_t>(n)));
  }
  va_end(again);
}

bool con_readline(char *buffer, int32_t size) {
  std::fflush(stdout);  // prompts have no line end
  if (size > 0) buffer[0] = '\0';
  if (g_input_ended) return false;
  const console_line line = read_console_line(stdin, g_encodings.input, buffer, size);
  // A last line without a line end sets this and is still returned as read; only the next call
  // answers false.
  if (line.input_ended) g_input_ended = true;
  return line.read;
}

bool con_inputended() { return g_input_ended; }
