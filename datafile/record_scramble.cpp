// datafile/record_scramble.cpp - the record scrambler.
//
// Stored bytes of a scrambled record are the plain bytes XOR a key stream;
// the same operation restores them. Key byte i, in 8-bit arithmetic:
//   ((scramble_key[0] + scramble_key[1] + scramble_key[2]) & kScrambleMask)
//   + (place >> kScrambleShift) + i
// where place is the address of the allocation holding the bytes. Only the
// first three key bytes count.
#include "datafile/datafile_internal.h"

namespace {

// DO NOT CHANGE: every program that reads a base must use the same pair.
constexpr uint8_t kScrambleMask = 0xA5;
constexpr int kScrambleShift = 3;

}  // namespace

void dat_scramble(const db_datafile *df, int32_t place, uint8_t *bytes, int32_t count,
                  int32_t first_index) {
  const uint8_t *key = df->header.scramble_key;
  uint8_t base = static_cast<uint8_t>((key[0] + key[1] + key[2]) & kScrambleMask);
  base = static_cast<uint8_t>(base + (static_cast<uint32_t>(place) >> kScrambleShift));
  for (int32_t i = 0; i < count; ++i)
    bytes[i] ^= static_cast<uint8_t>(base + static_cast<uint32_t>(first_index + i));
}
