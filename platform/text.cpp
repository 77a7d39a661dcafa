// platform/text.cpp - texts of any length and the wildcard compare.
#include "platform/text.h"

#include <cstdint>
#include <cstring>

#include "platform/memory.h"

namespace {

template <uint8_t (*Map)(uint8_t)>
char *map_text(char *text) {
  for (char *p = text; *p; ++p) *p = static_cast<char>(Map(static_cast<uint8_t>(*p)));
  return text;
}

uint8_t ascii_up(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }
uint8_t ascii_low(uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c; }

}  // namespace

char *text_upper(char *text) { return map_text<char_upper>(text); }
char *text_lower(char *text) { return map_text<char_lower>(text); }
char *text_plain(char *text) { return map_text<char_plain>(text); }
char *ascii_upper(char *text) { return map_text<ascii_up>(text); }
char *ascii_lower(char *text) { return map_text<ascii_low>(text); }

char *text_dropchar(char *text, char c) {
  char *out = text;
  for (const char *in = text; *in; ++in)
    if (*in != c) *out++ = *in;
  *out = '\0';
  return text;
}

char *text_addchar(char *text, char c) {
  const int32_t n = text_length(text);
  text[n] = c;
  text[n + 1] = '\0';
  return text;
}

int32_t text_length(const char *text) { return static_cast<int32_t>(std::strlen(text)); }

char *text_copy(char *dest, const char *src) {
  return static_cast<char *>(mem_movelarge(dest, src, text_length(src) + 1));
}

char *text_append(char *dest, const char *src) {
  text_copy(dest + text_length(dest), src);
  return dest;
}

char *text_copyn(char *dest, const char *src, int32_t n) {
  const int32_t len = text_length(src);
  if (len < n)
    mem_movelarge(dest, src, len + 1);
  else
    mem_movelarge(dest, src, n);
  return dest;
}

char *text_appendn(char *dest, const char *src, int32_t n) {
  const int32_t len = text_length(src);
  const int32_t m = n < 0 ? 0 : n < len ? n : len;  // a negative count appends nothing
  char *end = dest + text_length(dest);
  mem_movelarge(end, src, m);
  end[m] = '\0';
  return dest;
}

int16_t text_compare(const char *a, const char *b) {
  for (;; ++a, ++b) {
    const auto ca = static_cast<signed char>(*a), cb = static_cast<signed char>(*b);
    if (ca != cb) return static_cast<int16_t>(ca - cb);
    if (ca == 0) return 0;
  }
}

// The wildcard compare.
//
// The rules are those of a walk over pattern and text that, at each `*`,
// tries every place where the rest of the text may start, in turn. Done
// literally that walk is exponential in the number of stars: a pattern such
// as *a*a*a*a*a*a*a*a*b against a key of 60 letters a takes minutes, and a
// key search compares it with every key it passes. Two facts give the very
// same results in O(P x T) steps:
//  1. Up to the first `*` the walk is a plain character compare. Once it
//     meets a `*` with text left, its result is 0 when some start of the
//     rest matches and otherwise that of the last try, at the end of the
//     text, which is 1.
//  2. Whether the rest matches is the usual wildcard question with one
//     twist in the end test: when the text is used up, the pattern left
//     must be empty or a single `*`. That end test, like the usual one,
//     holds for every later pattern place once it holds for one, so the
//     greedy match that only ever backs up to the last `*` seen decides it.
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// char_order: pattern character C against text character D: 0 when C takes
// D (`?` takes any, `#` a digit or `#`, and a blank as the blank it stands
// for otherwise), else C - D as signed bytes.
int32_t char_order(char c, char d) {
  if (c == '?') c = d;
  if (c == '#') c = (is_digit(d) || d == '#') ? d : ' ';
  return static_cast<signed char>(c) - static_cast<signed char>(d);
}

// pattern_done: at the end of the text, what is left of the pattern from
// I (of PEND characters) is nothing or a single `*`.
bool pattern_done(const char *p, int32_t i, int32_t pend) {
  return i == pend || (i == pend - 1 && p[i] == '*');
}

// rest_matches: P from I (a `*`) matches T from J to TEND exactly, J < TEND.
bool rest_matches(const char *p, int32_t i, int32_t pend, const char *t, int32_t j, int32_t tend) {
  int32_t star = -1;   // pattern place of the last `*` taken
  int32_t star_j = 0;  // text place that `*` currently starts its run at
  while (j < tend) {
    if (i < pend && p[i] == '*') {
      star = i++;
      star_j = j;  // first try the empty run
    } else if (i < pend && char_order(p[i], t[j]) == 0) {
      ++i;
      ++j;
    } else if (star >= 0) {
      i = star + 1;  // let the last `*` take one more character
      j = ++star_j;
    } else {
      return false;
    }
  }
  return pattern_done(p, i, pend);
}

}  // namespace

int16_t text_match(int32_t i, int32_t j, int32_t pend, int32_t tend, const char *p,
                   const char *t) {
  for (;;) {
    if (i == pend) {
      // Pattern used up: 0 with the text, negative (j - T) with text left.
      const int32_t r = j - tend;
      return static_cast<int16_t>(r < INT16_MIN ? INT16_MIN : r);
    }
    const char c = p[i++];
    if (j == tend) return static_cast<int16_t>((c == '*' && i == pend) ? 0 : 1);
    if (c == '*') return static_cast<int16_t>(rest_matches(p, i - 1, pend, t, j, tend) ? 0 : 1);
    const int32_t r = char_order(c, t[j++]);
    if (r != 0) return static_cast<int16_t>(r);
  }
}
