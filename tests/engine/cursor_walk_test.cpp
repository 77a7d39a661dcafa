// Cursor calls on an index of several leaves.
//
//   CursorSlots    - the cursor table: a full table gives none, a closed slot
//                    is handed out again
//   CursorWalk     - db_setcursor at either end and walks with every step in
//                    both directions, each compared with the sorted keys; a
//                    random mix of steps against a position model, with the
//                    end tests and db_cursoraddr
//   CursorEdges    - empty index, one-key index, db_cursoraddr onto the first
//                    key, step 0, db_seekaddr, numbers out of range, no cursor
//   CursorFollows  - a walk that goes on across the program's own inserts,
//                    and across its deletes (of the key under the cursor,
//                    of keys ahead and behind, leaves merging)
//   CursorShared   - a reading cursor call sees another handle's insert
#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "read_fixture.h"
#include "support/base_check.h"

namespace {

// A key of the Name index in the model: the folded name and the address,
// in the index's order (key, then address).
using name_key = std::pair<std::string, int32_t>;

std::string upper(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// N names, some of them repeated, so that equal keys spread over leaves.
std::vector<std::string> some_names(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) {
    if (i > 0 && rng() % 5 == 0) {
      names.push_back(names[rng() % names.size()]);
      continue;
    }
    std::string s;
    const int len = 3 + static_cast<int>(rng() % 12);
    for (int k = 0; k < len; ++k) s += static_cast<char>('a' + rng() % 26);
    names.push_back(s);
  }
  return names;
}

class cursor_test : public person_base {
 protected:
  // Inserts the names into PERSON and keeps the model of the Name index.
  void fill(db_base *b, const std::vector<std::string> &names) {
    for (const std::string &n : names) {
      const int32_t a = insert(b, n.c_str());
      ASSERT_NE(a, 0);
      model_.insert({upper(n), a});
    }
  }
  std::vector<name_key> sorted() const { return {model_.begin(), model_.end()}; }

  std::set<name_key> model_;
};

using CursorSlots = cursor_test;
using CursorWalk = cursor_test;
using CursorEdges = cursor_test;
using CursorFollows = cursor_test;
using CursorShared = cursor_test;

TEST_F(CursorSlots, FullTableGivesNoneAndAClosedSlotIsReused) {
  db_base *b = open(0, 3);
  ASSERT_NE(b, nullptr);
  db_cursor *c[3];
  for (db_cursor *&x : c) {
    x = db_opencursor(b);
    ASSERT_NE(x, nullptr);
  }
  EXPECT_NE(c[0], c[1]);
  EXPECT_NE(c[1], c[2]);
  EXPECT_EQ(db_opencursor(b), nullptr);
  EXPECT_EQ(db_error(b), 0);
  EXPECT_EQ(db_closecursor(b, c[1]), 0);
  EXPECT_EQ(db_opencursor(b), c[1]);
  EXPECT_EQ(db_closecursor(b, nullptr), 0);
}

TEST_F(CursorWalk, EveryStepInBothDirectionsVisitsEveryStepthKey) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  fill(b, some_names(240, 7));
  const std::vector<name_key> keys = sorted();
  const int32_t n = static_cast<int32_t>(keys.size());
  db_cursor *c = db_opencursor(b);
  ASSERT_NE(c, nullptr);

  for (int32_t step : {1, 2, 3, 7, 31, n - 1, n, n + 1}) {
    for (int16_t dir : {1, -1}) {
      SCOPED_TRACE("step " + std::to_string(step) + " dir " + std::to_string(dir));
      std::vector<int32_t> expected;
      if (dir == 1)
        for (int32_t i = step - 1; i < n; i += step) expected.push_back(keys[i].second);
      else
        for (int32_t i = n - step; i >= 0; i -= step) expected.push_back(keys[i].second);

      ASSERT_EQ(db_setcursor(b, PERSON, PX_NAME, dir, c), 1);
      std::vector<int32_t> seen;
      while (db_skip(b, c, dir * step) == 1) {
        person_row r{};
        ASSERT_EQ(db_read(b, PERSON, &r, c, 0, 0), 1);
        seen.push_back(r.Address);
        ASSERT_EQ(db_cursoraddr(b, c, nullptr), r.Address);
      }
      EXPECT_EQ(seen, expected);
      // The failed step leaves the cursor on the key at that end.
      EXPECT_EQ(db_cursoraddr(b, c, nullptr), dir == 1 ? keys[n - 1].second : keys[0].second);
      EXPECT_EQ(db_error(b), 0);
    }
  }
}

TEST_F(CursorWalk, RandomStepsFollowThePositionModel) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  fill(b, some_names(150, 11));
  const std::vector<name_key> keys = sorted();
  const int32_t n = static_cast<int32_t>(keys.size());
  db_cursor *c = db_opencursor(b);
  ASSERT_NE(c, nullptr);
  std::mt19937 rng(3);

  for (int16_t start : {1, -1}) {
    ASSERT_EQ(db_setcursor(b, PERSON, PX_NAME, start, c), 1);
    // -1 before the first key, n after the last, else on key p.
    int32_t p = start == 1 ? -1 : n;
    for (int op = 0; op < 400; ++op) {
      SCOPED_TRACE("op " + std::to_string(op) + " at " + std::to_string(p));
      const uint32_t what = rng() % 8;
      if (what < 6) {
        int32_t step = static_cast<int32_t>(rng() % 9) + 1;
        if (rng() % 6 == 0) step = static_cast<int32_t>(rng() % (2 * n)) + 1;
        if (rng() % 2) step = -step;
        const int32_t target = p + step;
        const bool inside = target >= 0 && target < n;
        ASSERT_EQ(db_skip(b, c, step), inside ? 1 : 0) << "step " << step;
        p = inside ? target : (step > 0 ? n - 1 : 0);
      } else if (what == 6) {
        char key[DB_KEYBUFSIZE] = {};
        const int32_t a = db_cursoraddr(b, c, key);
        p = std::clamp(p, 0, n - 1);
        ASSERT_EQ(a, keys[p].second);
        EXPECT_EQ(std::string(key), keys[p].first);
      } else {
        EXPECT_EQ(db_isfirst(b, c), p <= 0 ? 1 : 0);
        EXPECT_EQ(db_islast(b, c), p >= n - 1 ? 1 : 0);
      }
    }
  }
}

TEST_F(CursorEdges, EmptyIndexOneKeyIndexAndNoPosition) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  db_cursor *c = db_opencursor(b);
  ASSERT_NE(c, nullptr);
  // A cursor never placed has no position.
  EXPECT_EQ(db_skip(b, c, 1), 0);
  EXPECT_EQ(db_cursoraddr(b, c, nullptr), 0);
  EXPECT_EQ(db_isfirst(b, c), 1);
  EXPECT_EQ(db_islast(b, c), 1);

  EXPECT_EQ(db_setcursor(b, PERSON, PX_YEAR, 1, c), 0);
  EXPECT_EQ(db_error(b), 0);
  EXPECT_EQ(db_skip(b, c, 1), 0);
  EXPECT_EQ(db_skip(b, c, -1), 0);

  const int32_t a = insert(b, "only", 1950);
  for (int16_t dir : {1, -1}) {
    ASSERT_EQ(db_setcursor(b, PERSON, PX_YEAR, dir, c), 1);
    ASSERT_EQ(db_skip(b, c, dir), 1);
    EXPECT_EQ(db_cursoraddr(b, c, nullptr), a);
    EXPECT_EQ(db_isfirst(b, c), 1);
    EXPECT_EQ(db_islast(b, c), 1);
    EXPECT_EQ(db_skip(b, c, dir), 0);
    EXPECT_EQ(db_cursoraddr(b, c, nullptr), a);
  }
}

TEST_F(CursorEdges, CursorAddrMovesOntoTheFirstKeyAndStepZeroStays) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  fill(b, some_names(60, 5));
  const std::vector<name_key> keys = sorted();
  db_cursor *c = db_opencursor(b);
  ASSERT_EQ(db_setcursor(b, PERSON, PX_NAME, 1, c), 1);
  EXPECT_EQ(db_isfirst(b, c), 1);
  EXPECT_EQ(db_islast(b, c), 0);
  EXPECT_EQ(db_cursoraddr(b, c, nullptr), keys[0].second);
  ASSERT_EQ(db_skip(b, c, 1), 1);
  EXPECT_EQ(db_cursoraddr(b, c, nullptr), keys[1].second);
  EXPECT_EQ(db_skip(b, c, 0), 1);
  EXPECT_EQ(db_cursoraddr(b, c, nullptr), keys[1].second);

  // From after the last key, db_cursoraddr gives the last one.
  ASSERT_EQ(db_setcursor(b, PERSON, PX_NAME, -1, c), 1);
  EXPECT_EQ(db_islast(b, c), 1);
  EXPECT_EQ(db_cursoraddr(b, c, nullptr), keys.back().second);
  ASSERT_EQ(db_skip(b, c, -1), 1);
  EXPECT_EQ(db_cursoraddr(b, c, nullptr), keys[keys.size() - 2].second);

  // The widest steps run to an end and stop there.
  EXPECT_EQ(db_skip(b, c, INT32_MIN), 0);
  EXPECT_EQ(db_cursoraddr(b, c, nullptr), keys[0].second);
  EXPECT_EQ(db_skip(b, c, INT32_MAX), 0);
  EXPECT_EQ(db_cursoraddr(b, c, nullptr), keys.back().second);
}

TEST_F(CursorEdges, SeekAddrCountsTheKeysPassed) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  fill(b, some_names(120, 9));
  const std::vector<name_key> keys = sorted();
  const int32_t n = static_cast<int32_t>(keys.size());
  db_cursor *c = db_opencursor(b);
  struct seek_case {
    int32_t from, to;  // key positions; TO -1: an address not in the index
    int16_t dir;
    int32_t passed, end;
  };
  const seek_case cases[] = {
      {0, 3, 1, 3, 3},
      {10, 95, 1, 85, 95},
      {95, 10, -1, -85, 10},
      {5, 5, 1, 0, 5},
      // Not found: every key up to the end is passed, the cursor stays there.
      {n - 4, -1, 1, 4, n - 1},
      {3, -1, -1, -4, 0},
      {20, 10, 1, n - 20, n - 1},  // behind the cursor, walking away from it
  };
  for (const seek_case &sc : cases) {
    SCOPED_TRACE("from " + std::to_string(sc.from) + " to " + std::to_string(sc.to));
    person_row r{};
    ASSERT_EQ(db_read(b, PERSON, &r, nullptr, keys[sc.from].second, 0), 1);
    ASSERT_EQ(db_search(b, PERSON, PX_NAME, 1, c, &r, r.Address), 1);
    const int32_t target = sc.to < 0 ? 0x7FFFFFF0 : keys[sc.to].second;
    EXPECT_EQ(db_seekaddr(b, c, sc.dir, target), sc.passed);
    EXPECT_EQ(db_cursoraddr(b, c, nullptr), keys[sc.end].second);
  }
  db_cursor *unplaced = db_opencursor(b);
  EXPECT_EQ(db_seekaddr(b, unplaced, 1, keys[0].second), 0);
}

TEST_F(CursorEdges, NumbersOutOfRangeAndNoCursorAreRefused) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  db_cursor *c = db_opencursor(b);
  struct bad_case {
    int16_t table, index, code;
  };
  for (const bad_case &bc : {bad_case{21, 0, DB_ETABLE}, bad_case{-1, 0, DB_ETABLE},
                             bad_case{PERSON, 5, DB_EINDEX}, bad_case{SYS_DUMMY16, 0, DB_EINDEX}}) {
    EXPECT_EQ(db_setcursor(b, bc.table, bc.index, 1, c), 0);
    EXPECT_EQ(db_error(b), bc.code) << bc.table << "/" << bc.index;
  }
  EXPECT_EQ(db_setcursor(b, PERSON, PX_NAME, 1, nullptr), 0);
  EXPECT_EQ(db_error(b), DB_ENOADDR);
  EXPECT_EQ(db_skip(b, nullptr, 1), 0);
  EXPECT_EQ(db_cursoraddr(b, nullptr, nullptr), 0);
  EXPECT_EQ(db_seekaddr(b, nullptr, 1, 1024), 0);
  EXPECT_EQ(db_isfirst(b, nullptr), 1);
  EXPECT_EQ(db_islast(b, nullptr), 1);
}

// A walk that inserts as it goes: every step lands on the successor (in
// the model that holds the inserts so far) of the key it left, also when
// an insert splits the leaf under the cursor.
TEST_F(CursorFollows, AWalkGoesOnAcrossItsOwnInserts) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  fill(b, some_names(80, 13));
  db_cursor *c = db_opencursor(b);
  std::mt19937 rng(17);
  for (int16_t dir : {1, -1}) {
    SCOPED_TRACE("dir " + std::to_string(dir));
    ASSERT_EQ(db_setcursor(b, PERSON, PX_NAME, dir, c), 1);
    ASSERT_EQ(db_skip(b, c, dir), 1);
    name_key at = dir == 1 ? *model_.begin() : *model_.rbegin();
    int steps = 0;
    for (;;) {
      ASSERT_EQ(db_cursoraddr(b, c, nullptr), at.second);
      // Insert a few keys: before, at and after the cursor's key.
      for (int k = rng() % 3 == 0 ? 1 + static_cast<int>(rng() % 3) : 0; k > 0; --k) {
        std::string name;
        switch (rng() % 3) {
          case 0: name = at.first; break;  // an equal key, higher address
          case 1: name = at.first.substr(0, at.first.size() - 1); break;  // just before
          default: name = at.first + static_cast<char>('A' + rng() % 26); break;  // just after
        }
        const int32_t a = insert(b, name.c_str());
        model_.insert({upper(name), a});
      }
      auto it = model_.find(at);
      ASSERT_NE(it, model_.end());
      const bool more = dir == 1 ? std::next(it) != model_.end() : it != model_.begin();
      ASSERT_EQ(db_skip(b, c, dir), more ? 1 : 0) << "after " << at.first;
      if (!more) break;
      at = dir == 1 ? *std::next(it) : *std::prev(it);
      ++steps;
    }
    EXPECT_GT(steps, 80);
  }
}

// A walk that deletes and inserts as it goes. Removing the key under the
// cursor leaves it on the successor, so the next step forward lands there
// and the next step back on the predecessor: in both directions every step
// reaches the neighbour, in the model of the moment, of the key it left
// (the key it left may be gone by then). The last key of the index is
// never deleted under the cursor: removing the only key of the last leaf
// takes the position away.
TEST_F(CursorFollows, AWalkGoesOnAcrossItsOwnDeletes) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  fill(b, some_names(400, 19));
  db_cursor *c = db_opencursor(b);
  std::mt19937 rng(23);
  int16_t offending = 0;
  auto erase = [&](const name_key &k) {
    ASSERT_EQ(db_delete(b, PERSON, k.second, &offending), 1) << db_error(b);
    model_.erase(k);
  };
  for (int16_t dir : {1, -1}) {
    SCOPED_TRACE("dir " + std::to_string(dir));
    ASSERT_EQ(db_setcursor(b, PERSON, PX_NAME, dir, c), 1);
    ASSERT_EQ(db_skip(b, c, dir), 1);
    name_key at = dir == 1 ? *model_.begin() : *model_.rbegin();
    int steps = 0;
    for (;;) {
      auto it = model_.find(at);
      ASSERT_NE(it, model_.end());
      ASSERT_EQ(db_cursoraddr(b, c, nullptr), at.second);
      const uint32_t what = rng() % 10;
      if (what < 3 && at != *model_.rbegin()) {
        erase(at);  // the key under the cursor
      } else if (what < 6) {
        // Up to three keys ahead in the walk's direction.
        for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) {
          auto next = model_.find(at);
          if (dir == 1 ? std::next(next) == model_.end() : next == model_.begin()) break;
          erase(dir == 1 ? *std::next(next) : *std::prev(next));
        }
      } else if (what < 8) {
        // A key behind, anywhere.
        auto first = dir == 1 ? model_.begin() : std::next(model_.find(at));
        auto last = dir == 1 ? model_.find(at) : model_.end();
        const auto span = std::distance(first, last);
        if (span > 0) erase(*std::next(first, static_cast<long>(rng() % span)));
      } else if (what == 8) {
        const std::string name = at.first + static_cast<char>('A' + rng() % 26);
        const int32_t a = insert(b, name.c_str());
        model_.insert({upper(name), a});
      }
      // The neighbour of AT in the walk's direction, AT itself gone or not.
      auto next = dir == 1 ? model_.upper_bound(at) : model_.lower_bound(at);
      const bool more = dir == 1 ? next != model_.end() : next != model_.begin();
      ASSERT_EQ(db_skip(b, c, dir), more ? 1 : 0) << "after " << at.first;
      if (!more) break;
      at = dir == 1 ? *next : *std::prev(next);
      ++steps;
    }
    EXPECT_GT(steps, 40);
  }
  EXPECT_LT(model_.size(), 250u);
  EXPECT_EQ(cat_table(b, PERSON)->Recs, static_cast<int32_t>(model_.size()));
  EXPECT_EQ(base_check(b), "");
}

// The second handle's insert raises the change counter; the first handle's
// next reading call reloads the index descriptors and drops its cached
// pages, so its cursor sees the new key.
TEST_F(CursorShared, AReadingCallSeesAnotherHandlesInsert) {
  db_base *a = open(0x0101);
  db_base *b = open(0x0101);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const int32_t first = insert(a, "miller", 1970);
  db_cursor *c = db_opencursor(a);
  ASSERT_EQ(db_setcursor(a, PERSON, PX_YEAR, 1, c), 1);
  ASSERT_EQ(db_skip(a, c, 1), 1);
  EXPECT_EQ(db_cursoraddr(a, c, nullptr), first);

  const int32_t second = insert(b, "meyer", 1960);
  ASSERT_EQ(db_setcursor(a, PERSON, PX_YEAR, 1, c), 1);
  ASSERT_EQ(db_skip(a, c, 1), 1);
  EXPECT_EQ(db_cursoraddr(a, c, nullptr), second);
  EXPECT_EQ(db_skip(a, c, 1), 1);
  EXPECT_EQ(db_skip(a, c, 1), 0);
  person_row r = make_person("");
  r.Year = 1960;
  EXPECT_EQ(db_search(a, PERSON, PX_YEAR, 1, c, &r, 0), 1);
  EXPECT_EQ(db_cursoraddr(a, c, nullptr), second);
}

}  // namespace
