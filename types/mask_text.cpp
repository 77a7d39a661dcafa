// types/mask_text.cpp - text masks (TEXT, FILE): "9", "0", "*" take digits,
// "X" any character, "A" and "a" any character shown in upper or lower case;
// every other mask character is a literal.
#include "platform/text.h"
#include "types/mask_internal.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void mask_formattext(const char *s, const mask_pairs &m, mask_out *out) {
  int32_t i = 0;
  // Each token takes the next character of S, or shows its filler once S is
  // used up; characters no token takes are dropped. No check is made that a
  // "9" receives a digit.
  auto next = [&](char filler) { return s[i] != '\0' ? s[i++] : filler; };
  for (int32_t k = 0; k < m.n; ++k) {
    const mask_pair &p = m.pair[k];
    switch (p.code) {
      case MASK_LITERAL:
        out->put(p.ch);
        break;
      case MASK_DIGIT:
      case MASK_ANY:
        out->put(next(' '));
        break;
      case MASK_ZERO:
        out->put(next('0'));
        break;
      case MASK_STAR:
        out->put(next('*'));
        break;
      case MASK_UPPER:
        out->put(static_cast<char>(char_upper(static_cast<uint8_t>(next(' ')))));
        break;
      case MASK_LOWER:
        out->put(static_cast<char>(char_lower(static_cast<uint8_t>(next(' ')))));
        break;
      default:
        break;
    }
  }
}

int16_t mask_parsetext(const char *s, const mask_pairs &m, mask_out *out) {
  int16_t result = 1;
  int32_t i = 0;
  for (int32_t k = 0; k < m.n && s[i] != '\0'; ++k) {
    const mask_pair &p = m.pair[k];
    const char c = s[i];
    switch (p.code) {
      case MASK_LITERAL:
        if (c == p.ch) ++i;  // a literal left out when typing is no fault
        break;
      case MASK_DIGIT:
        if (is_digit(c) || c == ' ')
          out->put(c);
        else
          result = 0;
        ++i;
        break;
      case MASK_ZERO:
        if (is_digit(c))
          out->put(c);
        else
          result = 0;
        ++i;
        break;
      case MASK_STAR:
        if (is_digit(c) || c == '*')
          out->put(c);
        else
          result = 0;
        ++i;
        break;
      case MASK_ANY:
      case MASK_UPPER:
      case MASK_LOWER:
        out->put(c);
        ++i;
        break;
      default:
        break;
    }
  }
  return result;
}
