// types/key_text.cpp - db_keytext: the fixed-width text of a value from
// which composite keys are built. Key texts of one type (and, for TEXT and
// FILE, one width) compare byte by byte in the order of their values, with
// one exception kept from the stored key format: a negative number is a
// blank followed by its absolute value, so negatives sort before the others
// and among themselves by absolute value (-1 before -2).
//
// Every key text keeps its width whatever the value bytes hold: fields that
// would need more places than the key text has are held at the largest
// number the places can show (see the comments below where it is decided).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "types/le_bytes.h"
#include "types/number_text.h"
#include "types/types.h"
#include "types/value_layout.h"

namespace {

constexpr int32_t NUMBER_KEY_WIDTH = 34;  // sign, 16 integer places, point, 16 fraction places
constexpr int32_t NUMBER_POINT = 17;
constexpr int32_t NUMBER_PLACES = 16;

void blanks(char *out, int32_t n) {
  std::memset(out, ' ', static_cast<size_t>(n));
  out[n] = '\0';
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// signed_key: sign character and the absolute value right-aligned in PLACES.
void signed_key(int64_t v, int32_t places, char *out) {
  std::snprintf(out, static_cast<size_t>(places) + 2, "%c%*lld", v < 0 ? ' ' : '+',
                static_cast<int>(places), static_cast<long long>(v < 0 ? -v : v));
}

// Key text of a number whose integer part needs more than 16 places (a
// FLOAT of 1e16 or more, an infinity, a long CFLOA text): every place shows
// 9, the largest key text of its sign. Its order against the other values
// of its sign stays right; values beyond the places compare equal.
void saturated_number_key(char *out) {
  std::memset(out + 1, '9', NUMBER_PLACES);
  out[NUMBER_POINT] = '.';
  std::memset(out + NUMBER_POINT + 1, '9', NUMBER_PLACES);
}

// number_key: places the internal text of a FLOAT or CFLOA into 34 places.
void number_key(const char *text, char *out) {
  std::memset(out, '0', NUMBER_KEY_WIDTH);
  out[NUMBER_KEY_WIDTH] = '\0';
  if (text[0] == '\0') {
    blanks(out, NUMBER_KEY_WIDTH);
    return;
  }
  out[0] = '+';
  if (text[0] == '-') {
    out[0] = ' ';
    ++text;
  }
  const char *point = std::strchr(text, '.');
  const size_t int_len = point ? static_cast<size_t>(point - text) : std::strlen(text);
  out[NUMBER_POINT] = '.';
  if (int_len > NUMBER_PLACES) {
    saturated_number_key(out);
    return;
  }
  std::memcpy(out + NUMBER_POINT - int_len, text, int_len);
  if (point) {
    // More than 16 fraction digits (a FLOAT below 1e-16 in magnitude, or
    // 16 significant digits after leading zeros): the places after the
    // 16th are cut, which keeps the order, only ties values that differ
    // beyond them.
    const size_t frac_len = std::strlen(point + 1);
    std::memcpy(out + NUMBER_POINT + 1, point + 1,
                frac_len < NUMBER_PLACES ? frac_len : NUMBER_PLACES);
  }
}

// Dates and times written by hand may hold bytes their fields never take
// from the value calls; each field is held within its places (year
// 0..9999, the others 0..99, fraction 0..999999) so the width stays.
void date_key(const uint8_t *v, char *out) {
  std::snprintf(out, 9, "%04d%02d%02d", clamp(le16_geti(v + DATE_YEAR), 0, 9999),
                clamp(v[DATE_MONTH], 0, 99), clamp(v[DATE_DAY], 0, 99));
}

void time_key(const uint8_t *v, char *out) {
  // Formatted into room for any int, then the 12 places are taken: every
  // field is clamped, so they are exactly the text.
  char text[48];
  std::snprintf(text, sizeof text, "%02d%02d%02d%06ld", clamp(v[TIME_HOUR], 0, 99),
                clamp(v[TIME_MINUTE], 0, 99), clamp(v[TIME_SECOND], 0, 99),
                static_cast<long>(clamp(le32_geti(v + TIME_FRACTION), 0, 999999)));
  std::memcpy(out, text, 12);
  out[12] = '\0';
}

}  // namespace

void db_keytext(int16_t type, int16_t width, const void *value, char *text) {
  const auto *v = static_cast<const uint8_t *>(value);
  text[0] = '\0';
  switch (type) {
    case DB_TEXT:
    case DB_FILE: {
      if (width <= 0) return;
      const auto *s = reinterpret_cast<const char *>(v);
      int32_t n = 0;
      while (n < width && s[n] != '\0') ++n;
      std::memcpy(text, s, static_cast<size_t>(n));
      blanks(text + n, width - n);
      return;
    }
    case DB_WORD:
      if (db_isnull(type, v))
        blanks(text, 6);
      else
        signed_key(le16_geti(v), 5, text);
      return;
    case DB_LONG:
    case DB_DBADR:
    case DB_BLOB8:
    case DB_BLOB9:
    case DB_BLOB10:
    case DB_PIC:
      if (db_isnull(type, v))
        blanks(text, 11);
      else
        signed_key(le32_geti(v), 10, text);
      return;
    case DB_FLOAT: {
      const double d = le64_getdouble(v);
      if (!db_isnull(type, v) && std::isinf(d)) {
        number_key(d < 0 ? "-1" : "1", text);
        saturated_number_key(text);
        return;
      }
      char internal[DB_VALTEXT_ROOM];
      (void)db_val2str(type, v, internal);  // a FLOAT always has a text
      number_key(internal, text);
      return;
    }
    case DB_CFLOA:
      number_key(reinterpret_cast<const char *>(v), text);
      return;
    case DB_DATE:
      if (db_isnull(type, v))
        blanks(text, 8);
      else
        date_key(v, text);
      return;
    case DB_TIME:
      if (db_isnull(type, v))
        blanks(text, 12);
      else
        time_key(v, text);
      return;
    case DB_TSTMP:
      if (db_isnull(type, v)) {
        blanks(text, 20);
      } else {
        date_key(v, text);
        time_key(v + STAMP_TIME, text + 8);
      }
      return;
    case DB_BLOBREF:
      // Precisions bound the reads to the fields, also for a field without
      // its zero byte.
      std::snprintf(text, DB_KEYTEXT_ROOM, "%-63.63s%-3.3s%11ld",
                    reinterpret_cast<const char *>(v + BREF_NAME),
                    reinterpret_cast<const char *>(v + BREF_EXT),
                    static_cast<long>(le32_geti(v + BREF_SIZE)));
      return;
    default:
      return;  // application types have no key text
  }
}
