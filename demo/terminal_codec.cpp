// demo/terminal_codec.cpp - the console's encodings and whole-text
// translation, on the platform's terminal calls.
#include "demo/terminal_codec.h"

#include "platform/terminal.h"

// Chooses an encoding for each standard stream and translates whole texts byte by byte, appending
// to the result as many bytes as each step reports.
console_encodings detect_console_encodings() {
  const bool utf8 = locale_isutf8() != 0;
  console_encodings enc;
  if (utf8 && stdin_isterminal()) enc.input = console_encoding::utf8;
  if (utf8 && stdout_isterminal()) enc.output = console_encoding::utf8;
  return enc;
}

std::string cp437_to_utf8(const std::string &cp437) {
  std::string out;
  out.reserve(cp437.size());
  char bytes[4];
  for (const char c : cp437) out.append(bytes, cp437_utf8(static_cast<uint8_t>(c), bytes));
  return out;
}

std::string utf8_to_cp437(const std::string &utf8) {
  std::string out;
  utf8_decoder decoder;
  char chars[2];
  for (const char c : utf8) out.append(chars, decoder.put(c, chars));
  // The text may end inside a sequence, as after a lone 0xC3; finish lets the decoder give out
  // what is pending.
  out.append(chars, decoder.finish(chars));
  return out;
}
