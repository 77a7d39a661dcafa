// platform/text.h - CP437 case and plain maps, and texts of any length.
//
// Text inside the engine and its files is CP437, one byte per character,
// ended by a zero byte. Characters below 0x80 follow the ASCII rules; from
// 0x80 the three maps of cp437_maps.cpp decide.
#ifndef TARVELO_PLATFORM_TEXT_H
#define TARVELO_PLATFORM_TEXT_H

#include <cstdint>

uint8_t char_upper(uint8_t c);
uint8_t char_lower(uint8_t c);
uint8_t char_plain(uint8_t c);

// These change TEXT in place and return it.
char *text_upper(char *text);
char *text_lower(char *text);
char *text_plain(char *text);
char *ascii_upper(char *text);  // only a..z raised
char *ascii_lower(char *text);  // only A..Z lowered
char *text_dropchar(char *text, char c);
char *text_addchar(char *text, char c);

int32_t text_length(const char *text);
char *text_copy(char *dest, const char *src);
char *text_append(char *dest, const char *src);
// text_copyn: a source shorter than N is copied whole with its zero byte;
// otherwise exactly N characters are copied and no zero byte is added.
char *text_copyn(char *dest, const char *src, int32_t n);
// text_appendn: min(N, length of SRC) characters and a zero byte appended.
char *text_appendn(char *dest, const char *src, int32_t n);
// text_compare: 0 when equal, else a[i] - b[i] of the first differing
// characters taken as signed bytes (characters from 0x80 sort first).
int16_t text_compare(const char *a, const char *b);

// text_match: the wildcard compare of a pattern against a text, walking the
// pattern from index PI to its end PEND and the text from TI to TEND (the
// ends are the lengths of the whole texts). `*` matches any run, also none,
// `?` any one character, `#` one digit (a `#` or a blank in the text passes
// too); every other character itself, case-sensitively. When the text is
// used up only a single `*` may be left ("AB*" matches "AB", "AB**" does
// not). 0 means a match; otherwise the sign orders pattern against text:
// pattern minus text character for a difference before the first `*`,
// negative when the pattern is used up with text left, 1 when the text is
// used up first or nothing matches after a `*`. Runs in O(pattern x text)
// steps without recursion, so a pattern with many stars cannot stall a key
// search.
int16_t text_match(int32_t pi, int32_t ti, int32_t pend, int32_t tend, const char *pattern,
                   const char *text);

#endif
