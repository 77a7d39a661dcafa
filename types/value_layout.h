// types/value_layout.h - byte layouts of the typed values.
//
// A value has the same bytes in a record buffer and at the start of a key
// entry; it may sit at any offset (read it through le_bytes.h). Integers are
// little-endian. DO NOT CHANGE THESE OFFSETS: they are the stored form of
// every record and key.
//
//   DATE  (4)   OFFSET SIZE NAME     MEANING
//               0      1    day      1..31, 0 = any day (matches every day)
//               1      1    month    1..12, 0 = any month
//               2      2    year     signed 16-bit, 0 = any year
//   TIME  (8)   0      1    hour     0..23
//               1      1    minute   0..59
//               2      1    second   0..59
//               3      1    reserved never compared, kept by the value calls
//               4      4    fraction microseconds, signed 32-bit
//   TSTMP (12)  0      4    date     a DATE
//               4      8    time     a TIME
//   BLOB, PIC   0      4    length L signed 32-bit, then L data bytes
//   BLOBREF (76, the head of a SYS_BLOB row)
//               0      4    address  record address of the SYS_BLOB row
//               4      4    size     number of data bytes, signed 32-bit
//               8      4    ext      text of at most 3 characters
//               12     64   name     text of at most 63 characters
//
// FLOAT, DATE, TIME and TSTMP are null when all their bytes are 0xFF.
#ifndef TARVELO_TYPES_VALUE_LAYOUT_H
#define TARVELO_TYPES_VALUE_LAYOUT_H

#include <cstdint>

enum : int32_t {
  DATE_DAY = 0,
  DATE_MONTH = 1,
  DATE_YEAR = 2,
  DATE_SIZE = 4,
  TIME_HOUR = 0,
  TIME_MINUTE = 1,
  TIME_SECOND = 2,
  TIME_RESERVED = 3,
  TIME_FRACTION = 4,
  TIME_SIZE = 8,
  STAMP_TIME = 4,
  STAMP_SIZE = 12,
  FLOAT_SIZE = 8,
  BLOB_LENGTH_SIZE = 4,
  BREF_ADDRESS = 0,
  BREF_SIZE = 4,
  BREF_EXT = 8,
  BREF_EXT_ROOM = 4,
  BREF_NAME = 12,
  BREF_NAME_ROOM = 64,
  BREF_VALUE_SIZE = 76,
  BREF_KEY_SIZE = 79,  // a key entry of this type is three bytes longer
};

// val_isnullpattern: all N bytes at VALUE are 0xFF.
bool val_isnullpattern(const void *value, int32_t n);

#endif
