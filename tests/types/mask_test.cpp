// Tests of the display masks with the console's national settings (German
// month names in CP437, decimal ',' and thousands '.'): compiling, the text,
// number and date formats, parsing back with its carries, defaults and
// question marks, the month lookup, and the fixed work areas with texts,
// masks and month names of any length.
//
// Groups: MaskCompile, TextMask, NumberMask, DateFormat, DateParse,
// MonthLookup, MaskBounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "types/mask_internal.h"
#include "types/types.h"

namespace {

// CP437: 0x84 is a with diaeresis. The literal is split where a hex digit
// follows the escape.
const char *const short_months[12] = {"Jan", "Feb", "M\x84r", "Apr", "Mai", "Jun",
                                      "Jul", "Aug", "Sep",    "Okt", "Nov", "Dez"};
// Index 0 is month 1 in both tables, so "Mai" at index 4 must come back from the lookup as 5.
const char *const long_months[12] = {"Januar",    "Februar", "M\x84rz",  "April",
                                     "Mai",       "Juni",    "Juli",     "August",
                                     "September", "Oktober", "November", "Dezember"};

// Each token becomes two bytes and takes at least one mask character, so two bytes per character
// plus a closing pair of zeros is the most that can be written. "MONTH YYYY" has 10 characters and
// gets 22 bytes, of which its three tokens and the end use 8. The 0x55 filling keeps unwritten
// bytes distinct from the closing zeros.
std::vector<uint8_t> compile(int16_t type, const char *mask) {
  std::vector<uint8_t> c(2 * std::strlen(mask) + 2, 0x55);
  db_compilemask(type, mask, c.data());
  return c;
}

// The formatter rewrites the text in place, so the value goes into a room larger than the value
// itself. The compiled mask is a temporary that lives until the end of the full expression, which
// covers the call.
std::string format(int16_t type, const char *text, const char *mask) {
  char room[512];
  std::snprintf(room, sizeof room, "%s", text);
  db_formatmask(type, room, compile(type, mask).data());
  return room;
}

// The text is kept along with the result because a refused entry also leaves a text behind, and
// the tests check both.
struct parsed {
  int16_t ok;
  std::string text;
};

// Entry and result share one buffer, as in format. The result code has to be stored before room is
// turned into a string, since the parse changes room.
parsed parse(int16_t type, const char *text, const char *mask) {
  char room[512];
  std::snprintf(room, sizeof room, "%s", text);
  const int16_t ok = db_parsemask(type, room, compile(type, mask).data());
  return {ok, room};
}

// Builds today as DDMMYYYY, the text form the date masks work on: day in byte 0, month in byte 1,
// and the year as a little-endian 16-bit number from byte 2. The tests use it wherever a missing
// part of an entry is filled from the clock.
std::string today_text() {
  uint8_t d[4];
  db_initval(DB_DATE, d);
  char t[16];
  std::snprintf(t, sizeof t, "%02d%02d%04d", d[0], d[1], le16_geti(d + 2));
  return t;
}

// The country settings are shared by the whole process. TearDown puts back empty month tables and
// '.' and ',' as separators, which the plain TEST cases for default separators and missing month
// names depend on, whatever order the tests run in.
class ConsoleSettings : public testing::Test {
 protected:
  void SetUp() override { db_setcountry(short_months, long_months, ',', '.'); }
  void TearDown() override { db_setcountry(nullptr, nullptr, '.', ','); }
};

// ---- compiling ------------------------------------------------------------------

TEST(MaskCompile, TokensByClass) {
  // In pairs, the first byte of each pair is the mask character that starts the token and the
  // second is its class. Class 1 is a character that stands for itself, and 0, 0 ends the list.
  struct Case {
    int16_t type;
    const char *mask;
    std::vector<uint8_t> pairs;
  };
  // The type decides which letters are tokens: "DD.MM" is five literals for a text, and '9' is a
  // literal for a date. Longer tokens are taken first, so "YYYYY" gives one YYYY and a literal Y.
  // Case matters too: "MM" is one token of class 5, while "mm" is two tokens of class 15.
  const Case cases[] = {
      {DB_DATE, "MONTH YYYY", {'M', 3, ' ', 1, 'Y', 6, 0, 0}},
      {DB_TEXT, "DD.MM", {'D', 1, 'D', 1, '.', 1, 'M', 1, 'M', 1, 0, 0}},
      {DB_TIME, "HH:MI am", {'H', 8, ':', 1, 'M', 13, ' ', 1, 'a', 11, 0, 0}},
      {DB_TSTMP,
       "MON MM mm YY",
       {'M', 4, ' ', 1, 'M', 5, ' ', 1, 'm', 15, 'm', 15, ' ', 1, 'Y', 7, 0, 0}},
      {DB_DATE, "YYYYY PMpmAM", {'Y', 6, 'Y', 1, ' ', 1, 'P', 10, 'p', 12, 'A', 9, 0, 0}},
      {DB_DATE, "SS9", {'S', 14, '9', 1, 0, 0}},
      {DB_FILE, "9X0*Aa-", {'9', 16, 'X', 19, '0', 17, '*', 18, 'A', 20, 'a', 21, '-', 1, 0, 0}},
      {DB_LONG, "9.9X0*A", {'9', 16, '.', 1, '9', 16, 'X', 1, '0', 17, '*', 18, 'A', 1, 0, 0}},
      {DB_BLOB8, "9X", {'9', 1, 'X', 1, 0, 0}},
      {DB_TEXT, "", {0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mask);
    const std::vector<uint8_t> got = compile(c.type, c.mask);
    // Only the expected length is compared, because the buffer is sized for the longest case and
    // its tail stays 0x55. The closing zeros are part of pairs, so the end of the list is checked
    // as well.
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + c.pairs.size()), c.pairs);
  }
}

// ---- text masks ---------------------------------------------------------------------

TEST(TextMask, FormatAndParse) {
  EXPECT_EQ(format(DB_TEXT, "abc", "AA-99"), "AB-c ");
  EXPECT_EQ(format(DB_TEXT, "abc", "X0000"), "abc00");
  EXPECT_EQ(format(DB_FILE, "AB\x8E", "aaa*"), "ab\x84*");
  EXPECT_EQ(format(DB_TEXT, "abcdef", "XX"), "ab");  // the rest is dropped

  struct Case {
    const char *entry, *mask;
    int16_t ok;
    const char *text;
  };
  // Parsing removes the literals and checks each character against its place. An unfit character
  // is dropped and the entry refused, but the rest is still read: "12x4" leaves "124". A blank is
  // accepted by 9 and refused by 0, and A and a do not change the case here.
  const Case cases[] = {
      {"12x4", "9999", 0, "124"},
      {"12-34", "99-99", 1, "1234"},
      {"1234", "99-99", 1, "1234"},  // the literal may be left out
      {"1 3", "999", 1, "1 3"},
      {"1 3", "000", 0, "13"},
      {"1*3", "***", 1, "1*3"},
      {"abcdef", "XAa", 1, "abc"},  // typed as it is, the rest is dropped
      {"ab", "XXXX", 1, "ab"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entry);
    const parsed p = parse(DB_TEXT, c.entry, c.mask);
    EXPECT_EQ(p.ok, c.ok);
    EXPECT_EQ(p.text, c.text);
  }
}

// ---- number masks -----------------------------------------------------------------

TEST_F(ConsoleSettings, NumberFormat) {
  struct Case {
    int16_t type;
    const char *value, *mask, *shown;
  };
  // Integer places fill from the right and a separator place counts as one of them: "9.999" is
  // five wide, so 12 is shown after three blanks, and in "0.000" the unused separator also becomes
  // 0. The sign needs a place as well: -1.234 takes six, so all five show '#'. Missing fraction
  // digits are filled by the kind of place, a blank for 9, '0' for 0 and '*' for *.
  const Case cases[] = {
      {DB_FLOAT, "2.345", "9,99", "2,35"},
      {DB_FLOAT, "99.7", "999", "100"},
      {DB_LONG, "-1234", "9.999", "#####"},
      {DB_FLOAT, "12.5", "9.999,99", "   12,5 "},
      {DB_FLOAT, "1234.5", "9.999,00", "1.234,50"},
      {DB_FLOAT, "12.5", "0.000,00", "00012,50"},
      {DB_FLOAT, "12.5", "*.***,**", "***12,5*"},
      {DB_FLOAT, "-2.345", "99,99", "-2,35"},  // halves away from zero
      {DB_CFLOA, "2.344", "9,99", "2,34"},
      {DB_CFLOA, "0.005", "9,99", "0,01"},
      {DB_LONG, "1234", "9.999", "1.234"},
      {DB_LONG, "1234", "9.999,99", "1.234,  "},
      {DB_WORD, "5", "000", "005"},
      {DB_DBADR, "1024", "99999", " 1024"},
      {DB_LONG, "-12", "9.999", "  -12"},
      {DB_LONG, "12345", "9.999", "#####"},
      {DB_LONG, "7", "EUR 9,99", "EUR 7,  "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + c.mask);
    EXPECT_EQ(format(c.type, c.value, c.mask), c.shown);
  }
}

// Without the fixture the roles are swapped: ',' groups the thousands and '.' starts the fraction,
// both in the mask and in the typed entry.
TEST(NumberMask, DefaultSeparators) {
  EXPECT_EQ(format(DB_FLOAT, "1234.5", "9,999.00"), "1,234.50");
  EXPECT_EQ(format(DB_FLOAT, "1234.5", "9,999.99"), "1,234.5 ");
  EXPECT_EQ(parse(DB_FLOAT, "1,234.5", "9,999.99").text, "1234.5");
}

TEST_F(ConsoleSettings, NumberParse) {
  struct Case {
    int16_t type;
    const char *entry, *text;
  };
  // Thousands separators are dropped and the first decimal comma becomes '.'. A LONG takes no
  // fraction, so its comma is dropped too and "1.234,5" turns into 12345, not 1234. Only the first
  // sign and the first comma count: "+-12" gives "+12" and "-1,5,6" gives "-1.56".
  const Case cases[] = {
      {DB_FLOAT, "1.234,5", "1234.5"}, {DB_LONG, "1.234,5", "12345"}, {DB_CFLOA, "-1,5,6", "-1.56"},
      {DB_WORD, "+-12", "+12"},        {DB_FLOAT, "EUR 12", "12"},    {DB_DBADR, "x", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entry);
    const parsed p = parse(c.type, c.entry, "9.999,99");
    // None of these entries is refused, not even "x", which has no usable character and leaves an
    // empty text.
    EXPECT_EQ(p.ok, 1);
    EXPECT_EQ(p.text, c.text);
  }
}

// ---- date format --------------------------------------------------------------------

TEST_F(ConsoleSettings, DateFormat) {
  struct Case {
    int16_t type;
    const char *value, *mask, *shown;
  };
  // An am or pm token sets only the letter case; the hour decides which half is shown, so hour 11
  // under "HH pm" gives "11 am". Without an hour token the minutes take in an odd hour: 01:25
  // shows 60 + 25 = 85, while 01:45 stays 45, as 105 would need three digits. Seconds without
  // minutes work alike, 1 min 25 s showing 85. Eight m tokens show just the six fraction digits
  // there are.
  const Case cases[] = {
      {DB_DATE, "05031990", "DD. MONTH YYYY", "05. M\x84rz 1990"},
      {DB_DATE, "05031990", "MON YY", "M\x84r 90"},
      {DB_DATE, "05001990", "DD.MONTH.MON.MM", "05...00"},  // month 0: no names
      {DB_DATE, "05131990", "MON", ""},
      {DB_TIME, "143005000000", "HH:MI am", " 2:30 pm"},
      {DB_TIME, "143005000000", "HH:MI", "14:30"},
      {DB_TIME, "000500000000", "HH:MI AM", "12:05 AM"},
      {DB_TIME, "120000000000", "HH:MI PM", "12:00 PM"},
      {DB_TIME, "110000000000", "HH pm", "11 am"},
      {DB_TIME, "012500000000", "MI:SS", "85:00"},
      {DB_TIME, "112500000000", "MI:SS", "85:00"},  // only the hour's last digit is looked at
      {DB_TIME, "014500000000", "MI:SS", "45:00"},
      {DB_TIME, "000125000000", "SS", "85"},
      {DB_TIME, "143005123456", "HH:MI:SS.mmm", "14:30:05.123"},
      {DB_TIME, "143005123456", "mmmmmmmm", "123456"},
      {DB_TSTMP, "05031990143005000000", "DD.MM.YYYY HH:MI:SS", "05.03.1990 14:30:05"},
      {DB_TSTMP, "31121999235959000000", "MONTH YYYY, HH am", "Dezember 1999, 11 pm"},
      // Tokens whose places the type does not hold write nothing.
      {DB_TIME, "143005000000", "DD.MM.YYYY HH:MI", ".. 14:30"},
      {DB_DATE, "05031990", "DD.MM. HH:MI am", "05.03. : "},
      // A short text shows its missing places as 0.
      {DB_DATE, "0503", "DD.MM.YYYY", "05.03.0000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + c.mask);
    EXPECT_EQ(format(c.type, c.value, c.mask), c.shown);
  }
}

// The three blanks in a row are the literals around the two name tokens, which write nothing as
// long as no month table is set.
TEST(DateFormat, NoMonthNamesUntilSet) {
  EXPECT_EQ(format(DB_DATE, "05031990", "DD MONTH MON YYYY"), "05   1990");
}

// ---- date parse ---------------------------------------------------------------------

TEST_F(ConsoleSettings, DateParse) {
  // The expected texts are built from today's date because missing parts are filled from the
  // clock. The year starts at position 4, so century holds its first two digits, for example "20"
  // from "07032031".
  const std::string today = today_text();
  const std::string century = today.substr(4, 2);
  struct Case {
    int16_t type;
    const char *entry, *mask;
    int16_t ok;
    std::string text;
  };
  // A part with no token gets a fixed value: day 01 or year 0001. A part whose token finds nothing
  // in the entry takes today's, and question marks give zeros. Two year digits get today's
  // century, but one or three are taken as they stand, so "990" is 0990. Too many minutes carry
  // over: "00:90" is 90 - 60 = 30 and one hour, accepted, while "23:75" runs past the day, becomes
  // 00:15 and is refused.
  const std::vector<Case> cases = {
      {DB_DATE, "5.3.90", "DD.MM.YYYY", 1, "0503" + century + "90"},
      {DB_DATE, "5.3.90", "DD.MM.YY", 1, "0503" + century + "90"},
      {DB_DATE, "5 MAI 1990", "DD MONTH YYYY", 1, "05051990"},
      {DB_DATE, "5 Mai 1990", "DD MON YYYY", 1, "05051990"},
      {DB_DATE, "5 M\x84rz 1990", "DD MONTH YYYY", 1, "05031990"},
      // Not found: refused, and the month left 0 takes today's.
      {DB_DATE, "5 XYZ 1990", "DD MONTH YYYY", 0, "05" + today.substr(2, 2) + "1990"},
      {DB_DATE, "??.05.1990", "DD.MM.YYYY", 1, "00051990"},
      {DB_DATE, "??.??.????", "DD.MM.YYYY", 1, "00000000"},
      {DB_DATE, "05031990", "DD.MM.YYYY", 1, "05031990"},   // literals left out
      {DB_DATE, "5/3/1990", "DD.MM.YYYY", 1, "05031990"},   // another separator
      {DB_DATE, "x5.3.1990", "DD.MM.YYYY", 1, "05031990"},  // skip and stay
      {DB_DATE, "31.2.1999", "DD.MM.YYYY", 1, "31021999"},  // no calendar check
      {DB_DATE, "45.13.1990", "DD.MM.YYYY", 0, "13011990"},
      {DB_DATE, "5.3.990", "DD.MM.YYYY", 1, "05030990"},
      {DB_DATE, "5.3.7", "DD.MM.YYYY", 1, "05030007"},
      {DB_DATE, "5.3.19901", "DD.MM.YYYY", 1, "05031990"},
      {DB_DATE, "03.1990", "MM.YYYY", 1, "01031990"},  // no day token: the 1st
      {DB_DATE, "05.03", "DD.MM", 1, "05030001"},      // no year token: year 1
      {DB_DATE, "05.03", "DD.MM.YYYY", 1, "0503" + today.substr(4, 4)},
      {DB_DATE, "05", "DD.MM.YYYY", 1, "05" + today.substr(2, 6)},
      {DB_DATE, "x", "DD.MM.YYYY", 1, today},
      {DB_TIME, "2:30 pm", "HH:MI am", 1, "143000000000"},
      {DB_TIME, "12:10 am", "HH:MI am", 1, "001000000000"},
      {DB_TIME, "12:10 pm", "HH:MI am", 1, "121000000000"},
      {DB_TIME, "2:30", "HH:MI am", 1, "143000000000"},  // afternoon unless told
      {DB_TIME, "00:90", "HH:MI", 1, "013000000000"},
      {DB_TIME, "23:75", "HH:MI", 0, "001500000000"},
      {DB_TIME, "23:59:60", "HH:MI:SS", 0, "000000000000"},
      {DB_TIME, "14:30:05.12", "HH:MI:SS.mmm", 1, "143005120000"},
      {DB_TIME, "14:30:05.1x2", "HH:MI:SS.mmm", 1, "143005100000"},
      {DB_TSTMP, "5.3.1990 14:30", "DD.MM.YYYY HH:MI", 1, "05031990143000000000"},
      {DB_TSTMP, "??.03.1990 2 pm", "DD.MM.YYYY HH am", 1, "00031990140000000000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " " + c.mask);
    const parsed p = parse(c.type, c.entry, c.mask);
    // Result and text are checked separately because a refused entry still yields a complete text:
    // "45.13.1990" comes out as 13011990. A caller can tell it from a good date only by the
    // result.
    EXPECT_EQ(p.ok, c.ok);
    EXPECT_EQ(p.text, c.text);
  }
}

TEST_F(ConsoleSettings, ParsedDatesConvert) {
  // The parsed text is the internal text db_str2val reads; question marks
  // become components that match any value.
  const parsed p = parse(DB_DATE, "??.05.1990", "DD.MM.YYYY");
  uint8_t v[4], w[4];
  // The conversions are asserted, not merely expected, because the compare below would otherwise
  // read bytes that were never set.
  ASSERT_EQ(db_str2val(DB_DATE, p.text.c_str(), v), 1);
  ASSERT_EQ(db_str2val(DB_DATE, "17051990", w), 1);
  // Only the day is open: the parsed text is "00051990", and its day 0 matches 17 while month and
  // year have to agree.
  EXPECT_EQ(db_compare(DB_DATE, v, w), 0);
}

// With no month tables the name cannot be found, so the entry is refused and the month comes from
// today. Day and year are still taken from the entry.
TEST(DateParse, MonthNamesWithoutSettings) {
  const parsed p = parse(DB_DATE, "5 MAI 1990", "DD MONTH YYYY");
  EXPECT_EQ(p.ok, 0);
  EXPECT_EQ(p.text, "05" + today_text().substr(2, 2) + "1990");
}

// ---- month lookup --------------------------------------------------------------------

TEST_F(ConsoleSettings, MonthLookup) {
  struct Case {
    const char *typed;
    int32_t month;
  };
  // The start of a name is enough, in either case, and the earliest month that fits wins: "JU"
  // fits Juni and Juli and gives 6, "M" fits M\x84rz and Mai and gives 3. "AE" stands for the a
  // with diaeresis, so "MAERZ" finds month 3. No match gives 0.
  const Case cases[] = {{"MAI", 5},   {"JU", 6},       {"M", 3},    {"JANUAR", 1},
                        {"MAERZ", 3}, {"m\x84r", 3},   {"dez", 12}, {"XYZ", 0},
                        {"Q", 0},     {"OKTOBER", 10}, {"S", 9}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(mask_monthnumber(c.typed), c.month);
  }
  // A run of letters far longer than any name is taken whole.
  const std::string run = "JUL" + std::string(200, 'I');
  EXPECT_EQ(mask_monthnumber(run.c_str()), 7);
  const std::string entry = "1 " + run + " 1990";
  // The day before the run and the year after it must both come through, which shows that the run
  // of 203 letters is used up by the one MON token.
  const parsed p = parse(DB_DATE, entry.c_str(), "DD MON YYYY");
  EXPECT_EQ(p.ok, 1);
  EXPECT_EQ(p.text, "01071990");
}

// ---- bounds and pass-through --------------------------------------------------------

TEST(MaskBounds, EmptyTextMaskOrOtherTypeLeavesTheText) {
  // This mask is not empty on purpose: it is used below with types that take no mask, to show that
  // the type alone makes the calls leave the text as it is.
  const std::vector<uint8_t> mask = compile(DB_TEXT, "99");
  const std::vector<uint8_t> empty = compile(DB_TEXT, "");
  char text[16] = "abc";
  db_formatmask(DB_TEXT, text, empty.data());
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(db_parsemask(DB_TEXT, text, empty.data()), 1);
  EXPECT_STREQ(text, "abc");
  db_formatmask(DB_BLOB8, text, mask.data());
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(db_parsemask(DB_PIC, text, mask.data()), 1);
  EXPECT_STREQ(text, "abc");
  // An empty entry stays empty and is accepted, unlike "x", which is filled up to today's date.
  // The room of 4 bytes could not hold the 8 digits of a date.
  char none[4] = "";
  EXPECT_EQ(db_parsemask(DB_DATE, none, compile(DB_DATE, "DD").data()), 1);
  EXPECT_STREQ(none, "");
}

// Every call keeps to its 256-byte work areas: long texts and masks are
// cut at 255 characters, the caller's room beyond 256 bytes is not written.
TEST(MaskBounds, LongTextsAndMasksAreCut) {
  const std::string long_text(1500, '7');
  std::vector<char> room(2000, 0x55);
  auto fill = [&](const std::string &t) { std::memcpy(room.data(), t.c_str(), t.size() + 1); };
  // Nothing at or after byte 256 of the caller's room changes.
  auto untouched_after_256 = [&](const std::string &t) {
    // The text given must be longer than 256 characters, since the length is an unsigned
    // subtraction. The 1500 and 402 character texts used here both are.
    return std::string(room.data() + 256, t.size() - 256) == t.substr(256);
  };
  const std::string long_mask(700, '9');
  const std::vector<uint8_t> compiled = compile(DB_TEXT, long_mask.c_str());
  fill(long_text);
  db_formatmask(DB_TEXT, room.data(), compiled.data());
  // 255 characters and the closing zero make up exactly the 256 bytes of a work area.
  EXPECT_EQ(std::string(room.data()), std::string(255, '7'));
  EXPECT_TRUE(untouched_after_256(long_text));

  fill(long_text);
  EXPECT_EQ(db_parsemask(DB_TEXT, room.data(), compiled.data()), 1);
  EXPECT_EQ(std::string(room.data()), std::string(255, '7'));
  EXPECT_TRUE(untouched_after_256(long_text));

  // Formatting so many digits is checked only for its length and for the bytes behind it, but
  // parsing has an exact result, the first 255 digits.
  for (int16_t type : {DB_LONG, DB_FLOAT, DB_CFLOA}) {
    SCOPED_TRACE(type);
    fill(long_text);
    db_formatmask(type, room.data(), compile(type, long_mask.c_str()).data());
    EXPECT_LE(std::strlen(room.data()), 255u);
    EXPECT_TRUE(untouched_after_256(long_text));
    fill(long_text);
    EXPECT_EQ(db_parsemask(type, room.data(), compile(type, long_mask.c_str()).data()), 1);
    EXPECT_EQ(std::string(room.data()), std::string(255, '7'));
    EXPECT_TRUE(untouched_after_256(long_text));
  }
  // Rounding a long fraction into a mask with many fraction places.
  const std::string number = "1." + std::string(400, '5');
  fill(number);
  const std::string fraction_mask = "9," + std::string(300, '9');
  db_formatmask(DB_FLOAT, room.data(), compile(DB_FLOAT, fraction_mask.c_str()).data());
  EXPECT_LE(std::strlen(room.data()), 255u);
  EXPECT_TRUE(untouched_after_256(number));
  // A huge number into few places.
  fill("1e300");
  db_formatmask(DB_CFLOA, room.data(), compile(DB_CFLOA, "9,99").data());
  // A number that does not fit fills every place of the mask with '#', so the length comes from
  // the mask's four characters and not from the 301 digits of the value.
  EXPECT_STREQ(room.data(), "####");

  const std::string date_mask(700, 'm');
  fill(long_text);
  EXPECT_EQ(db_parsemask(DB_TSTMP, room.data(), compile(DB_TSTMP, date_mask.c_str()).data()), 1);
  // A parsed timestamp has a fixed length whatever the mask: 8 digits of date and 12 of time, six
  // of them the fraction.
  EXPECT_EQ(std::strlen(room.data()), 20u);
  EXPECT_TRUE(untouched_after_256(long_text));
  fill(long_text);
  db_formatmask(DB_TSTMP, room.data(), compile(DB_TSTMP, "DD.MM.YYYY HH:MI").data());
  // Formatting copies digits by position and checks no ranges, so a month or hour of 77 is shown
  // as it stands.
  EXPECT_STREQ(room.data(), "77.77.7777 77:77");
}

TEST(MaskBounds, LongMonthNamesAreCut) {
  const std::string huge(400, 'N');
  const char *names[12];
  // The loop variable is a reference to the pointer, so the assignment fills the table itself. All
  // twelve entries share one name of 400 letters.
  for (const char *&n : names) n = huge.c_str();
  db_setcountry(names, names, ',', '.');
  std::vector<char> room(1000, 0x55);
  std::strcpy(room.data(), "05031990");
  db_formatmask(DB_DATE, room.data(), compile(DB_DATE, "MONTH MON DD").data());
  // The name in place of MONTH already fills the 255 characters, so nothing of MON or DD appears.
  EXPECT_EQ(std::string(room.data()), std::string(255, 'N'));
  EXPECT_EQ(room[256], 0x55);
  // Long names also take part in the lookup only by their first letters.
  EXPECT_EQ(mask_monthnumber("N"), 1);
  // Null entries in a table are skipped.
  const char *gaps[12] = {nullptr, "Feb"};
  // The ten entries not listed in gaps are null as well, so February is the one month with a name.
  db_setcountry(gaps, gaps, ',', '.');
  // The search has to step over the null January to reach month 2.
  EXPECT_EQ(mask_monthnumber("F"), 2);
  std::strcpy(room.data(), "05011990");
  db_formatmask(DB_DATE, room.data(), compile(DB_DATE, "DD MONTH").data());
  EXPECT_STREQ(room.data(), "05 ");
  // This test runs without the fixture and has to restore the default settings itself, before the
  // local name tables go out of scope.
  db_setcountry(nullptr, nullptr, '.', ',');
}

}  // namespace
