// types/mask_internal.h - display masks: token codes, compiled masks and
// the per-class format and parse steps shared by the mask files.
//
// Compiled mask (the bytes db_compilemask writes):
//   OFFSET SIZE NAME  MEANING
//   2i     1    char  the mask character of pair i (a token's first letter
//                     as written, e.g. 'p' for "pm"; a literal's character)
//   2i+1   1    code  1 literal, 2..21 a token (mask_code below)
//   2n     2    end   the pair (0, 0)
// DO NOT CHANGE THE CODES: compiled masks are kept in SYS_FORMAT rows.
//
// Work areas: every format and parse step reads a text of at most
// MASK_TEXT_MAX characters and writes at most MASK_TEXT_MAX characters and a
// zero byte into a mask_out; masks beyond MASK_TEXT_MAX pairs are used up to
// that many pairs.
#ifndef TARVELO_TYPES_MASK_INTERNAL_H
#define TARVELO_TYPES_MASK_INTERNAL_H

#include <cstdint>

enum mask_code : uint8_t {
  MASK_END = 0,
  MASK_LITERAL = 1,
  MASK_DD = 2,
  MASK_MONTH = 3,
  MASK_MON = 4,
  MASK_MM = 5,
  MASK_YYYY = 6,
  MASK_YY = 7,
  MASK_HH = 8,
  MASK_AM = 9,
  MASK_PM = 10,
  MASK_AM_LOWER = 11,
  MASK_PM_LOWER = 12,
  MASK_MI = 13,
  MASK_SS = 14,
  MASK_FRACTION = 15,
  MASK_DIGIT = 16,  // "9"
  MASK_ZERO = 17,   // "0"
  MASK_STAR = 18,   // "*"
  MASK_ANY = 19,    // "X"
  MASK_UPPER = 20,  // "A"
  MASK_LOWER = 21,  // "a"
};

enum class mask_class { none, text, number, date };

// mask_classof: the token class of TYPE (TEXT, FILE: text; WORD, LONG,
// FLOAT, CFLOA, DBADR: number; DATE, TIME, TSTMP: date; others: none).
mask_class mask_classof(int16_t type);

constexpr int32_t MASK_WORK = 256;
constexpr int32_t MASK_TEXT_MAX = MASK_WORK - 1;

struct mask_pair {
  char ch;
  uint8_t code;
};

// A compiled mask read into pairs (at most MASK_TEXT_MAX of them).
struct mask_pairs {
  mask_pair pair[MASK_TEXT_MAX];
  int32_t n = 0;
  bool has(uint8_t code) const;
};
void mask_readpairs(const void *compiled, mask_pairs *pairs);

// An output text of at most MASK_TEXT_MAX characters; put drops what does
// not fit.
struct mask_out {
  char buf[MASK_WORK];
  int32_t len = 0;
  void put(char c) {
    if (len < MASK_TEXT_MAX) buf[len++] = c;
  }
  void puts(const char *s) {
    while (*s) put(*s++);
  }
  const char *text() {
    buf[len] = '\0';
    return buf;
  }
};

// Format and parse steps of each class. S is the work text (at most
// MASK_TEXT_MAX characters); the result goes to OUT.
void mask_formattext(const char *s, const mask_pairs &m, mask_out *out);
void mask_formatnumber(int16_t type, const char *s, const mask_pairs &m, mask_out *out);
void mask_formatdate(int16_t type, const char *s, const mask_pairs &m, mask_out *out);
[[nodiscard]] int16_t mask_parsetext(const char *s, const mask_pairs &m, mask_out *out);
[[nodiscard]] int16_t mask_parsenumber(int16_t type, const char *s, mask_out *out);
[[nodiscard]] int16_t mask_parsedate(int16_t type, const char *s, const mask_pairs &m,
                                     mask_out *out);

// mask_monthnumber: the month (1..12) a typed name stands for, through the
// short month names, or 0.
[[nodiscard]] int32_t mask_monthnumber(const char *typed);

#endif
