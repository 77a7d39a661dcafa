// Memory blocks, CP437 maps and texts.
//
// Groups:
//   Memory  - 16-byte units, the zero-size marker, large overlapping moves,
//             injected allocation failures.
//   Cp437   - the upper, lower and plain maps as tables.
//   Text    - copies and appends with counts, compare order, drop/add, match.
//   Clock   - the layouts of today's date and the time of day.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/text.h"

namespace {

// Calls the memory, character, text and clock routines directly and compares them with results
// written out by hand, worked out by a plain rule or taken from the C library. kRows drives two
// map tests that work together: one compares each row, the other counts the changes from 0x80 to
// 0xFF, so a stray change outside the table shows too. Text tests reuse one buffer, so an expected
// value often rests on the calls before it. The failure countdown of mem_failafter outlasts the
// call that sets it and must be switched off before later allocations.
TEST(Memory, ZeroSizeMarker) {
  void *p = mem_alloc(0);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(p, mem_zeromarker());
  mem_free(p);  // no effect
  mem_free(nullptr);
  EXPECT_EQ(mem_alloc(-1), nullptr);
}

// Sizes round up to units of 16: 1, 15 and 16 give 16 bytes, 17 gives 32 and 1000 gives 1008.
// Filling the rounded size shows a memory checker any block that ends short of its last unit.
TEST(Memory, BlocksAreWholeAlignedUnits) {
  for (int32_t size : {1, 15, 16, 17, 1000}) {
    auto *p = static_cast<unsigned char *>(mem_alloc(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    std::memset(p, 0xAB, static_cast<size_t>((size + 15) / 16 * 16));  // the whole last unit
    mem_free(p);
  }
}

TEST(Memory, AvailIsPositive) { EXPECT_GT(mem_avail(), 0); }

// With a count of 1 the first allocation succeeds and the second fails; -1 ends the injection,
// without which b and later tests would get null.
TEST(Memory, InjectedFailures) {
  mem_failafter(1);
  void *a = mem_alloc(10);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(mem_alloc(10), nullptr);
  EXPECT_EQ(mem_alloc(0), mem_zeromarker()) << "size 0 never fails";
  mem_failafter(-1);
  void *b = mem_alloc(10);
  EXPECT_NE(b, nullptr);
  mem_free(a);
  mem_free(b);
}

// The length 70000 does not fit in 16 bits, so a count cut to 16 bits would leave the tail
// unmoved. Neighbouring bytes differ by 7, which makes a shift by one visible at each index.
TEST(Memory, LargeOverlappingMovesBothWays) {
  constexpr int32_t n = 70000;
  std::vector<unsigned char> block(n + 1), expect(n + 1);
  for (int32_t i = 0; i <= n; ++i) block[i] = static_cast<unsigned char>(i * 7);
  expect = block;
  // The target lies one byte above the source, so a plain forward copy would spread block[0] over
  // the whole block; the move down needs the opposite order.
  mem_movelarge(block.data() + 1, block.data(), n);  // up
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(block[i + 1], expect[i]) << i;
  EXPECT_EQ(block[0], expect[0]);
  expect = block;
  mem_movelarge(block.data(), block.data() + 1, n);  // down
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(block[i], expect[i + 1]) << i;
  mem_setlarge(block.data(), 0x5A, n);
  EXPECT_EQ(block[n - 1], 0x5A);
  // The byte just past the filled range still holds 9, which is 69999 * 7 modulo 256, put there by
  // the move up.
  EXPECT_NE(block[n], 0x5A);
}

TEST(Memory, SmallFormsDoNothingForZero) {
  char a[4] = "abc", b[4] = "xyz";
  mem_move(a, b, 0);
  mem_set(a, 'q', 0);
  EXPECT_STREQ(a, "abc");
  // The ranges overlap: a copy from the front would read the 'a' it had just written and give
  // "aaa".
  mem_move(a + 1, a, 2);
  EXPECT_STREQ(a, "aab");
}

// Every character from 0x80 with its upper, lower and plain form, written
// out from the CP437 code chart.
struct map_row {
  uint8_t c, upper, lower, plain;
};

// The maps do not always reverse each other: 0x83 becomes a bare 'A' in upper case, while 0x8E and
// 0x84 form a pair. 0x9E changes in both directions, to 'P' and to 'p'.
constexpr map_row kRows[] = {
    {0x80, 0x80, 0x87, 'C'}, {0x81, 0x9A, 0x81, 'u'}, {0x82, 0x90, 0x82, 'e'},
    {0x83, 'A', 0x83, 'a'},  {0x84, 0x8E, 0x84, 'a'}, {0x85, 'A', 0x85, 'a'},
    {0x86, 0x8F, 0x86, 'a'}, {0x87, 0x80, 0x87, 'c'}, {0x88, 'E', 0x88, 'e'},
    {0x89, 'E', 0x89, 'e'},  {0x8A, 'E', 0x8A, 'e'},  {0x8B, 'I', 0x8B, 'i'},
    {0x8C, 'I', 0x8C, 'i'},  {0x8D, 'I', 0x8D, 'i'},  {0x8E, 0x8E, 0x84, 'A'},
    {0x8F, 0x8F, 0x86, 'A'}, {0x90, 0x90, 0x82, 'E'}, {0x91, 0x92, 0x91, 'a'},
    {0x92, 0x92, 0x91, 'A'}, {0x93, 'O', 0x93, 'o'},  {0x94, 0x99, 0x94, 'o'},
    {0x95, 'O', 0x95, 'o'},  {0x96, 'U', 0x96, 'u'},  {0x97, 'U', 0x97, 'u'},
    {0x98, 'Y', 0x98, 'y'},  {0x99, 0x99, 0x94, 'O'}, {0x9A, 0x9A, 0x81, 'U'},
    {0x9B, 0x9B, 0x9B, 'c'}, {0x9C, 0x9C, 0x9C, '$'}, {0x9D, 0x9D, 0x9D, 'Y'},
    {0x9E, 'P', 'p', 'P'},   {0x9F, 0x9F, 0x9F, 'f'}, {0xA0, 'A', 0xA0, 'a'},
    {0xA1, 'I', 0xA1, 'i'},  {0xA2, 'O', 0xA2, 'o'},  {0xA3, 'U', 0xA3, 'u'},
    {0xA4, 0xA5, 0xA4, 'n'}, {0xA5, 0xA5, 0xA4, 'N'}, {0xA6, 'A', 0xA6, 'a'},
    {0xA7, 'O', 0xA7, 'o'},  {0xA8, 0xA8, 0xA8, '?'}, {0xA9, 0xA9, 0xA9, '['},
    {0xAA, 0xAA, 0xAA, ']'}, {0xAB, 0xAB, 0xAB, '2'}, {0xAC, 0xAC, 0xAC, '4'},
    {0xAD, 0xAD, 0xAD, '!'}, {0xAE, 0xAE, 0xAE, '<'}, {0xAF, 0xAF, 0xAF, '>'},
    {0xB0, 0xB7, 0xB0, '~'}, {0xB1, 0xB8, 0xB1, '~'}, {0xB2, 0xB2, 0xB3, '~'},
    {0xB3, 0xB2, 0xB3, '~'}, {0xB4, 0xB5, 0xB4, '~'}, {0xB5, 0xB5, 0xB4, '~'},
    {0xB6, 0xB6, 0xB6, '~'}, {0xB7, 0xB7, 0xB0, '~'}, {0xB8, 0xB8, 0xB1, '~'},
    {0xC4, 0xC4, 0xC4, '~'}, {0xE0, 0xE0, 0xE0, '~'}, {0xE1, 0xE1, 0xE1, 's'},
    {0xE2, 0xE2, 0xE2, '~'}, {0xF0, 0xF0, 0xF0, '='}, {0xF1, 0xF1, 0xF1, '+'},
    {0xF2, 0xF2, 0xF2, '>'}, {0xF3, 0xF3, 0xF3, '<'}, {0xF4, 0xF4, 0xF4, '~'},
    {0xF6, 0xF6, 0xF6, '/'}, {0xF9, 0xF9, 0xF9, '~'}, {0xFA, 0xFA, 0xFA, '.'},
    {0xFB, 0xFB, 0xFB, '~'}, {0xFC, 0xFC, 0xFC, 'n'}, {0xFD, 0xFD, 0xFD, '2'},
    {0xFE, 0xFE, 0xFE, '~'}, {0xFF, 0xFF, 0xFF, '~'},
};

TEST(Cp437, MapsFromTheCodeChart) {
  for (const map_row &r : kRows) {
    // The cast to int makes the stream print a number; a uint8_t would print as a character.
    SCOPED_TRACE(testing::Message() << "character 0x" << std::hex << int(r.c));
    EXPECT_EQ(char_upper(r.c), r.upper);
    EXPECT_EQ(char_lower(r.c), r.lower);
    EXPECT_EQ(char_plain(r.c), r.plain);
  }
}

// The rows above hold 32 upper and 13 lower changes. Equal totals over the whole range, with each
// row already checked, mean that codes not listed, such as 0xB9, map to themselves.
TEST(Cp437, ChangedEntriesAreExactlyTheListedOnes) {
  int upper_changes = 0, lower_changes = 0;
  // The counter is an int because a uint8_t would wrap from 0xFF to 0 and the loop would not end.
  for (int c = 0x80; c <= 0xFF; ++c) {
    upper_changes += char_upper(static_cast<uint8_t>(c)) != c;
    lower_changes += char_lower(static_cast<uint8_t>(c)) != c;
  }
  EXPECT_EQ(upper_changes, 32);
  EXPECT_EQ(lower_changes, 13);
}

TEST(Cp437, AsciiRules) {
  for (int c = 0; c < 0x80; ++c) {
    const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
    EXPECT_EQ(char_upper(static_cast<uint8_t>(c)), lower ? c - 32 : c);
    EXPECT_EQ(char_lower(static_cast<uint8_t>(c)), upper ? c + 32 : c);
    EXPECT_EQ(char_plain(static_cast<uint8_t>(c)), c);
  }
}

TEST(Text, CaseOfWholeTexts) {
  // The literals are split because a hex escape takes every hex digit that follows: "\xE1e" would
  // be read as one escape.
  char t[] = "Gr\x94\xE1" "e \x84" "b";
  EXPECT_STREQ(text_upper(t), "GR\x99\xE1" "E \x8E" "B");
  EXPECT_STREQ(text_lower(t), "gr\x94\xE1" "e \x84" "b");
  // Works on the text already lowered in place, hence the small 'g'. Each character gives one
  // character, so 0xE1 becomes a single 's'.
  EXPECT_STREQ(text_plain(t), "grose ab");
  char a[] = "Abc\x84";
  EXPECT_STREQ(ascii_upper(a), "ABC\x84");
  EXPECT_STREQ(ascii_lower(a), "abc\x84");
}

TEST(Text, CopyAndAppendWithCounts) {
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  text_copyn(buf, "abcde", 3);
  EXPECT_EQ(std::string(buf, 4), "abc#") << "exactly n characters, no zero byte";
  std::memset(buf, '#', sizeof buf);
  text_copyn(buf, "abcde", 9);
  // A count beyond the text copies the five characters and one zero byte, then stops; unlike
  // strncpy it does not pad, so the '#' at index 6 stays. The explicit length 7 keeps the embedded
  // zero in the expected string.
  EXPECT_EQ(std::string(buf, 7), std::string("abcde\0#", 7));
  text_copy(buf, "ab");
  text_appendn(buf, "cdef", 2);
  EXPECT_STREQ(buf, "abcd");
  text_appendn(buf, "xy", 10);
  EXPECT_STREQ(buf, "abcdxy");
  text_append(buf, "!");
  EXPECT_STREQ(buf, "abcdxy!");
  EXPECT_EQ(text_length(buf), 7);
  text_appendn(buf, "zz", -1);
  EXPECT_STREQ(buf, "abcdxy!") << "a negative count appends nothing";
  auto empty = std::make_unique<char[]>(4);  // ASan: nothing written before it
  EXPECT_STREQ(text_appendn(empty.get(), "zz", -1), "");
}

// As a signed byte 0x82 is -126, below 'e' at 101; compared unsigned it would be 130 and sort
// after it.
TEST(Text, CompareTakesSignedBytes) {
  EXPECT_LT(text_compare("\x82", "e"), 0) << "0x82 sorts before ASCII";
  EXPECT_EQ(text_compare("abc", "abc"), 0);
  EXPECT_EQ(text_compare("abd", "abc"), 1);
  EXPECT_LT(text_compare("ab", "abc"), 0);
}

TEST(Text, DropAndAdd) {
  char t[16] = "xxx";
  EXPECT_STREQ(text_dropchar(t, 'x'), "");
  std::strcpy(t, "a-b-c");
  EXPECT_STREQ(text_dropchar(t, '-'), "abc");
  // Appends to the "abc" that text_dropchar left in the buffer, so the array needs room for one
  // more character and the zero byte.
  EXPECT_STREQ(text_addchar(t, '/'), "abc/");
}

// Passes both full lengths, pattern first; a result of 0 means a match.
int16_t match(const char *p, const char *t) {
  return text_match(0, 0, static_cast<int32_t>(std::strlen(p)),
                    static_cast<int32_t>(std::strlen(t)), p, t);
}

// '*' also takes an empty run, yet "*X" fails on "aXa" because the text must be used up. '?' needs
// one character, and '#' takes the digits here and itself but not 'X'.
TEST(Text, Match) {
  struct {
    const char *pattern, *text;
    bool matches;
  } cases[] = {
      {"M*R", "MAIER", true}, {"M*R", "MR", true},     {"19##", "1990", true},
      {"19##", "19X0", false}, {"AB*", "AB", true},    {"AB**", "AB", false},
      {"A?C", "ABC", true},   {"A?C", "AC", false},    {"abc", "ABC", false},
      {"", "", true},         {"", "x", false},        {"*", "", true},
      {"*X", "aaX", true},    {"*X", "aXa", false},    {"#", "#", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(match(c.pattern, c.text) == 0, c.matches) << c.pattern << " ~ " << c.text;
  EXPECT_LT(match("A", "AB"), 0) << "text left over sorts the pattern first";
}

TEST(Clock, Layouts) {
  unsigned char date[4], tm[8], stamp[12];
  // The fill value makes a byte that time_now leaves alone recognisable afterwards.
  std::memset(tm, 0xEE, sizeof tm);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  date_today(date);
  time_now(tm);
  stamp_now(stamp);
  EXPECT_EQ(date[0], local.tm_mday);
  EXPECT_EQ(date[1], local.tm_mon + 1);
  // The year is stored low byte first: 2000 is 0xD0 then 0x07, and 208 + 7 * 256 gives 2000. The
  // shift binds tighter than the or.
  EXPECT_EQ(date[2] | date[3] << 8, local.tm_year + 1900);
  EXPECT_LE(tm[0], 23);
  EXPECT_EQ(tm[3], 0xEE) << "the reserved byte is not written";
  EXPECT_EQ(std::memcmp(tm + 4, "\0\0\0\0", 4), 0) << "fraction 0";
  EXPECT_EQ(std::memcmp(stamp, date, 4), 0);
}

}  // namespace
