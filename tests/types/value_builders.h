// Value builders shared by the type tests: each returns a value in its
// stored layout (little-endian, as in a record buffer).
#ifndef TARVELO_TESTS_TYPES_VALUE_BUILDERS_H
#define TARVELO_TESTS_TYPES_VALUE_BUILDERS_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "types/types.h"

namespace value_builders {

using bytes = std::vector<uint8_t>;

// The + 1 copies the terminating zero byte as well: "AB" gives 3 bytes and an empty text gives
// one.
inline bytes text_value(const char *s) { return bytes(s, s + std::strlen(s) + 1); }
// The cast keeps the two's complement bits, so -5 is stored as FB FF.
inline bytes word_value(int16_t v) {
  bytes b(2);
  le16_put(b.data(), static_cast<uint16_t>(v));
  return b;
}
inline bytes long_value(int32_t v) {
  bytes b(4);
  le32_put(b.data(), static_cast<uint32_t>(v));
  return b;
}
inline bytes float_value(double v) {
  bytes b(8);
  le64_putdouble(b.data(), v);
  return b;
}
// Bytes that db_setnull leaves alone keep the 0x55 filling; room must cover all that it writes.
inline bytes null_value(int16_t type, size_t room) {
  bytes b(room, 0x55);
  db_setnull(type, b.data());
  return b;
}
// No range check: each part keeps its low bits, so 255, 200, -5 becomes FF C8 FB FF.
inline bytes date_value(int day, int month, int year) {
  bytes b(4);
  b[0] = static_cast<uint8_t>(day);
  b[1] = static_cast<uint8_t>(month);
  le16_put(b.data() + 2, static_cast<uint16_t>(year));
  return b;
}
inline bytes time_value(int h, int mi, int s, int32_t frac, uint8_t reserved = 0) {
  bytes b{static_cast<uint8_t>(h),
          static_cast<uint8_t>(mi),
          static_cast<uint8_t>(s),
          reserved,
          0,
          0,
          0,
          0};
  le32_put(b.data() + 4, static_cast<uint32_t>(frac));
  return b;
}
inline bytes stamp_value(const bytes &date, const bytes &time) {
  bytes b = date;
  b.insert(b.end(), time.begin(), time.end());
  return b;
}
// A length of 0 or less is stored as passed, with no data bytes behind it.
inline bytes blob_value(int32_t len) {
  bytes b(4 + static_cast<size_t>(len > 0 ? len : 0), 0xAB);
  le32_put(b.data(), static_cast<uint32_t>(len));
  return b;
}
// The name starts at 12 and the value ends at 76, so ext may have at most 3 characters and name at
// most 63, which leaves room for their zero bytes.
inline bytes blobref_value(int32_t addr, int32_t size, const char *ext, const char *name) {
  bytes b(76, 0);
  le32_put(b.data(), static_cast<uint32_t>(addr));
  le32_put(b.data() + 4, static_cast<uint32_t>(size));
  std::strcpy(reinterpret_cast<char *>(b.data() + 8), ext);
  std::strcpy(reinterpret_cast<char *>(b.data() + 12), name);
  return b;
}

}  // namespace value_builders

#endif
