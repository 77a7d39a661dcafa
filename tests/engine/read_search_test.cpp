// Key search through an index: db_search, db_searchkey and db_nextmatch.
//
//   SearchWildcard - patterns (AB*, M*R, M?R, 19##, a star with blanks after
//                    it, no match) in both directions, with every match
//                    reached by db_nextmatch and no other key
//   SearchExact    - equal keys (first, last, by address), a key not present
//                    and where the cursor then stands, db_nextmatch over
//                    equal keys, a ready key, refusals (45, 42, 44, 54)
#include <string>
#include <vector>

#include "read_fixture.h"

namespace {

class search_test : public person_base {
 protected:
  void SetUp() override {
    person_base::SetUp();
    b_ = open();
    ASSERT_NE(b_, nullptr);
    c_ = db_opencursor(b_);
    ASSERT_NE(c_, nullptr);
  }

  // The Name (or Code) of the record under the cursor.
  std::string under_cursor(int16_t field) {
    person_row r{};
    if (db_read(b_, PERSON, &r, c_, 0, 0) != 1) return "<no read " + std::to_string(db_error(b_)) + ">";
    return field == P_NAME ? r.Name : r.Code;
  }

  // Every key db_search and then db_nextmatch reach for TEXT in the column
  // of INDEX, in direction DIR.
  std::vector<std::string> matches(int16_t index, const char *text, int16_t dir) {
    const int16_t field = index == PX_NAME ? P_NAME : P_CODE;
    person_row probe = make_person(field == P_NAME ? text : "", 0, field == P_CODE ? text : "");
    char key[DB_KEYBUFSIZE] = {};
    EXPECT_EQ(db_makekey(b_, PERSON, index, &probe, key), 1);
    std::vector<std::string> seen;
    int16_t found = db_search(b_, PERSON, index, dir, c_, &probe, 0);
    EXPECT_EQ(db_error(b_), 0);
    while (found == 1 && seen.size() < 50) {
      seen.push_back(under_cursor(field));
      found = db_nextmatch(b_, c_, dir, key);
    }
    return seen;
  }

  db_base *b_ = nullptr;
  db_cursor *c_ = nullptr;
};

using SearchWildcard = search_test;
using SearchExact = search_test;

TEST_F(SearchWildcard, PatternsFindEveryMatchingKeyAndNoOther) {
  for (const char *name : {"Abel", "abbot", "Ab", "Abrams", "ADAMS", "aa", "Maier", "meyer",
                           "Meyers", "Miller", "Mr", "Mor", "Zorn", "Abt"})
    ASSERT_NE(insert(b_, name), 0);
  const char *codes[] = {"1901", "1955", "19A1", "190", "19555", "2001", "1899", "1999"};
  for (const char *code : codes) ASSERT_NE(insert(b_, "x", 0, code), 0);

  struct wild_case {
    int16_t index;
    const char *pattern;
    int16_t dir;
    std::vector<std::string> expected;
  };
  const wild_case cases[] = {
      {PX_NAME, "ab*", 1, {"Ab", "abbot", "Abel", "Abrams", "Abt"}},
      {PX_NAME, "AB*", -1, {"Abt", "Abrams", "Abel", "abbot", "Ab"}},
      {PX_NAME, "AB*  ", 1, {"Ab", "abbot", "Abel", "Abrams", "Abt"}},
      {PX_NAME, "M*R", 1, {"Maier", "meyer", "Miller", "Mor", "Mr"}},
      {PX_NAME, "M*R", -1, {"Mr", "Mor", "Miller", "meyer", "Maier"}},
      {PX_NAME, "M?R", 1, {"Mor"}},
      {PX_NAME, "*", 1, {"aa", "Ab", "abbot", "Abel", "Abrams", "Abt", "ADAMS", "Maier", "meyer",
                         "Meyers", "Miller", "Mor", "Mr", "x", "x", "x", "x", "x", "x", "x", "x",
                         "Zorn"}},
      {PX_NAME, "ZZ*", 1, {}},
      {PX_NAME, "B*", -1, {}},
      {PX_CODE, "19##", 1, {"1901", "1955", "1999"}},
      {PX_CODE, "19##", -1, {"1999", "1955", "1901"}},
      {PX_CODE, "19#", 1, {"190"}},
      {PX_CODE, "1?55*", 1, {"1955", "19555"}},
  };
  for (const wild_case &wc : cases) {
    SCOPED_TRACE(std::string(wc.pattern) + " dir " + std::to_string(wc.dir));
    EXPECT_EQ(matches(wc.index, wc.pattern, wc.dir), wc.expected);
  }
}

// A pattern search that finds nothing still places the cursor: ascending on
// the first key not below the fixed prefix.
TEST_F(SearchWildcard, NoMatchLeavesTheCursorAtThePrefix) {
  for (const char *name : {"Abel", "Baker", "Carter"}) ASSERT_NE(insert(b_, name), 0);
  person_row probe = make_person("B*X");
  EXPECT_EQ(db_search(b_, PERSON, PX_NAME, 1, c_, &probe, 0), 0);
  EXPECT_EQ(db_error(b_), 0);
  EXPECT_EQ(under_cursor(P_NAME), "Carter");  // Baker was tried and passed over
}

TEST_F(SearchExact, EqualKeysFirstLastAndByAddress) {
  const int32_t m1 = insert(b_, "Meyer", 1);
  const int32_t ma = insert(b_, "Maier", 2);
  const int32_t m2 = insert(b_, "MEYER", 3);
  const int32_t mf = insert(b_, "Miller", 4);
  const int32_t m3 = insert(b_, "meyer", 5);
  const int32_t ms = insert(b_, "Meyers", 6);
  person_row probe = make_person("meyer");

  struct exact_case {
    const char *name;
    int16_t dir;
    int32_t dbadr;
    int16_t found;
    int32_t at;  // address under the cursor afterwards
  };
  const exact_case cases[] = {
      {"meyer", 1, 0, 1, m1},    {"meyer", -1, 0, 1, m3},   {"meyer", 1, m2, 1, m2},
      {"meyer", -1, m2, 1, m2},  {"meyer", 1, mf, 0, ms},  // an address of another key
      {"MEYERR", 1, 0, 0, ms},   {"MEYERR", -1, 0, 0, m3}, {"Mf", 1, 0, 0, mf},
      {"Mf", -1, 0, 0, ms},      {"Zz", 1, 0, 0, mf},      {"A", -1, 0, 0, ma},
  };
  for (const exact_case &ec : cases) {
    SCOPED_TRACE(std::string(ec.name) + " dir " + std::to_string(ec.dir));
    probe = make_person(ec.name);
    EXPECT_EQ(db_search(b_, PERSON, PX_NAME, ec.dir, c_, &probe, ec.dbadr), ec.found);
    EXPECT_EQ(db_error(b_), 0);
    const int32_t at = db_cursoraddr(b_, c_, nullptr);
    EXPECT_EQ(at, ec.at);
    // The read through the cursor reads the record the search reached.
    person_row r{};
    ASSERT_EQ(db_read(b_, PERSON, &r, c_, 0, 0), 1);
    EXPECT_EQ(r.Address, at);
  }

  // db_nextmatch walks the equal keys, then stops.
  probe = make_person("meyer");
  char key[DB_KEYBUFSIZE] = {};
  ASSERT_EQ(db_makekey(b_, PERSON, PX_NAME, &probe, key), 1);
  ASSERT_EQ(db_search(b_, PERSON, PX_NAME, 1, c_, &probe, 0), 1);
  EXPECT_EQ(db_nextmatch(b_, c_, 1, key), 1);
  EXPECT_EQ(db_cursoraddr(b_, c_, nullptr), m2);
  EXPECT_EQ(db_nextmatch(b_, c_, 1, key), 1);
  EXPECT_EQ(db_cursoraddr(b_, c_, nullptr), m3);
  EXPECT_EQ(db_nextmatch(b_, c_, 1, key), 0);
  EXPECT_EQ(db_cursoraddr(b_, c_, nullptr), ms);
  EXPECT_EQ(db_nextmatch(b_, c_, -1, key), 1);
  EXPECT_EQ(db_cursoraddr(b_, c_, nullptr), m3);

  // A ready key, and a WORD index.
  EXPECT_EQ(db_searchkey(b_, PERSON, PX_NAME, -1, c_, key, 0), 1);
  EXPECT_EQ(db_cursoraddr(b_, c_, nullptr), m3);
  const int16_t year = 4;
  EXPECT_EQ(db_searchkey(b_, PERSON, PX_YEAR, 1, c_, &year, 0), 1);
  EXPECT_EQ(db_cursoraddr(b_, c_, nullptr), mf);
  // db_skip goes on from the key found.
  ASSERT_EQ(db_skip(b_, c_, 1), 1);
  EXPECT_EQ(under_cursor(P_NAME), "meyer");
}

TEST_F(SearchExact, RefusalsAndAnEmptyIndex) {
  person_row probe = make_person("Abel", 1, "X", "note");
  // Nothing stored yet: no key, no position, no code.
  EXPECT_EQ(db_search(b_, PERSON, PX_NAME, 1, c_, &probe, 0), 0);
  EXPECT_EQ(db_error(b_), 0);
  EXPECT_EQ(db_cursoraddr(b_, c_, nullptr), 0);
  ASSERT_NE(insert(b_, probe), 0);

  EXPECT_EQ(db_search(b_, PERSON, PX_LONG, 1, c_, &probe, 0), 0);
  EXPECT_EQ(db_error(b_), DB_EKEYBUILD);
  struct bad_case {
    int16_t table, index, code;
  };
  for (const bad_case &bc : {bad_case{21, 1, DB_ETABLE}, bad_case{-3, 1, DB_ETABLE},
                             bad_case{PERSON, 5, DB_EINDEX}, bad_case{PERSON, -1, DB_EINDEX}}) {
    EXPECT_EQ(db_search(b_, bc.table, bc.index, 1, c_, &probe, 0), 0);
    EXPECT_EQ(db_error(b_), bc.code);
    EXPECT_EQ(db_searchkey(b_, bc.table, bc.index, 1, c_, "ABEL", 0), 0);
    EXPECT_EQ(db_error(b_), bc.code);
  }
  EXPECT_EQ(db_search(b_, PERSON, PX_NAME, 1, nullptr, &probe, 0), 0);
  EXPECT_EQ(db_error(b_), DB_ENOADDR);
  // The next call clears the code again.
  EXPECT_EQ(db_search(b_, PERSON, PX_NAME, 1, c_, &probe, 0), 1);
  EXPECT_EQ(db_error(b_), 0);
}

}  // namespace
