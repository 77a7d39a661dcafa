// fuzz/console_input_fuzzer.cpp - the console's line reading on any input.
//
// The first byte chooses the buffer size and the encoding; the rest is
// typed input, read line by line until it ends. Each line must come back
// zero-ended within its buffer, and the UTF-8 conversions take any bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo/console_line.h"
#include "demo/terminal_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const int32_t room = 1 + data[0] % 97;  // buffers of 1 to 97 bytes
  const console_encoding enc = (data[0] & 0x80) ? console_encoding::utf8 : console_encoding::cp437;
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);

  std::FILE *in = fmemopen(const_cast<char *>(text.data()), text.size(), "rb");
  if (in == nullptr) return 0;
  std::vector<char> buffer(static_cast<size_t>(room) + 16, '\x55');
  for (size_t lines = 0; lines <= text.size() + 1; ++lines) {
    const console_line got = read_console_line(in, enc, buffer.data(), room);
    if (got.read && std::memchr(buffer.data(), '\0', static_cast<size_t>(room)) == nullptr)
      std::abort();  // a line without its end inside the buffer
    for (size_t i = static_cast<size_t>(room); i < buffer.size(); ++i)
      if (buffer[i] != '\x55') std::abort();  // written past the buffer
    if (!got.read || got.input_ended) break;
  }
  std::fclose(in);

  (void)cp437_to_utf8(utf8_to_cp437(text));
  return 0;
}
