// Random inputs against exact-size buffers, so that AddressSanitizer sees
// any read or write past the room each call is given: value texts and key
// texts of random value bytes, db_str2val of random texts, and masks of
// every class applied to random texts.
//
// Groups: RandomValues, RandomMasks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "types/types.h"

namespace {

// Stored sizes of the fixed-size value types; TEXT, CFLOA and FILE are
// texts and take their own length.
int32_t value_room(int16_t type) {
  switch (type) {
    case DB_WORD:
      return 2;
    case DB_LONG:
    case DB_DBADR:
    case DB_DATE:
      return 4;
    case DB_BLOB8:
    case DB_BLOB9:
    case DB_BLOB10:
    case DB_PIC:
      return 4;
    case DB_FLOAT:
    case DB_TIME:
      return 8;
    case DB_TSTMP:
      return 12;
    case DB_BLOBREF:
      return 76;
    default:
      return 0;
  }
}

bool is_text_type(int16_t t) { return t == DB_TEXT || t == DB_CFLOA || t == DB_FILE; }

std::string random_text(std::mt19937 &rng, size_t max_len) {
  static const char alphabet[] = "0123456789019?*.,:- +eEaAmMpPxX\x84\x8e\x94";
  std::string s(rng() % (max_len + 1), ' ');
  for (char &c : s) {
    c = rng() % 8 == 0 ? static_cast<char>(1 + rng() % 255)
                       : alphabet[rng() % (sizeof alphabet - 1)];
  }
  return s;
}

TEST(RandomValues, TextsOfRandomBytesStayInTheirRooms) {
  std::mt19937 rng(99);
  for (int round = 0; round < 3000; ++round) {
    for (int16_t t = 0; t < DB_NTYPES; ++t) {
      if (is_text_type(t)) continue;
      const int32_t size = value_room(t) > 0 ? value_room(t) : 16;
      std::vector<uint8_t> value(static_cast<size_t>(size));
      for (uint8_t &b : value) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0xFF : rng());
      std::vector<char> text(DB_VALTEXT_ROOM);
      (void)db_val2str(t, value.data(), text.data());
      ASSERT_LT(std::strlen(text.data()), static_cast<size_t>(DB_VALTEXT_ROOM));
      std::vector<char> key(DB_KEYTEXT_ROOM);
      db_keytext(t, 0, value.data(), key.data());
      ASSERT_LT(std::strlen(key.data()), static_cast<size_t>(DB_KEYTEXT_ROOM));
    }
  }
}

TEST(RandomValues, ReadingRandomTextsStaysInTheRoom) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    const std::string s = random_text(rng, round % 10 == 0 ? 200 : 24);
    for (int16_t t = 0; t <= DB_BLOBREF; ++t) {
      const size_t room = is_text_type(t) ? s.size() + 1 : static_cast<size_t>(value_room(t));
      std::vector<uint8_t> value(room);
      (void)db_str2val(t, s.c_str(), value.data());
      std::vector<char> text(is_text_type(t) ? room : DB_VALTEXT_ROOM);
      ASSERT_EQ(db_val2str(t, value.data(), text.data()), 1);
    }
  }
}

TEST(RandomMasks, EveryClassOnRandomTexts) {
  std::mt19937 rng(3);
  static const char *const pieces[] = {"DD", "MONTH", "MON", "MM", "YYYY", "YY", "HH", "AM",
                                       "pm", "MI",    "SS",  "m",  "9",    "0",  "*",  "X",
                                       "A",  "a",     ".",   ",",  " ",    ":",  "-"};
  const char *const names[12] = {"Jan", "Feb", "M\x84r", "Apr", "Mai", "Jun",
                                 "Jul", "Aug", "Sep",    "Okt", "Nov", "Dez"};
  db_setcountry(names, names, ',', '.');
  for (int round = 0; round < 3000; ++round) {
    std::string mask;
    const int n = static_cast<int>(rng() % (round % 20 == 0 ? 300 : 12));
    for (int i = 0; i < n; ++i) mask += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    const std::string s = random_text(rng, round % 20 == 1 ? 400 : 30);
    for (int16_t t = 0; t <= DB_BLOBREF; ++t) {
      std::vector<uint8_t> compiled(2 * mask.size() + 2);
      db_compilemask(t, mask.c_str(), compiled.data());
      // The room the caller must give: the text, and at least the 256 bytes
      // a result may take.
      const size_t room = s.size() + 1 > 256 ? s.size() + 1 : 256;
      std::vector<char> text(room);
      std::memcpy(text.data(), s.c_str(), s.size() + 1);
      db_formatmask(t, text.data(), compiled.data());
      ASSERT_LT(std::strlen(text.data()), room);
      std::memcpy(text.data(), s.c_str(), s.size() + 1);
      (void)db_parsemask(t, text.data(), compiled.data());
      ASSERT_LT(std::strlen(text.data()), room);
    }
  }
  db_setcountry(nullptr, nullptr, '.', ',');
}

}  // namespace
