// types/type_table.cpp - the two program-wide dispatch tables (compare and
// stored size) indexed by type code, their built-in handlers, and the calls
// that go through them: db_valsize, db_keysize, db_compare, db_settype.
//
// Invariants:
//  1. Slots 0..14 hold the built-in handlers from program start (constant
//     initialisation, so no call can see an unset table); 15..19 are empty.
//  2. An empty compare slot compares every pair as equal; an empty size slot
//     gives size 0. db_settype may empty built-in slots too.
//  3. These calls read nothing but the value bytes, never allocate and never
//     touch the error cell: the B-tree calls them for every key it visits.
#include "types/type_table.h"

#include <cmath>
#include <cstring>

#include "platform/text.h"
#include "types/le_bytes.h"
#include "types/number_text.h"
#include "types/types.h"
#include "types/value_layout.h"

namespace {

// Stand-in for a null FLOAT or an empty CFLOA text in the numeric orders.
constexpr double NULL_NUMBER = -1.0e38;

int16_t sign_of(int64_t d) { return static_cast<int16_t>(d < 0 ? -1 : (d > 0 ? 1 : 0)); }

int32_t made_even(int64_t n) { return static_cast<int32_t>(n + (n & 1)); }

// ---- orders ----------------------------------------------------------------

int16_t cmp_text(const void *a, const void *b) {
  // Unsigned bytes up to the first zero byte, as strcmp compares them.
  return sign_of(std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b)));
}

int16_t cmp_word(const void *a, const void *b) { return sign_of(le16_geti(a) - le16_geti(b)); }

int16_t cmp_long(const void *a, const void *b) {
  return sign_of(static_cast<int64_t>(le32_geti(a)) - le32_geti(b));
}

int16_t cmp_doubles(double a, double b) {
  // A NaN other than the null pattern carries no number: it counts as null
  // too, which keeps the order total for the B-tree.
  if (std::isnan(a)) a = NULL_NUMBER;
  if (std::isnan(b)) b = NULL_NUMBER;
  return static_cast<int16_t>(a < b ? -1 : (a == b ? 0 : 1));
}

double float_operand(const void *v) {
  return val_isnullpattern(v, FLOAT_SIZE) ? NULL_NUMBER : le64_getdouble(v);
}

int16_t cmp_float(const void *a, const void *b) {
  return cmp_doubles(float_operand(a), float_operand(b));
}

double cfloa_operand(const void *v) {
  const char *t = static_cast<const char *>(v);
  return t[0] == '\0' ? NULL_NUMBER : val_todouble(t);
}

int16_t cmp_cfloa(const void *a, const void *b) {
  return cmp_doubles(cfloa_operand(a), cfloa_operand(b));
}

struct date_parts {
  int32_t day, month, year;
};

date_parts date_operand(const void *v) {
  if (val_isnullpattern(v, DATE_SIZE)) return {-1, -1, -1};
  const auto *b = static_cast<const uint8_t *>(v);
  return {b[DATE_DAY], b[DATE_MONTH], le16_geti(b + DATE_YEAR)};
}

// A zero component matches every value of that component; the result is a
// difference, only its sign matters.
int16_t cmp_date(const void *a, const void *b) {
  const date_parts x = date_operand(a), y = date_operand(b);
  if (x.year != y.year && x.year != 0 && y.year != 0) return sign_of(x.year - y.year);
  if (x.month != y.month && x.month != 0 && y.month != 0) return sign_of(x.month - y.month);
  if (x.day != 0 && y.day != 0) return sign_of(x.day - y.day);
  return 0;
}

int16_t cmp_time(const void *a, const void *b) {
  // A null time counts as 00:00:00 with fraction -1: just below midnight.
  const bool na = val_isnullpattern(a, TIME_SIZE), nb = val_isnullpattern(b, TIME_SIZE);
  const auto *x = static_cast<const uint8_t *>(a);
  const auto *y = static_cast<const uint8_t *>(b);
  for (int32_t i = TIME_HOUR; i <= TIME_SECOND; ++i) {
    const int32_t cx = na ? 0 : x[i], cy = nb ? 0 : y[i];
    if (cx != cy) return sign_of(cx - cy);
  }
  const int64_t fx = na ? -1 : le32_geti(x + TIME_FRACTION);
  const int64_t fy = nb ? -1 : le32_geti(y + TIME_FRACTION);
  return sign_of(fx - fy);
}

int16_t cmp_stamp(const void *a, const void *b) {
  const int16_t r = cmp_date(a, b);
  if (r != 0) return r;
  return cmp_time(static_cast<const uint8_t *>(a) + STAMP_TIME,
                  static_cast<const uint8_t *>(b) + STAMP_TIME);
}

// Texts inside a blob reference are compared within their fields, so a
// field without its zero byte cannot lead the compare out of the value.
int16_t cmp_field(const uint8_t *a, const uint8_t *b, int32_t room) {
  for (int32_t i = 0; i < room; ++i) {
    if (a[i] != b[i]) return static_cast<int16_t>(a[i] < b[i] ? -1 : 1);
    if (a[i] == 0) return 0;
  }
  return 0;
}

int16_t cmp_blobref(const void *a, const void *b) {
  const auto *x = static_cast<const uint8_t *>(a);
  const auto *y = static_cast<const uint8_t *>(b);
  int16_t r = cmp_field(x + BREF_NAME, y + BREF_NAME, BREF_NAME_ROOM);
  if (r == 0) r = cmp_field(x + BREF_EXT, y + BREF_EXT, BREF_EXT_ROOM);
  if (r == 0) r = cmp_long(x + BREF_SIZE, y + BREF_SIZE);
  return r;
}

// ---- sizes -----------------------------------------------------------------

int32_t size_text(const void *v) {
  return made_even(static_cast<int64_t>(std::strlen(static_cast<const char *>(v))) + 1);
}
int32_t size_2(const void *) { return 2; }
int32_t size_4(const void *) { return 4; }
int32_t size_8(const void *) { return 8; }
int32_t size_12(const void *) { return 12; }
int32_t size_76(const void *) { return BREF_VALUE_SIZE; }
int32_t size_blob(const void *v) {
  return made_even(static_cast<int64_t>(le32_geti(v)) + BLOB_LENGTH_SIZE);
}

// ---- the tables ------------------------------------------------------------

constexpr db_comparefn builtin_compare[DB_NTYPES] = {
    cmp_text,    cmp_word, cmp_long, cmp_float, cmp_cfloa, cmp_date, cmp_time,
    cmp_stamp,   cmp_long, cmp_long, cmp_long,  cmp_long,  cmp_text, cmp_long,
    cmp_blobref, nullptr,  nullptr,  nullptr,   nullptr,   nullptr};

constexpr db_sizefn builtin_size[DB_NTYPES] = {
    size_text, size_2,    size_4,    size_8,    size_text, size_4,    size_8,
    size_12,   size_blob, size_blob, size_blob, size_blob, size_text, size_4,
    size_76,   nullptr,   nullptr,   nullptr,   nullptr,   nullptr};

db_comparefn compare_table[DB_NTYPES] = {
    builtin_compare[0],  builtin_compare[1],  builtin_compare[2],  builtin_compare[3],
    builtin_compare[4],  builtin_compare[5],  builtin_compare[6],  builtin_compare[7],
    builtin_compare[8],  builtin_compare[9],  builtin_compare[10], builtin_compare[11],
    builtin_compare[12], builtin_compare[13], builtin_compare[14]};

db_sizefn size_table[DB_NTYPES] = {
    builtin_size[0],  builtin_size[1],  builtin_size[2],  builtin_size[3],  builtin_size[4],
    builtin_size[5],  builtin_size[6],  builtin_size[7],  builtin_size[8],  builtin_size[9],
    builtin_size[10], builtin_size[11], builtin_size[12], builtin_size[13], builtin_size[14]};

// A code outside the tables (no caller passes one) has no handlers: it
// compares as equal and has size 0.
bool in_table(int32_t code) { return code >= 0 && code < DB_NTYPES; }

}  // namespace

bool val_isnullpattern(const void *value, int32_t n) {
  const auto *b = static_cast<const uint8_t *>(value);
  for (int32_t i = 0; i < n; ++i)
    if (b[i] != 0xFF) return false;
  return true;
}

db_comparefn type_builtincompare(int16_t type) {
  return in_table(type) ? builtin_compare[type] : nullptr;
}

db_sizefn type_builtinsize(int16_t type) { return in_table(type) ? builtin_size[type] : nullptr; }

int32_t db_valsize(int16_t type, const void *value) {
  if (!in_table(type) || size_table[type] == nullptr) return 0;
  return size_table[type](value);
}

int16_t db_keysize(uint16_t type, const void *value) {
  const int32_t code = type & ~DB_PATTERN;
  if (code >= DB_BLOB8 && code <= DB_PIC) return 4;
  if (code == DB_BLOBREF) return BREF_KEY_SIZE;
  return static_cast<int16_t>(db_valsize(static_cast<int16_t>(code), value));
}

int16_t db_compare(uint16_t type, const void *a, const void *b) {
  const int32_t code = type & ~DB_PATTERN;
  if ((type & DB_PATTERN) && (code == DB_TEXT || code == DB_FILE)) {
    const char *pattern = static_cast<const char *>(a), *text = static_cast<const char *>(b);
    return text_match(0, 0, text_length(pattern), text_length(text), pattern, text);
  }
  if (!in_table(code) || compare_table[code] == nullptr) return 0;
  return compare_table[code](a, b);
}

int16_t db_settype(int16_t type, db_comparefn compare, db_sizefn size) {
  if (!in_table(type)) return 0;
  compare_table[type] = compare;
  size_table[type] = size;
  return 1;
}
