// platform/text.cpp - texts of any length and the wildcard compare.
#include "platform/text.h"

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
  const int32_t m = n < len ? n : len;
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

int16_t text_match(int32_t i, int32_t j, int32_t pend, int32_t tend, const char *p,
                   const char *t) {
  for (;;) {
    if (i >= pend) return static_cast<int16_t>(j < tend ? -1 : 0);
    char c = p[i++];
    if (j >= tend) return static_cast<int16_t>((c == '*' && i == pend) ? 0 : 1);
    if (c == '*') {
      int16_t r = 1;
      for (int32_t k = j; k <= tend; ++k) {
        r = text_match(i, k, pend, tend, p, t);
        if (r == 0) break;
      }
      return r;
    }
    const char d = t[j++];
    if (c == '?') c = d;
    if (c == '#') c = (d >= '0' && d <= '9') || d == '#' ? d : ' ';
    if (c != d)
      return static_cast<int16_t>(static_cast<signed char>(c) - static_cast<signed char>(d));
  }
}
