// demo/console_ask.cpp - asking the user for one value (see console_ask.h).
#include "demo/console_ask.h"

#include <cerrno>
#include <cstdlib>

#include "demo/console_io.h"
#include "platform/text.h"

namespace {

// Holds V at the int32_t limits, where a plain cast would lose the high bits: 3000000000 becomes
// 2147483647.
int32_t held_long(long long v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

bool scan_long(const char *text, int32_t *value) {
  char *end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  // No digits were found: VALUE stays untouched, which is how ask_long keeps the old item.
  if (end == text) return false;
  *value = held_long(v);
  return true;
}

int16_t text_toint(const char *text) {
  // Text without digits makes strtoll return 0, so ask_int turns "abc" into 0 where ask_long would
  // keep the item.
  const long long v = std::strtoll(text, nullptr, 10);
  if (v > INT16_MAX) return INT16_MAX;
  if (v < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(v);
}

bool read_answer(console_state &st) { return con_readline(st.line, kConsoleBufferSize); }

bool ask_text(console_state &st, char *item, int32_t room) {
  if (!read_answer(st)) return false;
  if (st.line[0] != '\0' && room > 0) {
    text_copyn(item, st.line, room - 1);
    item[room - 1] = '\0';
  }
  return true;
}

bool ask_long(console_state &st, int32_t *item) {
  if (!read_answer(st)) return false;
  // The answer of scan_long is ignored: an unreadable line still counts as answered, so the
  // command goes on.
  if (st.line[0] != '\0') scan_long(st.line, item);
  return true;
}

bool ask_hex(console_state &st, uint16_t *item) {
  if (!read_answer(st)) return false;
  if (st.line[0] != '\0') {
    char *end = nullptr;
    // Digits beyond 16 bits are lost from the top: "12345" gives 0x2345, and "-1" gives 0xFFFF.
    const unsigned long long v = std::strtoull(st.line, &end, 16);
    // strtoull takes a '-' and wraps; "%x" of a 16-bit word keeps the low bits.
    if (end != st.line) *item = static_cast<uint16_t>(v & 0xFFFFu);
  }
  return true;
}

bool ask_int(console_state &st, int16_t *item) {
  if (!read_answer(st)) return false;
  if (st.line[0] != '\0') *item = text_toint(st.line);
  return true;
}
