// types/number_text.h - numbers to and from text, independent of the C
// locale: the decimal conversions the value calls and the numeric order of
// CFLOA use, and the float text of a FLOAT.
#ifndef TARVELO_TYPES_NUMBER_TEXT_H
#define TARVELO_TYPES_NUMBER_TEXT_H

#include <cstdint>

// val_tolong: the 32-bit decimal conversion of at most N characters of TEXT
// (N < 0: up to the zero byte): leading blanks, an optional sign, digits; it
// stops at the first other character, no digits give 0, and a number beyond
// 32 bits gives the nearest 32-bit limit.
[[nodiscard]] int32_t val_tolong(const char *text, int32_t n);

// val_todouble: the decimal conversion of TEXT: leading blanks, optional
// sign, digits, optional point and fraction, optional exponent ("e" or "E",
// optional sign, digits); it stops at the first character that does not fit,
// no digits give 0. "inf" and "infinity" (any case) read as infinity, so that
// the float text of an infinite FLOAT reads back; a magnitude beyond the
// double range gives infinity, one below it 0.
[[nodiscard]] double val_todouble(const char *text);

// Room for the longest float text and its zero byte: "-0." followed by 323
// zeros and 16 digits (the smallest subnormal).
constexpr int32_t FLOAT_TEXT_ROOM = 344;

// val_floattext: the float text of V into OUT (FLOAT_TEXT_ROOM bytes): plain
// decimal notation with at most 16 significant digits rounded to nearest, no
// exponent, no trailing zeros after the point, no point without fraction,
// "-" for negative numbers, "0" for zero of either sign.
//  - A magnitude of 1e16 or more has more integer places than significant
//    digits: the 16 digits are followed by zeros up to the units place
//    (1e20 gives "100000000000000000000"), so the text stays plain and reads
//    back to the same 16 digits.
//  - An infinity gives "inf" or "-inf"; a NaN gives the empty text (it reads
//    back as the null value, which is how the comparison treats a NaN too).
void val_floattext(double v, char *out);

#endif
