// types/mask_number.cpp - number masks (WORD, LONG, FLOAT, CFLOA, DBADR):
// "9", "0" and "*" are digit places filled with a blank, `0` or `*`; the
// decimal separator of the national settings splits the mask into integer
// and fraction places, and a thousands separator left of the number takes
// the filler of the nearest digit place to its right.
#include <cstdio>
#include <cstring>

#include "types/country.h"
#include "types/mask_internal.h"
#include "types/number_text.h"
#include "types/types.h"

namespace {

bool is_place(char c) { return c == '9' || c == '0' || c == '*'; }

char filler_of(uint8_t code) { return code == MASK_ZERO ? '0' : (code == MASK_STAR ? '*' : ' '); }

int32_t last_point(const char *s) {
  const char *p = std::strrchr(s, '.');
  return p ? static_cast<int32_t>(p - s) : -1;
}

}  // namespace

void mask_formatnumber(int16_t type, const char *text, const mask_pairs &m, mask_out *out) {
  const char decimal = country_decimal(), thousands = country_thousands();
  // S: the internal text with a point, one place shorter than the work area
  // so that the point always fits.
  char s[MASK_WORK];
  std::snprintf(s, sizeof s, "%.*s", MASK_TEXT_MAX - 1, text);
  if (std::strchr(s, '.') == nullptr) std::strcat(s, ".");
  int32_t p = last_point(s);
  int32_t len = static_cast<int32_t>(std::strlen(s));

  int32_t q = -1;
  for (int32_t k = 0; k < m.n; ++k)
    if (m.pair[k].ch == decimal) q = k;

  if (type == DB_FLOAT || type == DB_CFLOA) {
    // Round to the k fraction places of the mask (none without a decimal
    // separator), halves away from zero: a digit of 5 or more just after
    // them becomes 9, so that the conversion to k decimals rounds it up.
    int32_t k = 0;
    if (q >= 0)
      for (int32_t j = q + 1; j < m.n; ++j)
        if (is_place(m.pair[j].ch)) ++k;
    if (k < len - p - 1) {
      if (s[p + 1 + k] >= '5') s[p + 1 + k] = '9';
      std::snprintf(s, sizeof s, "%.*f", static_cast<int>(k), val_todouble(s));
      len = static_cast<int32_t>(std::strlen(s));
      p = last_point(s);
      if (p < 0) p = len;
    }
  }

  char *o = out->buf;
  for (int32_t k = 0; k < m.n; ++k) o[k] = m.pair[k].ch;
  int32_t end = m.n;

  if (q >= 0) {
    int32_t at = q, src = p;
    for (int32_t k = q; k < m.n; ++k) {
      const mask_pair &pr = m.pair[k];
      if (pr.code == MASK_LITERAL) {
        o[at++] = pr.ch;  // at q this steps over the point of S
        ++src;
      } else if (pr.code == MASK_DIGIT || pr.code == MASK_ZERO || pr.code == MASK_STAR) {
        o[at++] = src < len ? s[src++] : filler_of(pr.code);
      }
    }
    end = at;
  }

  // The integer places, right to left from the place before the separator.
  int32_t src = p - 1;
  int32_t at = (q >= 0 ? q : m.n) - 1;
  char fill = ' ';
  for (int32_t k = at; k >= 0; --k) {
    const mask_pair &pr = m.pair[k];
    if (pr.code == MASK_LITERAL) {
      o[at--] = (src < 0 && pr.ch == thousands) ? fill : pr.ch;
    } else if (pr.code == MASK_DIGIT || pr.code == MASK_ZERO || pr.code == MASK_STAR) {
      fill = filler_of(pr.code);
      o[at--] = src >= 0 ? s[src--] : fill;
    }
  }
  out->len = end;
  if (src >= 0)  // more integer characters than places
    for (int32_t k = 0; k < end; ++k) o[k] = '#';
}

int16_t mask_parsenumber(int16_t type, const char *s, mask_out *out) {
  const char decimal = country_decimal();
  const bool fraction = type == DB_FLOAT || type == DB_CFLOA;
  bool have_sign = false, have_point = false;
  for (; *s != '\0'; ++s) {
    const char c = *s;
    if (c >= '0' && c <= '9') {
      out->put(c);
    } else if ((c == '+' || c == '-') && !have_sign) {
      have_sign = true;
      out->put(c);
    } else if (fraction && c == decimal && !have_point) {
      have_point = true;
      out->put('.');
    }
  }
  return 1;
}
