// types/number_text.cpp - locale-independent decimal conversions and the
// float text (see number_text.h).
#include "types/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lowered(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// starts_nocase: TEXT begins with the lower-case WORD, in any case.
bool starts_nocase(const char *text, const char *word) {
  // A TEXT shorter than WORD fails at its zero byte, so nothing beyond it is read.
  for (; *word; ++text, ++word)
    if (ascii_lowered(*text) != *word) return false;
  return true;
}

// Magnitude class of a decimal number whose conversion ran out of range:
// positive when its decimal exponent is above 0 (overflow), else underflow.
bool overflows(const char *mant, const char *mant_end, long exp10) {
  long int_digits = 0, lead_zeros = 0;
  bool seen_nonzero = false, in_fraction = false;
  for (const char *p = mant; p < mant_end; ++p) {
    if (*p == '.') {
      in_fraction = true;
      continue;
    }
    if (!seen_nonzero && *p == '0') {
      if (in_fraction) ++lead_zeros;
      continue;
    }
    seen_nonzero = true;
    if (!in_fraction) ++int_digits;
  }
  // "123e400" has 3 integer digits, 3 + 400 > 0, so it overflows; "0.001e-400" has 2 zeros after
  // the point, -2 - 400, so it underflows.
  const long mag = int_digits > 0 ? int_digits : -lead_zeros;
  return mag + exp10 > 0;
}

}  // namespace

int32_t val_tolong(const char *text, int32_t n) {
  const char *p = text;
  const char *end = nullptr;
  if (n >= 0) end = text + n;
  // The limit is tested before the character is read, so with N >= 0 the text needs no zero byte.
  auto more = [&]() { return (end == nullptr || p < end) && *p != '\0'; };
  while (more() && is_blank(*p)) ++p;
  bool negative = false;
  if (more() && (*p == '+' || *p == '-')) negative = (*p++ == '-');
  int64_t v = 0;
  while (more() && is_digit(*p)) {
    v = v * 10 + (*p++ - '0');
    // Holding V at 2147483648, one above INT32_MAX, keeps the 64-bit product from overflowing on
    // long digit runs and still lets a negative number reach INT32_MIN.
    if (v > static_cast<int64_t>(INT32_MAX) + 1) v = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int32_t>(v);
}

double val_todouble(const char *text) {
  const char *p = text;
  while (is_blank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  if (starts_nocase(p, "inf")) {
    const double inf = std::numeric_limits<double>::infinity();
    return negative ? -inf : inf;
  }
  // The mantissa starts after the sign because from_chars takes no leading '+'; the sign is
  // applied on return.
  const char *mant = p;
  int digits = 0;
  while (is_digit(*p)) ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (is_digit(*p)) ++p, ++digits;
  }
  if (digits == 0) return 0.0;
  const char *mant_end = p;
  long exp10 = 0;
  if (*p == 'e' || *p == 'E') {
    const char *q = p + 1;
    bool exp_negative = false;
    if (*q == '+' || *q == '-') exp_negative = (*q++ == '-');
    // An "e" without digits is not part of the number: "5e+" leaves P at the "e" and converts as
    // 5.
    if (is_digit(*q)) {
      while (is_digit(*q)) {
        // Further digits are skipped once the exponent reaches 100000, so it stays below 1000000
        // and cannot overflow.
        if (exp10 < 100000) exp10 = exp10 * 10 + (*q - '0');
        ++q;
      }
      if (exp_negative) exp10 = -exp10;
      p = q;
    }
  }
  double v = 0.0;
  const auto res = std::from_chars(mant, p, v, std::chars_format::general);
  // from_chars reports overflow and underflow with the same code and leaves V unchanged, so the
  // text itself must decide between infinity and 0.
  if (res.ec == std::errc::result_out_of_range)
    v = overflows(mant, mant_end, exp10) ? std::numeric_limits<double>::infinity() : 0.0;
  else if (res.ec != std::errc())
    v = 0.0;
  return negative ? -v : v;
}

void val_floattext(double v, char *out) {
  out[0] = '\0';
  if (std::isnan(v)) return;
  if (std::isinf(v)) {
    std::strcpy(out, v < 0 ? "-inf" : "inf");
    return;
  }
  if (v == 0.0) {
    std::strcpy(out, "0");
    return;
  }
  // "%.15e" gives the 16 most significant digits rounded to nearest:
  // d.ddddddddddddddde[+-]xx, i.e. 0.d1..d16 times 10 to the power xx + 1.
  char sci[40];
  std::snprintf(sci, sizeof sci, "%.15e", std::fabs(v));
  char digits[16];
  // sci[1], the only character that depends on the C locale, is skipped; the 15 fraction digits
  // start at sci[2] and the exponent's sign is at sci[18].
  digits[0] = sci[0];
  std::memcpy(digits + 1, sci + 2, 15);
  // 123.45 prints as 1.2345...e+02, so E is 3: three digits go before the point.
  const int e = std::atoi(sci + 18) + 1;

  char *o = out;
  if (v < 0) *o++ = '-';
  if (e > 0) {
    for (int i = 0; i < e; ++i) *o++ = i < 16 ? digits[i] : '0';
    *o++ = '.';
    for (int i = e; i < 16; ++i) *o++ = digits[i];
  } else {
    *o++ = '0';
    *o++ = '.';
    // 0.00123 has E = -2, which puts two zeros between the point and the digits.
    for (int i = 0; i < -e; ++i) *o++ = '0';
    for (int i = 0; i < 16; ++i) *o++ = digits[i];
  }
  // The text always holds a point here, so trailing zeros are fraction zeros.
  while (o[-1] == '0') --o;
  if (o[-1] == '.') --o;
  *o = '\0';
}
