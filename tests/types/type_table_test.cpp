// Tests of the type table: stored and key sizes, null and initial values,
// the orders of every built-in type (nulls and zero date components
// included), the pattern compare, and replacing slots with db_settype.
//
// Groups: TypeSizes, NullValues, InitialValues, TypeOrder, PatternCompare,
// SetType.
#include "types/type_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "types/types.h"
#include "value_builders.h"

namespace {

using namespace value_builders;

// Reduces a compare result to -1, 0 or 1, because the tests rely on its sign and mostly not on its
// size.
int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// ---- sizes ---------------------------------------------------------------

TEST(TypeSizes, StoredAndKeySizesOfEveryBuiltInType) {
  // The two sizes are kept apart because they differ for some types: a blob stores its content but
  // has a 4-byte key, and a blob reference has a key three bytes longer than its stored form.
  struct Case {
    int16_t type;
    bytes value;
    int32_t stored;
    int16_t key;
  };
  // Texts count their closing zero and round up to an even size: "ab" is 2 + 1 = 3 and takes 4,
  // "abc" is 4 already. Blobs add a 4-byte length to the content and round the same way, so 5
  // bytes give 9 and then 10, and a PIC of 1001 gives 1006.
  const Case cases[] = {
      {DB_TEXT, text_value(""), 2, 2},
      {DB_TEXT, text_value("ab"), 4, 4},
      {DB_TEXT, text_value("abc"), 4, 4},
      {DB_FILE, text_value("a.txt"), 6, 6},
      {DB_CFLOA, text_value("1.5"), 4, 4},
      {DB_WORD, word_value(7), 2, 2},
      {DB_LONG, long_value(7), 4, 4},
      {DB_DBADR, long_value(1024), 4, 4},
      {DB_FLOAT, float_value(1.5), 8, 8},
      {DB_DATE, date_value(1, 2, 1999), 4, 4},
      {DB_TIME, time_value(1, 2, 3, 4), 8, 8},
      {DB_TSTMP, stamp_value(date_value(1, 2, 3), time_value(1, 2, 3, 4)), 12, 12},
      {DB_BLOB8, blob_value(5), 10, 4},
      {DB_BLOB9, blob_value(0), 4, 4},
      {DB_BLOB10, blob_value(6), 10, 4},
      {DB_PIC, blob_value(1001), 1006, 4},
      {DB_BLOBREF, blobref_value(1024, 9, "TXT", "NAME"), 76, 79},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(db_valsize(c.type, c.value.data()), c.stored);
    EXPECT_EQ(db_keysize(static_cast<uint16_t>(c.type), c.value.data()), c.key);
    // The pattern flag travels in the same 16-bit word as the type code, so the key size has to
    // come out the same with it and without it.
    EXPECT_EQ(db_keysize(static_cast<uint16_t>(c.type) | DB_PATTERN, c.value.data()), c.key);
  }
}

// An empty slot answers 0 for both sizes and calls any two values equal. The SetType test empties
// slot 15 again after using it, so these results do not depend on the order of the tests.
TEST(TypeSizes, ApplicationTypesHaveNoSizeUntilSet) {
  const bytes v(16, 1);
  for (int16_t t = DB_USERTYPE_FIRST; t <= DB_USERTYPE_LAST; ++t) {
    EXPECT_EQ(db_valsize(t, v.data()), 0);
    EXPECT_EQ(db_keysize(static_cast<uint16_t>(t), v.data()), 0);
    EXPECT_EQ(db_compare(static_cast<uint16_t>(t), v.data(), v.data() + 1), 0);
  }
}

// Values sit at any offset of a record buffer.
TEST(TypeSizes, ValuesAtOddOffsets) {
  // The offsets 1, 3 and 13 are odd on purpose: a handler that read its value through a cast
  // pointer would need an alignment these addresses do not have. The two doubles take bytes 3 to
  // 10 and 13 to 20 and do not overlap.
  uint8_t buf[32] = {};
  le32_put(buf + 1, 5);
  EXPECT_EQ(db_valsize(DB_BLOB8, buf + 1), 10);
  le64_putdouble(buf + 3, 2.5);
  le64_putdouble(buf + 13, 2.25);
  EXPECT_GT(db_compare(DB_FLOAT, buf + 3, buf + 13), 0);
}

// ---- null and initial values -------------------------------------------------

TEST(NullValues, WrittenFormAndTest) {
  struct Case {
    int16_t type;
    bytes expected;  // the bytes db_setnull writes into a room of 0x55
  };
  const bytes ff4(4, 0xFF), ff8(8, 0xFF), ff12(12, 0xFF), zero76(76, 0);
  // WORD, LONG and DBADR use their smallest number as null, stored low byte first, so 0x8000 is
  // written as 00 80. FLOAT and the clock types are all 0xFF, and texts are just a closing zero.
  // Blobs get a length of 0, and the bytes behind the length keep their 0x55.
  const Case cases[] = {
      {DB_TEXT, {0}},
      {DB_CFLOA, {0}},
      {DB_FILE, {0}},
      {DB_WORD, {0x00, 0x80}},
      {DB_LONG, {0, 0, 0, 0x80}},
      {DB_DBADR, {0, 0, 0, 0x80}},
      {DB_FLOAT, ff8},
      {DB_DATE, ff4},
      {DB_TIME, ff8},
      {DB_TSTMP, ff12},
      {DB_BLOB8, {0, 0, 0, 0, 0x55, 0x55}},
      {DB_PIC, {0, 0, 0, 0, 0x55}},
      {DB_BLOBREF, zero76},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    // The room is one byte longer than the expected form, so a write past the value shows up as a
    // changed last byte.
    bytes room(c.expected.size() + 1, 0x55);
    db_setnull(c.type, room.data());
    EXPECT_EQ(bytes(room.begin(), room.end() - 1), c.expected);
    EXPECT_EQ(room.back(), 0x55) << "wrote past the value";
    EXPECT_EQ(db_isnull(c.type, room.data()), 1);
  }
  // A type without a built-in null form counts as null whatever its bytes are, here sixteen times
  // 0x55.
  bytes room(16, 0x55);
  db_setnull(17, room.data());
  EXPECT_EQ(room, bytes(16, 0x55)) << "application types are not written";
  EXPECT_EQ(db_isnull(17, room.data()), 1);
}

TEST(NullValues, NonNullValuesAreNotNull) {
  EXPECT_EQ(db_isnull(DB_TEXT, text_value(" ").data()), 0);
  // -32767 is the lowest WORD that is a real value, as -32768 is the null.
  EXPECT_EQ(db_isnull(DB_WORD, word_value(-32767).data()), 0);
  EXPECT_EQ(db_isnull(DB_LONG, long_value(0).data()), 0);
  // The null test looks for all bytes 0xFF and not for NaN in general, so this NaN is not null
  // here, although db_compare orders a NaN like the null.
  EXPECT_EQ(db_isnull(DB_FLOAT, float_value(std::nan("")).data()), 0);
  // One differing bit in the last of the 12 bytes is enough to make a timestamp not null. The same
  // buffer is still a null DATE, whose bytes all lie in the first four.
  bytes almost(12, 0xFF);
  almost[11] = 0xFE;
  EXPECT_EQ(db_isnull(DB_TSTMP, almost.data()), 0);
  EXPECT_EQ(db_isnull(DB_DATE, almost.data()), 1) << "a DATE looks at 4 bytes only";
  EXPECT_EQ(db_isnull(DB_BLOB8, blob_value(1).data()), 0);
  // A blob reference is null by name, extension and size; not by address.
  EXPECT_EQ(db_isnull(DB_BLOBREF, blobref_value(4096, 0, "", "").data()), 1);
  // Size, extension and name are each set alone, which shows that any one of them makes the
  // reference not null.
  EXPECT_EQ(db_isnull(DB_BLOBREF, blobref_value(0, 1, "", "").data()), 0);
  EXPECT_EQ(db_isnull(DB_BLOBREF, blobref_value(0, 0, "A", "").data()), 0);
  EXPECT_EQ(db_isnull(DB_BLOBREF, blobref_value(0, 0, "", "N").data()), 0);
}

TEST(InitialValues, WrittenForm) {
  // The same room is reused for several types, so each check covers just the bytes its own type
  // writes.
  bytes v(16, 0x55);
  db_initval(DB_CFLOA, v.data());
  // The initial CFLOA is the text "0", because an empty text would be its null.
  EXPECT_STREQ(reinterpret_cast<char *>(v.data()), "0");
  db_initval(DB_TEXT, v.data());
  EXPECT_EQ(v[0], 0);
  db_initval(DB_FLOAT, v.data());
  EXPECT_EQ(le64_getdouble(v.data()), 0.0);
  // The initial value is a real zero and must not be taken for the null.
  EXPECT_EQ(db_isnull(DB_FLOAT, v.data()), 0);
  bytes w(6, 0x55);
  db_initval(DB_BLOB9, w.data());
  // An empty blob is only its 4-byte length, so the two bytes behind it stay as they were.
  EXPECT_EQ(w, (bytes{0, 0, 0, 0, 0x55, 0x55}));
  bytes x(4, 0x55);
  db_initval(DB_WORD, x.data());
  EXPECT_EQ(x, (bytes{0, 0, 0x55, 0x55}));
  bytes r(77, 0x55);
  db_initval(DB_BLOBREF, r.data());
  EXPECT_EQ(bytes(r.begin(), r.end() - 1), bytes(76, 0));
  EXPECT_EQ(r.back(), 0x55);
  bytes u(8, 0x55);
  db_initval(18, u.data());
  EXPECT_EQ(u, bytes(8, 0x55));
}

// The clock moves between the call and the check, so ranges are tested instead of exact values. A
// time holds hour, minute and second in bytes 0 to 2, a reserved byte 3 and the fraction as a
// 32-bit number from byte 4, which starts as 0.
TEST(InitialValues, ClockTypesTakeTodayAndNow) {
  bytes t(8, 0x55);
  db_initval(DB_TIME, t.data());
  EXPECT_LT(t[0], 24);
  EXPECT_LT(t[1], 60);
  EXPECT_EQ(t[3], 0x55) << "the reserved byte is kept";
  EXPECT_EQ(le32_geti(t.data() + 4), 0);
  bytes d(4);
  db_initval(DB_DATE, d.data());
  EXPECT_GE(d[0], 1);
  EXPECT_LE(d[0], 31);
  EXPECT_GE(d[1], 1);
  EXPECT_LE(d[1], 12);
  // The bound shows that the full year is stored, not its last two digits or a count from 1900.
  EXPECT_GE(le16_geti(d.data() + 2), 2000);
  bytes s(12, 0x55);
  db_initval(DB_TSTMP, s.data());
  EXPECT_GE(le16_geti(s.data() + 2), 2000);
  // A timestamp is a 4-byte date followed by the 8-byte time, which puts the time's reserved byte
  // at 4 + 3 = 7.
  EXPECT_EQ(s[7], 0x55);
}

// ---- orders -----------------------------------------------------------------

struct OrderCase {
  const char *what;
  // Holds the type code, with DB_PATTERN added where the flag is part of the case.
  uint16_t type;
  bytes a, b;
  // The sign of a compared with b; the reversed order is derived from it.
  int expected_sign;
};

// Runs each case in both directions, so a handler that gives the right sign one way but not the
// other is noticed. Cases with the pattern flag go one way only, because there the first operand
// is the pattern and the second the text, and swapping them asks a different question.
void check_orders(const std::vector<OrderCase> &cases) {
  for (const OrderCase &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sign(db_compare(c.type, c.a.data(), c.b.data())), c.expected_sign);
    if (c.type & DB_PATTERN) continue;
    EXPECT_EQ(sign(db_compare(c.type, c.b.data(), c.a.data())), -c.expected_sign)
        << "reversed operands";
  }
}

TEST(TypeOrder, TextAndNumbers) {
  // The extreme pairs catch compares by plain subtraction: 32767 - (-32767) is 65534, which cut to
  // 16 bits would be -2 and have the wrong sign. Texts compare as unsigned bytes, so 0x84 comes
  // after 'b'. CFLOA texts are read as numbers: "9" is below "10", and "  2e3" is 2000 and above
  // 1999.5.
  check_orders({
      {"a after B", DB_TEXT, text_value("a"), text_value("B"), 1},
      {"\x84 after b", DB_TEXT, text_value("\x84"), text_value("b"), 1},
      {"trailing blank counts", DB_TEXT, text_value("AB "), text_value("AB"), 1},
      {"empty first", DB_FILE, text_value(""), text_value("A"), -1},
      {"equal texts", DB_FILE, text_value("X.DAT"), text_value("X.DAT"), 0},
      {"null WORD below -32767", DB_WORD, word_value(-32768), word_value(-32767), -1},
      {"WORD wide difference", DB_WORD, word_value(32767), word_value(-32767), 1},
      {"LONG extremes", DB_LONG, long_value(INT32_MIN), long_value(INT32_MAX), -1},
      {"DBADR", DB_DBADR, long_value(2048), long_value(1024), 1},
      {"flag ignored on LONG", DB_LONG | DB_PATTERN, long_value(1), long_value(2), -1},
      {"two null FLOATs", DB_FLOAT, null_value(DB_FLOAT, 8), null_value(DB_FLOAT, 8), 0},
      {"null FLOAT is -1e38", DB_FLOAT, null_value(DB_FLOAT, 8), float_value(-1.0e38), 0},
      {"null FLOAT below -1e30", DB_FLOAT, null_value(DB_FLOAT, 8), float_value(-1e30), -1},
      {"FLOAT order", DB_FLOAT, float_value(-0.5), float_value(0.25), -1},
      {"FLOAT -0 equals 0", DB_FLOAT, float_value(-0.0), float_value(0.0), 0},
      {"NaN counts as null", DB_FLOAT, float_value(std::nan("1")), null_value(DB_FLOAT, 8), 0},
      {"NaN below numbers", DB_FLOAT, float_value(std::nan("1")), float_value(-1e30), -1},
      {"CFLOA 1.50 = 1.5", DB_CFLOA, text_value("1.50"), text_value("1.5"), 0},
      {"CFLOA empty below -1e30", DB_CFLOA, text_value(""), text_value("-1e30"), -1},
      {"CFLOA numeric not text", DB_CFLOA, text_value("9"), text_value("10"), -1},
      {"CFLOA blanks and exponent", DB_CFLOA, text_value("  2e3"), text_value("+1999.5"), 1},
      {"CFLOA stops at junk", DB_CFLOA, text_value("12abc"), text_value("12"), 0},
      {"CFLOA no digits is 0", DB_CFLOA, text_value("x"), text_value("0"), 0},
      {"BLOB by length only", DB_BLOB8, blob_value(3), blob_value(3), 0},
      {"PIC length order", DB_PIC, blob_value(2), blob_value(30), -1},
  });
}

TEST(TypeOrder, DatesWithZeroComponentsAndNull) {
  // A zero component matches any value in its place, and the remaining components still decide:
  // 1.2.0 is below 1.3.1990 by its month. Equality is therefore not transitive: 0.5.1990 equals
  // both the 17th and the 18th of May 1990, which differ from each other. A null is not such a
  // wildcard and lies below 1.1.1.
  check_orders({
      {"day 0 matches any day", DB_DATE, date_value(0, 5, 1990), date_value(17, 5, 1990), 0},
      {"all zero matches all", DB_DATE, date_value(0, 5, 1990), date_value(0, 0, 0), 0},
      {"month 0 matches month", DB_DATE, date_value(0, 0, 1990), date_value(31, 12, 1990), 0},
      {"year 0 still orders month", DB_DATE, date_value(1, 2, 0), date_value(1, 3, 1990), -1},
      {"null below 1.1.1", DB_DATE, null_value(DB_DATE, 4), date_value(1, 1, 1), -1},
      {"null equals null", DB_DATE, null_value(DB_DATE, 4), null_value(DB_DATE, 4), 0},
      {"year first", DB_DATE, date_value(31, 12, 1989), date_value(1, 1, 1990), -1},
      {"month then day", DB_DATE, date_value(2, 3, 1990), date_value(1, 3, 1990), 1},
      {"no calendar check", DB_DATE, date_value(31, 2, 1999), date_value(1, 3, 1999), -1},
  });
}

TEST(TypeOrder, TimesAndStamps) {
  const bytes null_time = null_value(DB_TIME, 8);
  // The reserved byte differs in one case, 9 against 1, and must not affect the result. In the
  // last case day 0 makes the two dates equal, so the times decide, 1 o'clock before 2 o'clock.
  check_orders({
      {"null below midnight", DB_TIME, null_time, time_value(0, 0, 0, 0), -1},
      {"null equals null", DB_TIME, null_time, null_value(DB_TIME, 8), 0},
      {"hour first", DB_TIME, time_value(1, 59, 59, 999999), time_value(2, 0, 0, 0), -1},
      {"fraction last", DB_TIME, time_value(1, 2, 3, 5), time_value(1, 2, 3, 4), 1},
      {"reserved byte ignored", DB_TIME, time_value(1, 2, 3, 4, 9), time_value(1, 2, 3, 4, 1), 0},
      {"stamp date first", DB_TSTMP, stamp_value(date_value(1, 1, 1991), time_value(0, 0, 0, 0)),
       stamp_value(date_value(31, 12, 1990), time_value(23, 0, 0, 0)), 1},
      {"stamp then time", DB_TSTMP, stamp_value(date_value(1, 1, 1991), time_value(0, 0, 1, 0)),
       stamp_value(date_value(1, 1, 1991), time_value(0, 0, 0, 0)), 1},
      {"stamp day 0 then time", DB_TSTMP,
       stamp_value(date_value(0, 1, 1991), time_value(1, 0, 0, 0)),
       stamp_value(date_value(5, 1, 1991), time_value(2, 0, 0, 0)), -1},
  });
}

TEST(TypeOrder, BlobReferences) {
  // Each case sets the lower-ranking fields against the expected result: "A" comes before "B" by
  // name although its extension and size are the larger ones. The size is signed, so -1 lies below
  // 1.
  check_orders({
      {"name first", DB_BLOBREF, blobref_value(0, 9, "Z", "A"), blobref_value(0, 1, "A", "B"), -1},
      {"then extension", DB_BLOBREF, blobref_value(0, 9, "B", "N"), blobref_value(0, 1, "A", "N"),
       1},
      {"then size", DB_BLOBREF, blobref_value(0, -1, "A", "N"), blobref_value(0, 1, "A", "N"), -1},
      {"address ignored", DB_BLOBREF, blobref_value(5, 1, "A", "N"), blobref_value(9, 1, "A", "N"),
       0},
  });
}

// ---- pattern compare ---------------------------------------------------------

TEST(PatternCompare, Examples) {
  struct Case {
    const char *pattern, *text;
    int expected_sign;  // 0 = match
  };
  // A star takes any run, even an empty one, '?' takes exactly one character and '#' a digit or a
  // '#' itself. An unfit character under '#' is compared as if the pattern held a blank, which
  // puts "19##" below "19X0". At the end of the text just one last star may be left over, so "AB*"
  // matches "AB" but "AB**" does not.
  const Case cases[] = {
      {"M*R", "MAIER", 0}, {"M*R", "MR", 0},  {"19##", "1990", 0}, {"19##", "19X0", -1},
      {"AB*", "AB", 0},    {"AB**", "AB", 1}, {"A?C", "ABC", 0},   {"A#C", "ABC", -1},
      {"ABC", "ABCD", -1}, {"*", "", 0},      {"", "", 0},         {"", "A", -1},
      {"a*", "A", 1},      {"*X*", "AXB", 0}, {"#", "#", 0},       {"?", "", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
    const bytes p = text_value(c.pattern), t = text_value(c.text);
    const int r = db_compare(DB_TEXT | DB_PATTERN, p.data(), t.data());
    if (c.expected_sign == 0)
      EXPECT_EQ(r, 0);
    else
      EXPECT_EQ(sign(r), c.expected_sign);
    // FILE texts follow the same pattern rules as TEXT, so each case has to give the same sign for
    // both.
    EXPECT_EQ(sign(db_compare(DB_FILE | DB_PATTERN, p.data(), t.data())), sign(r));
  }
  // Without the flag the same texts compare as texts.
  EXPECT_NE(db_compare(DB_TEXT, text_value("M*R").data(), text_value("MR").data()), 0);
}

// The reference: the step-by-step walk that tries every start of the rest
// of the text after each `*`, recursively. Exponential in the stars, so
// only for short patterns.
int reference_walk(const std::string &p, size_t i, const std::string &t, size_t j) {
  for (;;) {
    // With the pattern used up, the result is 0 only if the text is used up too; text left over
    // makes it negative, as for "ABC" against "ABCD".
    if (i == p.size()) return static_cast<int>(j) - static_cast<int>(t.size());
    char c = p[i++];
    // This test has to come before the star is handled. With "AB**" against "AB" the first star
    // meets the end of the text while another star follows, so the result is 1 and not a match.
    if (j == t.size()) return c == '*' && i == p.size() ? 0 : 1;
    if (c == '*') {
      int r = 1;
      // The loop includes k equal to the text length, so a star can take all of the rest. It runs
      // at least once, and if no start matches, the result of the last one is returned.
      for (size_t k = j; k <= t.size(); ++k)
        if ((r = reference_walk(p, i, t, k)) == 0) break;
      return r;
    }
    const char d = t[j++];
    if (c == '?') c = d;
    // A '#' becomes the text's own character if that is a digit or '#', and a blank otherwise. A
    // blank in the text therefore matches as well.
    if (c == '#') c = (d >= '0' && d <= '9') || d == '#' ? d : ' ';
    // The difference is taken on signed bytes, so characters from 0x80 up count as negative here,
    // unlike in the plain text compare.
    if (c != d) return static_cast<signed char>(c) - static_cast<signed char>(d);
  }
}

// On short patterns and texts over a small alphabet the compare gives the
// walk's match decision and its sign.
TEST(PatternCompare, SameResultsAsTheStepByStepWalk) {
  // The fixed seed gives the same patterns and texts in each run, so a failure can be repeated.
  std::mt19937 rng(99);
  // '*' and '?' stand twice in the alphabet to be drawn twice as often as the others. Both
  // alphabets are small, so that matches are frequent enough to test.
  const char pattern_chars[] = "**??#a1 b";
  const char text_chars[] = "a1#b ";
  auto random_text = [&](const char *alphabet, size_t n, size_t max_len) {
    std::string s(rng() % (max_len + 1), ' ');
    for (char &c : s) c = alphabet[rng() % n];
    return s;
  };
  for (int round = 0; round < 200000; ++round) {
    const std::string p = random_text(pattern_chars, sizeof pattern_chars - 1, 7);
    const std::string t = random_text(text_chars, sizeof text_chars - 1, 7);
    const int walk = reference_walk(p, 0, t, 0);
    const int r = db_compare(DB_TEXT | DB_PATTERN, p.c_str(), t.c_str());
    // Only the signs are compared, as the size of a mismatch result is not part of what both have
    // in common.
    ASSERT_EQ(sign(r), sign(walk)) << "'" << p << "' against '" << t << "'";
  }
}

// Regression: every `*` used to try each start of the rest by recursion, so
// a typed search pattern with a dozen stars against an 80-character key ran
// for hours (time grows with the text length to the power of the stars).
TEST(PatternCompare, ManyStarsDoNotBacktrackExponentially) {
  // Builds "*a" twelve times. Against 80 times 'a' the stars can be spread in a huge number of
  // ways, and a failing last character would make a plain recursion try them all.
  std::string stars;
  for (int i = 0; i < 12; ++i) stars += "*a";
  const std::string key(80, 'a');
  // The pattern's 'b' is never found, so the text runs out with pattern left over and the result
  // is 1.
  EXPECT_EQ(db_compare(DB_TEXT | DB_PATTERN, (stars + "b").c_str(), key.c_str()), 1);
  EXPECT_EQ(db_compare(DB_FILE | DB_PATTERN, (stars + "*").c_str(), key.c_str()), 0);
  // Two last stars match here because text is left after the twelfth 'a': the first star takes it
  // and one star remains at the end. With a key of exactly 12 letters nothing is left, and both
  // stars remain.
  EXPECT_EQ(db_compare(DB_TEXT | DB_PATTERN, (stars + "**").c_str(), key.c_str()), 0);
  EXPECT_NE(db_compare(DB_TEXT | DB_PATTERN, (stars + "**").c_str(), std::string(12, 'a').c_str()),
            0)
      << "two stars left at the end of the text do not match";
  EXPECT_EQ(db_compare(DB_TEXT | DB_PATTERN, std::string(80, '*').c_str(), key.c_str()), 0);
}

// ---- db_settype ----------------------------------------------------------------

int16_t first_byte_order(const void *a, const void *b) {
  // The difference of two bytes lies between -255 and 255 and always fits the 16-bit result.
  return static_cast<int16_t>(*static_cast<const uint8_t *>(a) - *static_cast<const uint8_t *>(b));
}
int32_t size_seven(const void *) { return 7; }
// The value needs more than 16 bits, so that cutting it to the key size's type changes it: 0x12345
// becomes 0x2345.
int32_t size_big(const void *) { return 0x12345; }

TEST(SetType, ApplicationSlotsAndBuiltInReplacement) {
  const uint8_t one = 1, two = 2;
  // Codes outside the table, on either side, are refused with 0.
  EXPECT_EQ(db_settype(20, first_byte_order, size_seven), 0);
  EXPECT_EQ(db_settype(-1, first_byte_order, size_seven), 0);
  EXPECT_EQ(db_valsize(15, &one), 0) << "a refused code changes nothing";

  ASSERT_EQ(db_settype(15, first_byte_order, size_seven), 1);
  EXPECT_LT(db_compare(15, &one, &two), 0);
  // The flag must be taken off before the slot is chosen, and an application compare is called the
  // same way with or without it.
  EXPECT_LT(db_compare(15 | DB_PATTERN, &one, &two), 0);
  EXPECT_EQ(db_valsize(15, &one), 7);
  EXPECT_EQ(db_keysize(15, &one), 7);
  // The two handlers are independent: without a compare any two values are equal, while the size
  // function is still used.
  ASSERT_EQ(db_settype(15, nullptr, size_big), 1);
  EXPECT_EQ(db_compare(15, &one, &two), 0);
  EXPECT_EQ(db_keysize(15, &one), static_cast<int16_t>(0x2345)) << "cut to 16 bits";
  ASSERT_EQ(db_settype(15, nullptr, nullptr), 1);
  EXPECT_EQ(db_valsize(15, &one), 0);

  // A built-in slot emptied, then replaced; the guard puts the built-in
  // handlers back for the tests that follow in this process.
  struct restore_word {
    // The destructor also runs when an ASSERT leaves the test early, so a failure here cannot
    // leave later tests with a changed WORD.
    ~restore_word() {
      (void)db_settype(DB_WORD, type_builtincompare(DB_WORD), type_builtinsize(DB_WORD));
    }
  } guard;
  // WORD values are stored low byte first, so 1 and 2 already differ in the first byte and
  // first_byte_order can tell them apart.
  const bytes a = word_value(1), b = word_value(2);
  ASSERT_EQ(db_settype(DB_WORD, nullptr, nullptr), 1);
  EXPECT_EQ(db_compare(DB_WORD, a.data(), b.data()), 0);
  EXPECT_EQ(db_valsize(DB_WORD, a.data()), 0);
  ASSERT_EQ(db_settype(DB_WORD, first_byte_order, size_seven), 1);
  EXPECT_LT(db_compare(DB_WORD, a.data(), b.data()), 0);
  EXPECT_EQ(db_valsize(DB_WORD, a.data()), 7);
  // Puts the built-in handlers back through the same call the guard uses, so the checks below also
  // show that this way of restoring works.
  ASSERT_EQ(db_settype(DB_WORD, type_builtincompare(DB_WORD), type_builtinsize(DB_WORD)), 1);
  EXPECT_LT(db_compare(DB_WORD, b.data(), word_value(3).data()), 0);
  EXPECT_EQ(db_valsize(DB_WORD, a.data()), 2);
}

}  // namespace
