// demo/console_io.cpp - console output and line input (see console_io.h).
#include "demo/console_io.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

console_encoding g_encoding = console_encoding::cp437;
bool g_input_ended = false;

void write_out(const std::string &cp437) {
  const std::string bytes =
      g_encoding == console_encoding::utf8 ? cp437_to_utf8(cp437) : cp437;
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

}  // namespace

void con_setencoding(console_encoding enc) { g_encoding = enc; }

void con_printf(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  if (n > 0) {
    std::vector<char> text(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    write_out(std::string(text.data(), static_cast<size_t>(n)));
  }
  va_end(again);
}

bool con_readline(char *buffer, int32_t size) {
  std::fflush(stdout);  // prompts have no line end
  buffer[0] = '\0';
  if (g_input_ended) return false;
  std::string line;
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') line += static_cast<char>(c);
  if (c == EOF && line.empty()) {
    g_input_ended = true;
    return false;
  }
  if (c == EOF) g_input_ended = true;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (g_encoding == console_encoding::utf8) line = utf8_to_cp437(line);
  const size_t room = size > 0 ? static_cast<size_t>(size) - 1 : 0;
  if (line.size() > room) line.resize(room);
  std::memcpy(buffer, line.data(), line.size());
  buffer[line.size()] = '\0';
  return true;
}

bool con_inputended() { return g_input_ended; }
