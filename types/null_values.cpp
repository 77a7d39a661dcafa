// types/null_values.cpp - the null and initial value of each type, and the
// null test (layouts in value_layout.h).
#include <cstring>

#include "platform/clock.h"
#include "types/le_bytes.h"
#include "types/types.h"
#include "types/value_layout.h"

namespace {

// Bytes of the all-0xFF null pattern of FLOAT, DATE, TIME and TSTMP; 0 for
// the other types.
int32_t null_pattern_size(int16_t type) {
  switch (type) {
    case DB_FLOAT:
      return FLOAT_SIZE;
    case DB_DATE:
      return DATE_SIZE;
    case DB_TIME:
      return TIME_SIZE;
    case DB_TSTMP:
      return STAMP_SIZE;
    default:
      return 0;
  }
}

}  // namespace

void db_setnull(int16_t type, void *value) {
  auto *b = static_cast<uint8_t *>(value);
  switch (type) {
    case DB_TEXT:
    case DB_CFLOA:
    case DB_FILE:
      b[0] = 0;
      break;
    case DB_WORD:
      le16_put(b, 0x8000);
      break;
    case DB_LONG:
    case DB_DBADR:
      le32_put(b, 0x80000000u);
      break;
    case DB_FLOAT:
    case DB_DATE:
    case DB_TIME:
    case DB_TSTMP:
      std::memset(b, 0xFF, static_cast<size_t>(null_pattern_size(type)));
      break;
    case DB_BLOB8:
    case DB_BLOB9:
    case DB_BLOB10:
    case DB_PIC:
      le32_put(b, 0);  // the data after the length is not touched
      break;
    case DB_BLOBREF:
      std::memset(b, 0, BREF_VALUE_SIZE);
      break;
    default:
      break;  // application types: nothing is written
  }
}

void db_initval(int16_t type, void *value) {
  auto *b = static_cast<uint8_t *>(value);
  switch (type) {
    case DB_TEXT:
    case DB_FILE:
      b[0] = 0;
      break;
    case DB_WORD:
      le16_put(b, 0);
      break;
    case DB_LONG:
    case DB_DBADR:
    case DB_BLOB8:
    case DB_BLOB9:
    case DB_BLOB10:
    case DB_PIC:
      le32_put(b, 0);
      break;
    case DB_FLOAT:
      le64_putdouble(b, 0.0);
      break;
    case DB_CFLOA:
      b[0] = '0';
      b[1] = 0;
      break;
    case DB_DATE:
      date_today(b);
      break;
    case DB_TIME:
      time_now(b);  // fraction 0, the reserved byte stays as it was
      break;
    case DB_TSTMP:
      stamp_now(b);
      break;
    case DB_BLOBREF:
      std::memset(b, 0, BREF_VALUE_SIZE);
      break;
    default:
      break;
  }
}

int16_t db_isnull(int16_t type, const void *value) {
  const auto *b = static_cast<const uint8_t *>(value);
  switch (type) {
    case DB_TEXT:
    case DB_CFLOA:
    case DB_FILE:
      return b[0] == 0;
    case DB_WORD:
      return le16_get(b) == 0x8000;
    case DB_LONG:
    case DB_DBADR:
      return le32_get(b) == 0x80000000u;
    case DB_FLOAT:
    case DB_DATE:
    case DB_TIME:
    case DB_TSTMP:
      return val_isnullpattern(b, null_pattern_size(type));
    case DB_BLOB8:
    case DB_BLOB9:
    case DB_BLOB10:
    case DB_PIC:
      return le32_get(b) == 0;
    case DB_BLOBREF:  // the address takes no part
      return b[BREF_NAME] == 0 && b[BREF_EXT] == 0 && le32_get(b + BREF_SIZE) == 0;
    default:
      return 1;  // application types, and codes out of range
  }
}
