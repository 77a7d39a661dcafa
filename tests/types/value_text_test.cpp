// Tests of the value texts: type names, db_str2val with its odd inputs
// (digit fields, two-digit years, out-of-range fields), db_val2str, round
// trips, the float text, key texts and their byte order against the value
// order.
//
// Groups: TypeName, StrToVal, ValToStr, FloatText, ValueRoundTrip, KeyText,
// KeyTextOrder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "types/number_text.h"
#include "types/types.h"
#include "value_builders.h"

namespace {

using namespace value_builders;

struct date_t {
  int day, month, year;
};
// Undoes date_value: day and month are single unsigned bytes, the year is a signed 16-bit number
// at offset 2.
date_t date_of(const uint8_t *v) { return {v[0], v[1], le16_geti(v + 2)}; }

// The buffer is filled with 0x55 first, so a text written without its zero byte runs on into the
// filling and no longer equals the expected one. Result 1 is required here; calls that should fail
// use db_val2str directly.
std::string val2str(int16_t type, const void *v) {
  char text[DB_VALTEXT_ROOM + 8];
  std::memset(text, 0x55, sizeof text);
  EXPECT_EQ(db_val2str(type, v, text), 1);
  return text;
}

// The width matters for the text types, which are padded or cut to it; the other types have a key
// of fixed length, so the default 0 does for them.
std::string keytext(int16_t type, const void *v, int16_t width = 0) {
  char text[DB_KEYTEXT_ROOM + 64];
  std::memset(text, 0x55, sizeof text);
  db_keytext(type, width, v, text);
  return text;
}

// ---- type names -------------------------------------------------------------

TEST(TypeName, EveryCode) {
  const char *expected[] = {"TEXT",  "WORD",  "LONG",  "FLOAT", "CFLOA", "DATE", "TIME",
                            "TSTMP", "BLOB",  "BLOB",  "BLOB",  "PIC",   "FILE", "DBADR",
                            "BLOB",  "?????", "?????", "?????", "?????", "?????"};
  for (int16_t t = 0; t < DB_NTYPES; ++t) {
    char name[8] = "xxxxxxx";
    EXPECT_EQ(db_typename(t, name), 1);
    EXPECT_STREQ(name, expected[t]);
  }
  // One code past the table, a negative one and the largest 16-bit one: each returns 0 and must
  // also replace the x filling with an empty name.
  for (int16_t t : {int16_t(20), int16_t(-1), int16_t(0x7FFF)}) {
    char name[8] = "xxxxxxx";
    EXPECT_EQ(db_typename(t, name), 0);
    EXPECT_STREQ(name, "");
  }
}

// ---- db_str2val ---------------------------------------------------------------

TEST(StrToVal, DateDigitFields) {
  struct Case {
    const char *text;
    int16_t result;
    date_t date;
  };
  // Fields are cut by position: two characters for the day, two for the month, the rest for the
  // year. Result 0 appears just in the rows where day, month and year all come out 0; "32011999"
  // still succeeds, because month 1 and year 1999 remain after the day is dropped.
  const Case cases[] = {
      {"31021999", 1, {31, 2, 1999}},  // no calendar check
      {"00000000", 0, {0, 0, 0}},
      {"0102", 1, {1, 2, 0}},          // the year is not read
      {"010299", 1, {1, 2, 1999}},     // two-digit year: 1900 + yy
      {"0102993", 1, {1, 2, 1999}},    // 7 characters: still two digits
      {"01020a", 1, {1, 2, 1900}},     // "0a" reads 0: still 1900
      {"32011999", 1, {0, 1, 1999}},   // out-of-range day becomes 0
      {"15131999", 1, {15, 0, 1999}},  // and the month
      {"3", 0, {0, 0, 0}},             // too short for a day: all fields 0
      {"5 0319990", 1, {5, 3, 1999}},  // "5 " reads 5; extra characters ignored
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // With this filling a field that is not written reads 85 (0x55) instead of the expected 0.
    bytes v(4, 0x55);
    const int16_t r = db_str2val(DB_DATE, c.text, v.data());
    // Unpacked whatever the result is, since a refused text must leave zeros in the fields as
    // well.
    const date_t d = date_of(v.data());
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(d.day, c.date.day);
    EXPECT_EQ(d.month, c.date.month);
    EXPECT_EQ(d.year, c.date.year);
  }
}

TEST(StrToVal, TimeDigitFields) {
  struct Case {
    const char *text;
    int h, mi, s;
    int32_t frac;
  };
  // An out-of-range part becomes 0 without touching its neighbours: "236059" keeps hour 23 and
  // second 59 and loses minute 60. The fraction is taken when its six digits are there, so
  // "010203000004" gives 4 while the three extra digits of "123000123" give 0.
  const Case cases[] = {
      {"1230", 12, 30, 0, 0}, {"123000123", 12, 30, 0, 0},  // 9 chars: no fraction
      {"250000", 0, 0, 0, 0}, {"236059", 23, 0, 59, 0},     {"235959999999", 23, 59, 59, 999999},
      {"1", 0, 0, 0, 0},      {"010203000004", 1, 2, 3, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    bytes v(8, 0x55);
    // Unlike a date, a time whose parts are all 0 is a valid value (midnight), so even "250000"
    // and "1" return 1.
    EXPECT_EQ(db_str2val(DB_TIME, c.text, v.data()), 1);
    // Comparing all 8 bytes also proves that the reserved byte at offset 3 is set to 0 and does
    // not keep the filling.
    EXPECT_EQ(v, time_value(c.h, c.mi, c.s, c.frac));
  }
}

TEST(StrToVal, Stamps) {
  bytes v(12, 0x55);
  ASSERT_EQ(db_str2val(DB_TSTMP, "01021999", v.data()), 1);
  // The first 4 bytes of a stamp are its date and the other 8 its time. A text that ends after the
  // date gives midnight, not a null time.
  EXPECT_EQ(bytes(v.begin(), v.begin() + 4), date_value(1, 2, 1999));
  EXPECT_EQ(bytes(v.begin() + 4, v.end()), time_value(0, 0, 0, 0));
  // Splits into 01021999, 134506, 123456 and a surplus 99, which is ignored: 13:45:06 with
  // fraction 123456.
  ASSERT_EQ(db_str2val(DB_TSTMP, "0102199913450612345699", v.data()), 1);
  EXPECT_EQ(bytes(v.begin() + 4, v.end()), time_value(13, 45, 6, 123456));
  ASSERT_EQ(db_str2val(DB_TSTMP, "010219991345", v.data()), 1);
  EXPECT_EQ(bytes(v.begin() + 4, v.end()), time_value(13, 45, 0, 0));
  // A failed date part fails the stamp and leaves zeros.
  EXPECT_EQ(db_str2val(DB_TSTMP, "00000000123000", v.data()), 0);
  // The buffer still held the stamp from the call before, so zeros here mean that the failing call
  // cleared both parts, although 123000 alone would be a valid time.
  EXPECT_EQ(v, bytes(12, 0));
}

TEST(StrToVal, Numbers) {
  struct Case {
    int16_t type;
    const char *text;
    int64_t expected;
  };
  // The types treat overflow differently. A WORD keeps the low 16 bits, so 70000 becomes 70000 -
  // 65536 = 4464, while a LONG is held at its limits. Reading skips leading blanks, takes a sign
  // and stops at the first character that is not a digit: "1e5" is 1 as a LONG, and "abc" is 0 and
  // still returns 1.
  const Case cases[] = {
      {DB_WORD, "70000", 4464},
      {DB_WORD, "-1", -1},
      {DB_WORD, "  +12x", 12},
      {DB_WORD, "abc", 0},
      {DB_WORD, "-32768", -32768},
      {DB_LONG, "-2147483647", -2147483647},
      {DB_LONG, "99999999999", INT32_MAX},
      {DB_LONG, "-99999999999", INT32_MIN},
      {DB_DBADR, "1024", 1024},
      {DB_LONG, "1e5", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Room for the larger type; for a WORD the last two bytes are spare and must keep the filling,
    // which shows that just 2 bytes are written.
    bytes v(4, 0x55);
    ASSERT_EQ(db_str2val(c.type, c.text, v.data()), 1);
    if (c.type == DB_WORD) {
      EXPECT_EQ(le16_geti(v.data()), c.expected);
      EXPECT_EQ(v[2], 0x55);
    } else {
      EXPECT_EQ(le32_geti(v.data()), c.expected);
    }
  }
  // A BLOB length is set; its data is not touched.
  bytes blob(8, 0x55);
  ASSERT_EQ(db_str2val(DB_BLOB9, "3", blob.data()), 1);
  EXPECT_EQ(blob, (bytes{3, 0, 0, 0, 0x55, 0x55, 0x55, 0x55}));

  struct FloatCase {
    const char *text;
    double expected;
  };
  // Here the exponent counts, but only with digits behind it: "1e" is 1. A value too large becomes
  // an infinity with its sign, one too small becomes 0. The comparison below is exact, so "0.1"
  // must give the very double that the compiler makes of 0.1.
  const FloatCase floats[] = {
      {"1234.5", 1234.5},
      {" -0.001", -0.001},
      {"1e3", 1000.0},
      {"2.5E-1x", 0.25},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e", 1.0},
      {"-", 0.0},
      {"1e999", std::numeric_limits<double>::infinity()},
      {"-1e999", -std::numeric_limits<double>::infinity()},
      {"1e-999", 0.0},
      {"0.1", 0.1},
  };
  for (const FloatCase &c : floats) {
    SCOPED_TRACE(c.text);
    bytes v(8, 0x55);
    ASSERT_EQ(db_str2val(DB_FLOAT, c.text, v.data()), 1);
    EXPECT_EQ(le64_getdouble(v.data()), c.expected);
  }
}

TEST(StrToVal, EmptyTextGivesNullForEveryType) {
  for (int16_t t = 0; t <= DB_BLOBREF; ++t) {
    SCOPED_TRACE(t);
    // 80 bytes hold the longest value of the loop, the 76-byte blob reference.
    bytes v(80, 0x55);
    EXPECT_EQ(db_str2val(t, "", v.data()), 1);
    EXPECT_EQ(db_isnull(t, v.data()), 1);
  }
  // Codes without a stored value return 0 and write nothing, whereas a refused date or stamp is
  // set to zeros.
  bytes v(8, 0x55);
  EXPECT_EQ(db_str2val(15, "12", v.data()), 0);
  EXPECT_EQ(db_str2val(20, "12", v.data()), 0);
  EXPECT_EQ(v, bytes(8, 0x55));
}

TEST(StrToVal, TextsAndBlobReferences) {
  char room[16];
  std::memset(room, 0x55, sizeof room);
  ASSERT_EQ(db_str2val(DB_CFLOA, "1.50", room), 1);
  EXPECT_STREQ(room, "1.50");
  // "1.50" takes 4 characters and a zero byte, so index 5 is the first byte that must stay as it
  // was. The text is stored as given, with its trailing 0.
  EXPECT_EQ(static_cast<uint8_t>(room[5]), 0x55);

  bytes ref(80, 0x55);
  ASSERT_EQ(db_str2val(DB_BLOBREF, "PICTURE", ref.data()), 1);
  // The text supplies the name alone; address, size and extension are zeroed, so nothing of an
  // earlier reference stays behind. Index 76 is the first byte after the value.
  EXPECT_EQ(le32_get(ref.data()), 0u);
  EXPECT_EQ(le32_get(ref.data() + 4), 0u);
  EXPECT_EQ(ref[8], 0);
  EXPECT_STREQ(reinterpret_cast<char *>(ref.data() + 12), "PICTURE");
  EXPECT_EQ(ref[76], 0x55);

  // A name longer than the field's 63 characters is cut; the row after the
  // 76 bytes is not touched.
  const std::string longname(100, 'N');
  // The name field is the 64 bytes from 12 to 75: 63 characters and the zero byte.
  ASSERT_EQ(db_str2val(DB_BLOBREF, longname.c_str(), ref.data()), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(ref.data() + 12)), std::string(63, 'N'));
  EXPECT_EQ(ref[76], 0x55);
  EXPECT_EQ(val2str(DB_BLOBREF, ref.data()), std::string(63, 'N'));
}

// ---- db_val2str ---------------------------------------------------------------

TEST(ValToStr, InternalTexts) {
  struct Case {
    int16_t type;
    bytes value;
    const char *text;
  };
  // The nulls come from db_setnull, so the table does not depend on which bit pattern stands for
  // null in each type.
  bytes null_long(4), null_float(8), null_date(4), null_time(8), null_stamp(12), null_word(2);
  db_setnull(DB_LONG, null_long.data());
  db_setnull(DB_FLOAT, null_float.data());
  db_setnull(DB_DATE, null_date.data());
  db_setnull(DB_TIME, null_time.data());
  db_setnull(DB_TSTMP, null_stamp.data());
  db_setnull(DB_WORD, null_word.data());
  bytes stamp = date_value(5, 3, 1990);
  const bytes t = time_value(14, 30, 5, 42);
  stamp.insert(stamp.end(), t.begin(), t.end());
  // Dates and times print every part at full width, so a fraction of 42 becomes 000042 and the
  // text can be cut by position again. A date of zeros prints as "00000000" and a null as an empty
  // text; db_str2val refuses the first and reads the second back as null.
  const Case cases[] = {
      {DB_WORD, word_value(-5), "-5"},
      {DB_WORD, null_word, ""},
      {DB_LONG, long_value(-2147483647), "-2147483647"},
      {DB_LONG, null_long, ""},
      {DB_DBADR, long_value(1024), "1024"},
      {DB_BLOB8, long_value(7), "7"},
      {DB_BLOB8, long_value(0), ""},  // L = 0 is the null BLOB
      {DB_FLOAT, null_float, ""},
      {DB_FLOAT, float_value(0.1), "0.1"},
      {DB_DATE, date_value(5, 3, 1990), "05031990"},
      {DB_DATE, null_date, ""},
      {DB_DATE, date_value(0, 0, 0), "00000000"},
      {DB_TIME, time_value(14, 30, 5, 42), "143005000042"},
      {DB_TIME, null_time, ""},
      {DB_TSTMP, stamp, "05031990143005000042"},
      {DB_TSTMP, null_stamp, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(val2str(c.type, c.value.data()), c.text);
  }
  const char text[] = "any text";
  EXPECT_EQ(val2str(DB_TEXT, text), "any text");
  EXPECT_EQ(val2str(DB_CFLOA, "-1.50"), "-1.50");
  char out[8] = "xxxxxxx";
  // For a code without a value text the result is 0 and the output is emptied, so a caller that
  // ignores the result does not read old characters.
  EXPECT_EQ(db_val2str(15, text, out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(db_val2str(-3, text, out), 0);
}

TEST(ValToStr, BlobReferenceNameWithoutZeroByte) {
  // No zero byte anywhere in the value: the name must end after 63 characters on its own account,
  // or the copy would run past the 76 bytes.
  bytes ref(76, 'Q');
  EXPECT_EQ(val2str(DB_BLOBREF, ref.data()), std::string(63, 'Q'));
}

// Hand-written bytes beyond the fields' ranges still fit the room.
TEST(ValToStr, OutOfRangeBytesStayWithinRoom) {
  // 0xFE is 254 in each one-byte part, and the year bytes FE FE read as the signed number -258.
  // With the fraction set to -2147483648 below, the text has 6 + 4 + 9 + 11 = 30 characters.
  bytes stamp(12, 0xFE);
  // Offset 8 is the fraction: 4 bytes of date, then 4 bytes into the time.
  le32_put(stamp.data() + 8, 0x80000000u);
  const std::string s = val2str(DB_TSTMP, stamp.data());
  EXPECT_LT(s.size(), static_cast<size_t>(DB_VALTEXT_ROOM));
  EXPECT_EQ(s, "254254-258254254254-2147483648");
}

// ---- float text ---------------------------------------------------------------

TEST(FloatText, Examples) {
  struct Case {
    double v;
    const char *text;
  };
  // The text has at most 16 significant digits, rounded, with no exponent and no trailing zeros
  // after the point. 0.12345678901234567 has a 17th digit of 7, so the 16th goes up from 6 to 7;
  // above 16 digits the rest is filled with zeros, as in 123456789012345700000. Minus zero loses
  // its sign, and NaN gives the empty text that a null has too.
  const Case cases[] = {
      {1234.5, "1234.5"},
      {-0.001, "-0.001"},
      {100, "100"},
      {0.00001, "0.00001"},
      {1e-5, "0.00001"},
      {-3, "-3"},
      {0.0, "0"},
      {-0.0, "0"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {2.0 / 3, "0.6666666666666666"},              // 0.66666666666666662965...
      {0.12345678901234567, "0.1234567890123457"},  // rounded to nearest
      {123456789.123456789, "123456789.1234568"},
      {9999999999999998.0, "9999999999999998"},
      {0.30000000000000004, "0.3"},  // 16 digits hide the binary error
      {1e16, "10000000000000000"},   // beyond 16 digits: zeros to the units
      {1.2345678901234567e20, "123456789012345700000"},
      {-1e20, "-100000000000000000000"},
      {1.5e-20, "0.000000000000000000015"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(val2str(DB_FLOAT, float_value(c.v).data()), c.text);
  }
}

TEST(FloatText, ExtremesFitTheRoom) {
  // Without an exponent these are the longest texts: the largest double has 309 digits before the
  // point, and the smallest denormal, about 4.9e-324, has 323 zeros after the point before its
  // first digit.
  for (double v :
       {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
        std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::min()}) {
    SCOPED_TRACE(v);
    const std::string s = val2str(DB_FLOAT, float_value(v).data());
    EXPECT_LT(s.size(), static_cast<size_t>(DB_VALTEXT_ROOM));
    // Compared with strtod on the same text and not with v, because 16 digits need not lead back
    // to v: the largest double, 1.7976931348623157e308, is rounded up to 1.797693134862316e308,
    // which lies beyond the range and reads as infinity.
    EXPECT_EQ(val_todouble(s.c_str()), std::strtod(s.c_str(), nullptr)) << s;
    EXPECT_EQ(s.find('e'), std::string::npos);
  }
}

// ---- round trips ----------------------------------------------------------------

TEST(ValueRoundTrip, RandomValuesOfEveryFixedType) {
  // A fixed seed, so a failing round comes up again in the next run.
  std::mt19937 rng(4711);
  for (int round = 0; round < 2000; ++round) {
    // WORD, LONG, DBADR: exact.
    const auto w = static_cast<int16_t>(rng());
    const auto l = static_cast<int32_t>(rng());
    // A random number that hits the null pattern passes as well: its text is empty, and an empty
    // text reads back as null.
    for (const auto &[type, value] : {std::pair<int16_t, bytes>{DB_WORD, word_value(w)},
                                      {DB_LONG, long_value(l)},
                                      {DB_DBADR, long_value(l)}}) {
      bytes back(value.size(), 0x55);
      const std::string text = val2str(type, value.data());
      ASSERT_EQ(db_str2val(type, text.c_str(), back.data()), 1);
      EXPECT_EQ(back, value) << text;
    }
    // FLOAT: 16 significant digits survive.
    const double d =
        std::ldexp(static_cast<double>(rng()) - 2147483648.0, static_cast<int>(rng() % 120) - 80);
    bytes back(8);
    const std::string text = val2str(DB_FLOAT, float_value(d).data());
    ASSERT_EQ(db_str2val(DB_FLOAT, text.c_str(), back.data()), 1);
    const double e = le64_getdouble(back.data());
    // Rounding to 16 digits changes a value by at most 5 parts in 1e16, which is within the
    // tolerance of 1e-15. For d = 0 the tolerance is 0, so zero must come back exactly.
    EXPECT_NEAR(e, d, std::fabs(d) * 1e-15) << text;
    // The text of the read-back value is the same text.
    EXPECT_EQ(val2str(DB_FLOAT, back.data()), text);
    // DATE, TIME, TSTMP in their fields' ranges: exact.
    const bytes date = date_value(1 + rng() % 31, 1 + rng() % 12, 1 + rng() % 9999);
    const bytes time = time_value(rng() % 24, rng() % 60, rng() % 60, rng() % 1000000);
    bytes stamp = date;
    stamp.insert(stamp.end(), time.begin(), time.end());
    for (const auto &[type, value] :
         {std::pair<int16_t, bytes>{DB_DATE, date}, {DB_TIME, time}, {DB_TSTMP, stamp}}) {
      bytes out(value.size(), 0x55);
      const std::string t = val2str(type, value.data());
      ASSERT_EQ(db_str2val(type, t.c_str(), out.data()), 1);
      EXPECT_EQ(out, value) << t;
    }
  }
}

TEST(ValueRoundTrip, InfinitiesReadBack) {
  for (double v :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    bytes back(8);
    // The temporary string lives until the end of the full expression, so the pointer from c_str()
    // stays valid during the call. NaN is not in the list: its text is empty and would read back
    // as null.
    ASSERT_EQ(db_str2val(DB_FLOAT, val2str(DB_FLOAT, float_value(v).data()).c_str(), back.data()),
              1);
    EXPECT_EQ(le64_getdouble(back.data()), v);
  }
}

// ---- key texts --------------------------------------------------------------------

TEST(KeyText, FixedWidthTexts) {
  bytes null_word(2), null_long(4), null_float(8), null_date(4), null_time(8), null_stamp(12);
  db_setnull(DB_WORD, null_word.data());
  db_setnull(DB_LONG, null_long.data());
  db_setnull(DB_FLOAT, null_float.data());
  db_setnull(DB_DATE, null_date.data());
  db_setnull(DB_TIME, null_time.data());
  db_setnull(DB_TSTMP, null_stamp.data());
  bytes stamp = date_value(5, 3, 1990);
  const bytes t = time_value(14, 30, 5, 42);
  stamp.insert(stamp.end(), t.begin(), t.end());
  struct Case {
    int16_t type;
    bytes value;
    std::string key;
  };
  // A key is made to be compared as plain text. Numbers start with "+" or, if negative, with a
  // blank, which sorts lower; the digits follow at a fixed width: 5 for a WORD, 10 for a LONG, and
  // 16 on each side of the point for a FLOAT, 34 characters in all. Nulls are all blanks and so
  // sort first. Dates turn to year, month, day, so that the most significant part leads.
  const std::vector<Case> cases = {
      {DB_WORD, word_value(0), "+    0"},
      {DB_WORD, word_value(-5), "     5"},
      {DB_WORD, word_value(32767), "+32767"},
      {DB_WORD, word_value(-32767), " 32767"},
      {DB_WORD, null_word, "      "},
      {DB_LONG, long_value(123), "+       123"},
      {DB_LONG, long_value(-2147483647), " 2147483647"},
      {DB_LONG, null_long, std::string(11, ' ')},
      {DB_DBADR, long_value(1024), "+      1024"},
      {DB_PIC, long_value(9), "+         9"},
      {DB_BLOB8, long_value(INT32_MIN), " 2147483648"},
      {DB_BLOB8, long_value(0), std::string(11, ' ')},  // the null BLOB
      {DB_FLOAT, float_value(1234.5), "+0000000000001234.5000000000000000"},
      {DB_FLOAT, float_value(-2), " 0000000000000002.0000000000000000"},
      {DB_FLOAT, float_value(0), "+0000000000000000.0000000000000000"},
      {DB_FLOAT, null_float, std::string(34, ' ')},
      {DB_FLOAT, float_value(std::nan("")), std::string(34, ' ')},
      {DB_FLOAT, float_value(0.3333333333333333), "+0000000000000000.3333333333333333"},
      // Beyond the 16 integer places: held at the largest key text.
      {DB_FLOAT, float_value(1e16), "+9999999999999999.9999999999999999"},
      {DB_FLOAT, float_value(-1e300), " 9999999999999999.9999999999999999"},
      {DB_FLOAT, float_value(std::numeric_limits<double>::infinity()),
       "+9999999999999999.9999999999999999"},
      // Beyond the 16 fraction places: cut.
      {DB_FLOAT, float_value(1.5e-20), "+0000000000000000.0000000000000000"},
      {DB_FLOAT, float_value(0.0001234567890123456), "+0000000000000000.0001234567890123"},
      {DB_DATE, date_value(5, 3, 1990), "19900305"},
      {DB_DATE, null_date, "        "},
      {DB_DATE, date_value(255, 200, -5), "00009999"},  // hand-written bytes kept in width
      {DB_TIME, time_value(14, 30, 5, 42), "143005000042"},
      {DB_TIME, time_value(200, 1, 2, -1), "990102000000"},
      {DB_TIME, null_time, std::string(12, ' ')},
      {DB_TSTMP, stamp, "19900305143005000042"},
      {DB_TSTMP, null_stamp, std::string(20, ' ')},
  };
  // Parts that would break the width are held at its limits: day 255 and month 200 become 99, hour
  // 200 becomes 99, and a negative year or fraction becomes zeros.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    // Width 5 is passed for every row and must change nothing: a WORD key still has 6 characters.
    EXPECT_EQ(keytext(c.type, c.value.data(), 5), c.key);
  }
  struct TextCase {
    int16_t type;
    const char *value;
    std::string key;
  };
  // The key uses the digits of the text itself. 1.12345678901234567890 is cut after 16 places to
  // 1.1234567890123456; a detour over the FLOAT text, with 16 significant digits, would end in
  // ...3460.
  const std::vector<TextCase> cfloa = {
      {DB_CFLOA, "1234.5", "+0000000000001234.5000000000000000"},
      {DB_CFLOA, "-2", " 0000000000000002.0000000000000000"},
      {DB_CFLOA, "1.50", "+0000000000000001.5000000000000000"},
      {DB_CFLOA, "", std::string(34, ' ')},
      {DB_CFLOA, "123456789012345678", "+9999999999999999.9999999999999999"},
      {DB_CFLOA, "1.12345678901234567890", "+0000000000000001.1234567890123456"},
  };
  for (const TextCase &c : cfloa) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(keytext(c.type, c.value), c.key);
  }
}

TEST(KeyText, TextsAtTheirWidth) {
  // Short texts are filled with blanks and long ones cut, so that keys of one width compare
  // position by position. A width of 0 or less gives an empty key.
  EXPECT_EQ(keytext(DB_TEXT, "ABC", 5), "ABC  ");
  EXPECT_EQ(keytext(DB_TEXT, "ABCDEFG", 5), "ABCDE");
  EXPECT_EQ(keytext(DB_FILE, "", 3), "   ");
  EXPECT_EQ(keytext(DB_TEXT, "ABC", 0), "");
  EXPECT_EQ(keytext(DB_TEXT, "ABC", -4), "");
  // Application types have no key text.
  EXPECT_EQ(keytext(16, "ABC", 5), "");
}

TEST(KeyText, BlobReference) {
  bytes ref(76, 0);
  le32_put(ref.data(), 4096);
  le32_put(ref.data() + 4, 1234);
  std::strcpy(reinterpret_cast<char *>(ref.data() + 8), "PCX");
  std::strcpy(reinterpret_cast<char *>(ref.data() + 12), "LOGO");
  const std::string k = keytext(DB_BLOBREF, ref.data());
  // The key is the name in 63 places, the extension in 3 and the size right-aligned in 11, 77 in
  // all. Name, then extension, then size is thus the sort order; the address 4096 does not appear.
  EXPECT_EQ(k, "LOGO" + std::string(59, ' ') + "PCX" + "       1234");
  EXPECT_EQ(k.size(), 77u);
  // Fields without zero bytes are cut at their width.
  bytes full(76, 'Z');
  // The smallest size is the longest one to print: its 11 characters fill the size field exactly.
  le32_put(full.data() + 4, static_cast<uint32_t>(INT32_MIN));
  const std::string f = keytext(DB_BLOBREF, full.data());
  // 66 is 63 + 3: the last byte of the name field and of the extension field is not used, even if
  // it is not zero.
  EXPECT_EQ(f, std::string(66, 'Z') + "-2147483648");
}

// ---- key text order ------------------------------------------------------------------

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// The order key texts give: nulls first, then negative numbers by their
// absolute value, then the others in value order (the stored key format).
template <class T>
int key_model(bool null_a, T a, bool null_b, T b) {
  // Two nulls tie; a single null comes before any number, as its blanks do in the key.
  if (null_a || null_b) return null_a == null_b ? 0 : (null_a ? -1 : 1);
  const bool neg_a = a < 0, neg_b = b < 0;
  if (neg_a != neg_b) return neg_a ? -1 : 1;
  // Negative numbers run against their value order: for -5 and -7 this compares 5 with 7 and puts
  // -5 first, just as "     5" sorts before "     7".
  if (neg_a) return a == b ? 0 : (-a < -b ? -1 : 1);
  return a == b ? 0 : (a < b ? -1 : 1);
}

TEST(KeyTextOrder, IntegersMatchTheModel) {
  std::mt19937 rng(17);
  for (int round = 0; round < 5000; ++round) {
    int16_t wa = static_cast<int16_t>(rng()), wb = static_cast<int16_t>(rng());
    // Random pairs are seldom neighbours; this forces pairs that mostly differ in the last digit
    // alone.
    if (round % 7 == 0) wb = static_cast<int16_t>(wa + 1);
    const bytes a = word_value(wa), b = word_value(wb);
    const std::string ka = keytext(DB_WORD, a.data()), kb = keytext(DB_WORD, b.data());
    ASSERT_EQ(ka.size(), 6u);
    // Only the sign of compare() is defined, so both sides are reduced to -1, 0 or 1. The smallest
    // 16-bit number is passed as null, because that pattern is the null of a WORD.
    ASSERT_EQ(sign(ka.compare(kb)), key_model<int32_t>(wa == -32768, wa, wb == -32768, wb))
        << wa << " " << wb;
    // Among values of one sign the key order is the value order.
    if (wa >= 0 && wb >= 0) {
      ASSERT_EQ(sign(ka.compare(kb)), sign(db_compare(DB_WORD, a.data(), b.data())));
    }

    // The second number is shifted right by 0 to 30 bits, which brings in short numbers; unshifted
    // ones nearly all have 9 or 10 digits and would hardly test the right alignment.
    const int32_t la = static_cast<int32_t>(rng()),
                  lb = static_cast<int32_t>(rng() >> (rng() % 31));
    const bytes c = long_value(la), d = long_value(lb);
    const std::string kc = keytext(DB_LONG, c.data()), kd = keytext(DB_LONG, d.data());
    ASSERT_EQ(kc.size(), 11u);
    ASSERT_EQ(sign(kc.compare(kd)), key_model<int64_t>(la == INT32_MIN, la, lb == INT32_MIN, lb))
        << la << " " << lb;
  }
}

TEST(KeyTextOrder, FloatsMatchTheModel) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> mant(-1.0, 1.0);
  for (int round = 0; round < 5000; ++round) {
    // Values with at most 16 integer digits and a fraction that fits.
    const double a = std::round(mant(rng) * std::pow(10.0, rng() % 14) * 1000) / 1000;
    // Every fifth pair is equal. The magnitudes reach 1e13 with three decimals, at most about 16
    // significant digits, so the 16-digit text keeps different values apart and the strict model
    // applies.
    const double b =
        round % 5 == 0 ? a : std::round(mant(rng) * std::pow(10.0, rng() % 14) * 1000) / 1000;
    const bytes va = float_value(a), vb = float_value(b);
    const std::string ka = keytext(DB_FLOAT, va.data()), kb = keytext(DB_FLOAT, vb.data());
    ASSERT_EQ(ka.size(), 34u);
    ASSERT_EQ(kb.size(), 34u);
    // -0 and 0 are both "0".
    ASSERT_EQ(sign(ka.compare(kb)),
              key_model<double>(false, a == 0 ? 0.0 : a, false, b == 0 ? 0.0 : b))
        << a << " " << b;
    // A CFLOA holding the float text sorts the same way.
    const std::string ta = val2str(DB_FLOAT, va.data()), tb = val2str(DB_FLOAT, vb.data());
    // Equal keys are a stronger demand than equal order: FLOAT and CFLOA columns holding the same
    // numbers give the same key bytes.
    ASSERT_EQ(keytext(DB_CFLOA, ta.c_str()), ka);
  }
  // Across the whole double range the key text never loses the order of two
  // non-negative values, it only ties those beyond its places.
  for (int round = 0; round < 5000; ++round) {
    // A 32-bit number times 2^-120 to 2^79 goes well beyond the 16 places on both sides of the
    // point. Such values are held at the largest key or cut to zeros, so 1e16 and 1e20 share one
    // key; hence the checks below accept a tie but not a reversed order.
    const double a = std::ldexp(static_cast<double>(rng()), static_cast<int>(rng() % 200) - 120);
    const double b = std::ldexp(static_cast<double>(rng()), static_cast<int>(rng() % 200) - 120);
    const std::string ka = keytext(DB_FLOAT, float_value(a).data());
    const std::string kb = keytext(DB_FLOAT, float_value(b).data());
    ASSERT_EQ(ka.size(), 34u);
    if (a < b) {
      ASSERT_LE(ka.compare(kb), 0) << a << " " << b;
    } else if (a > b) {
      ASSERT_GE(ka.compare(kb), 0) << a << " " << b;
    }
  }
}

TEST(KeyTextOrder, DatesTimesAndStampsMatchTheValueOrder) {
  std::mt19937 rng(5);
  bytes null_date(4), null_time(8);
  db_setnull(DB_DATE, null_date.data());
  db_setnull(DB_TIME, null_time.data());
  for (int round = 0; round < 5000; ++round) {
    // Components from 1 on: a zero date component matches every value, an
    // order the key text cannot show.
    auto date = [&] { return date_value(1 + rng() % 31, 1 + rng() % 12, 1 + rng() % 9999); };
    auto time = [&] { return time_value(rng() % 24, rng() % 60, rng() % 60, rng() % 1000000); };
    // Only the first date is ever null, so a null meets a real date and must sort before it in
    // both orders.
    bytes da = round % 50 == 0 ? null_date : date(), db = date();
    // Two random dates are almost never equal, so every third round copies the first one, unless
    // that is null.
    if (round % 3 == 0)
      db = da == null_date ? db : date_value(da[0], da[1], le16_geti(da.data() + 2) + 0);
    ASSERT_EQ(sign(keytext(DB_DATE, da.data()).compare(keytext(DB_DATE, db.data()))),
              sign(db_compare(DB_DATE, da.data(), db.data())));
    bytes ta = round % 50 == 1 ? null_time : time(), tb = time();
    ASSERT_EQ(sign(keytext(DB_TIME, ta.data()).compare(keytext(DB_TIME, tb.data()))),
              sign(db_compare(DB_TIME, ta.data(), tb.data())));
    // Odd rounds share the date, so the time has to decide. The copy is taken before the times are
    // appended; taken later, it would already contain the first time.
    bytes sa = date(), sb = round % 2 ? sa : date();
    const bytes t1 = time(), t2 = time();
    sa.insert(sa.end(), t1.begin(), t1.end());
    sb.insert(sb.end(), t2.begin(), t2.end());
    ASSERT_EQ(sign(keytext(DB_TSTMP, sa.data()).compare(keytext(DB_TSTMP, sb.data()))),
              sign(db_compare(DB_TSTMP, sa.data(), sb.data())));
  }
}

// Sizes stay within 0 to this largest signed 32-bit number. A negative one would break the text
// order: right-aligned, the minus of -5 meets a blank in front of 3 and would sort after it.
constexpr uint32_t kMaxSize = 2147483647u;

TEST(KeyTextOrder, BlobReferencesMatchTheValueOrder) {
  // Names and extensions of letters (they are file names) and sizes from 0:
  // the blank filling then sorts like the end of the text.
  std::mt19937 rng(31);
  auto ref = [&] {
    bytes b(76, 0);
    // The address is random although the key has no place for it: the order must come from the
    // other fields.
    le32_put(b.data(), rng());
    le32_put(b.data() + 4, rng() % (kMaxSize + 1));
    // At most 3 and 63 letters, so at least one zero byte from the initial filling ends each
    // field.
    const size_t ext_len = rng() % 4, name_len = rng() % 64;
    for (size_t i = 0; i < ext_len; ++i) b[8 + i] = static_cast<uint8_t>('A' + rng() % 3);
    // With only three letters, names often share their first characters, so the comparison gets
    // past the first position.
    for (size_t i = 0; i < name_len; ++i) b[12 + i] = static_cast<uint8_t>('A' + rng() % 3);
    return b;
  };
  for (int round = 0; round < 5000; ++round) {
    const bytes a = ref();
    bytes b = round % 3 == 0 ? a : ref();
    // Name and extension stay equal in these rounds, which leaves the order to the size; with
    // independent references the size would almost never be reached.
    if (round % 3 == 0) le32_put(b.data() + 4, rng() % (kMaxSize + 1));
    ASSERT_EQ(sign(keytext(DB_BLOBREF, a.data()).compare(keytext(DB_BLOBREF, b.data()))),
              sign(db_compare(DB_BLOBREF, a.data(), b.data())));
  }
}

}  // namespace
