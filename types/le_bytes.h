// types/le_bytes.h - little-endian loads and stores at any address.
//
// Values sit in record buffers and key entries at any offset, so they are
// never read through a typed pointer: these helpers copy the bytes. All
// integers in the engine's files and buffers are little-endian.
#ifndef TARVELO_TYPES_LE_BYTES_H
#define TARVELO_TYPES_LE_BYTES_H

#include <cstdint>
#include <cstring>

inline uint16_t le16_get(const void *p) {
  const auto *b = static_cast<const uint8_t *>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t le32_get(const void *p) {
  const auto *b = static_cast<const uint8_t *>(p);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

inline void le16_put(void *p, uint16_t v) {
  auto *b = static_cast<uint8_t *>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}

inline void le32_put(void *p, uint32_t v) {
  auto *b = static_cast<uint8_t *>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Signed views of the same bytes (two's complement).
inline int16_t le16_geti(const void *p) { return static_cast<int16_t>(le16_get(p)); }
inline int32_t le32_geti(const void *p) { return static_cast<int32_t>(le32_get(p)); }

// An IEEE 754 double is stored as its 8 bytes in little-endian order.
inline double le64_getdouble(const void *p) {
  uint64_t bits = static_cast<uint64_t>(le32_get(p)) |
                  (static_cast<uint64_t>(le32_get(static_cast<const uint8_t *>(p) + 4)) << 32);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

inline void le64_putdouble(void *p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  le32_put(p, static_cast<uint32_t>(bits));
  le32_put(static_cast<uint8_t *>(p) + 4, static_cast<uint32_t>(bits >> 32));
}

#endif
