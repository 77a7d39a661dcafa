// types/value_text.cpp - the internal text of each type: db_typename,
// db_str2val (text to value) and db_val2str (value to text). The internal
// text never depends on the national settings: numbers use the point,
// dates and times are digits only (DDMMYYYY, HHMMSSffffff and both).
#include <cstdio>
#include <cstring>

#include "types/le_bytes.h"
#include "types/number_text.h"
#include "types/types.h"
#include "types/value_layout.h"

static_assert(FLOAT_TEXT_ROOM <= DB_VALTEXT_ROOM, "a float text fits a value text room");

namespace {

// ---- digit fields ----------------------------------------------------------

// digit_field: at most N characters of TEXT from PLACE, read as a 32-bit
// number; 0 when it lies outside LO..HI.
int32_t digit_field(const char *text, int32_t place, int32_t n, int32_t lo, int32_t hi) {
  const int32_t v = val_tolong(text + place, n);
  return (v < lo || v > hi) ? 0 : v;
}

// str_to_date: reads DDMMYYYY (or a shorter text) into the 4 bytes of OUT.
// There is no calendar check, an out-of-range field becomes 0, and a
// two-digit year is always 1900..1999. 0 when day, month and year all read 0.
int16_t str_to_date(const char *text, int32_t len, uint8_t *out) {
  int32_t day = 0, month = 0, year = 0;
  if (len >= 2) day = digit_field(text, 0, 2, 1, 31);
  if (len >= 4) month = digit_field(text, 2, 2, 1, 12);
  if (len >= 8)
    year = digit_field(text, 4, 4, 1, 9999);
  else if (len >= 6)
    year = digit_field(text, 4, 2, 0, 99) + 1900;
  out[DATE_DAY] = static_cast<uint8_t>(day);
  out[DATE_MONTH] = static_cast<uint8_t>(month);
  le16_put(out + DATE_YEAR, static_cast<uint16_t>(year));
  return (day == 0 && month == 0 && year == 0) ? 0 : 1;
}

// str_to_time: reads HHMMSSffffff (or a shorter text) into the 8 bytes of
// OUT; fields the text is too short for stay 0. The reserved byte gets 0.
void str_to_time(const char *text, int32_t len, uint8_t *out) {
  std::memset(out, 0, TIME_SIZE);
  if (len >= 2) out[TIME_HOUR] = static_cast<uint8_t>(digit_field(text, 0, 2, 0, 23));
  if (len >= 4) out[TIME_MINUTE] = static_cast<uint8_t>(digit_field(text, 2, 2, 0, 59));
  if (len >= 6) out[TIME_SECOND] = static_cast<uint8_t>(digit_field(text, 4, 2, 0, 59));
  if (len >= 12)
    le32_put(out + TIME_FRACTION, static_cast<uint32_t>(digit_field(text, 6, 6, 0, 999999)));
}

int32_t bounded_length(const char *text, int32_t max) {
  int32_t n = 0;
  while (n < max && text[n] != '\0') ++n;
  return n;
}

}  // namespace

int16_t db_typename(int16_t type, char *name) {
  static const char *const names[DB_NTYPES] = {
      "TEXT", "WORD", "LONG", "FLOAT", "CFLOA", "DATE",  "TIME",  "TSTMP", "BLOB",  "BLOB",
      "BLOB", "PIC",  "FILE", "DBADR", "BLOB",  "?????", "?????", "?????", "?????", "?????"};
  name[0] = '\0';
  if (type < 0 || type >= DB_NTYPES) return 0;
  std::strcpy(name, names[type]);
  return 1;
}

int16_t db_str2val(int16_t type, const char *text, void *value) {
  auto *v = static_cast<uint8_t *>(value);
  db_setnull(type, v);
  if (type < 0 || type > DB_BLOBREF) return 0;
  if (text[0] == '\0') return 1;
  const int32_t len = static_cast<int32_t>(std::strlen(text));
  switch (type) {
    case DB_TEXT:
    case DB_CFLOA:
    case DB_FILE:
      std::memcpy(v, text, static_cast<size_t>(len) + 1);
      return 1;
    case DB_WORD:
      le16_put(v, static_cast<uint16_t>(val_tolong(text, -1)));  // the low 16 bits
      return 1;
    case DB_LONG:
    case DB_DBADR:
    case DB_BLOB8:
    case DB_BLOB9:
    case DB_BLOB10:
    case DB_PIC:
      le32_put(v, static_cast<uint32_t>(val_tolong(text, -1)));  // a BLOB's data stays
      return 1;
    case DB_FLOAT:
      le64_putdouble(v, val_todouble(text));
      return 1;
    case DB_DATE:
      return str_to_date(text, len, v);
    case DB_TIME:
      str_to_time(text, len, v);
      return 1;
    case DB_TSTMP:
      std::memset(v, 0, STAMP_SIZE);
      if (!str_to_date(text, len < 8 ? len : 8, v)) return 0;
      if (len > 8) str_to_time(text + 8, len - 8 < 12 ? len - 8 : 12, v + STAMP_TIME);
      return 1;
    case DB_BLOBREF: {
      // The name field holds 63 characters and its zero byte: a longer text
      // is cut there rather than written over the rest of the row.
      const int32_t n = len < BREF_NAME_ROOM - 1 ? len : BREF_NAME_ROOM - 1;
      std::memcpy(v + BREF_NAME, text, static_cast<size_t>(n));
      v[BREF_NAME + n] = 0;
      return 1;
    }
    default:
      return 0;
  }
}

int16_t db_val2str(int16_t type, const void *value, char *text) {
  const auto *v = static_cast<const uint8_t *>(value);
  text[0] = '\0';
  switch (type) {
    case DB_TEXT:
    case DB_CFLOA:
    case DB_FILE:
      std::strcpy(text, reinterpret_cast<const char *>(v));
      return 1;
    case DB_BLOBREF: {
      // At most the 63 characters the field holds, even when it lacks its
      // zero byte.
      const auto *name = reinterpret_cast<const char *>(v + BREF_NAME);
      const int32_t n = bounded_length(name, BREF_NAME_ROOM - 1);
      std::memcpy(text, name, static_cast<size_t>(n));
      text[n] = '\0';
      return 1;
    }
    default:
      break;
  }
  if (type < 0 || type > DB_BLOBREF) return 0;
  if (db_isnull(type, v)) return 1;
  // The widest of these texts is a TSTMP with out-of-range bytes written by
  // hand (32 characters); DB_VALTEXT_ROOM covers them all.
  switch (type) {
    case DB_WORD:
      std::snprintf(text, DB_VALTEXT_ROOM, "%d", le16_geti(v));
      break;
    case DB_LONG:
    case DB_DBADR:
    case DB_BLOB8:
    case DB_BLOB9:
    case DB_BLOB10:
    case DB_PIC:
      std::snprintf(text, DB_VALTEXT_ROOM, "%ld", static_cast<long>(le32_geti(v)));
      break;
    case DB_FLOAT:
      val_floattext(le64_getdouble(v), text);
      break;
    case DB_DATE:
      std::snprintf(text, DB_VALTEXT_ROOM, "%02d%02d%04d", v[DATE_DAY], v[DATE_MONTH],
                    le16_geti(v + DATE_YEAR));
      break;
    case DB_TIME:
      std::snprintf(text, DB_VALTEXT_ROOM, "%02d%02d%02d%06ld", v[TIME_HOUR], v[TIME_MINUTE],
                    v[TIME_SECOND], static_cast<long>(le32_geti(v + TIME_FRACTION)));
      break;
    case DB_TSTMP: {
      const uint8_t *t = v + STAMP_TIME;
      std::snprintf(text, DB_VALTEXT_ROOM, "%02d%02d%04d%02d%02d%02d%06ld", v[DATE_DAY],
                    v[DATE_MONTH], le16_geti(v + DATE_YEAR), t[TIME_HOUR], t[TIME_MINUTE],
                    t[TIME_SECOND], static_cast<long>(le32_geti(t + TIME_FRACTION)));
      break;
    }
    default:
      break;
  }
  return 1;
}
