// A randomized workload mirrored into a model: inserts into ITEM (unique
// Name, required Note) and LINE (whose Item must name an ITEM by insert
// rule), flushes, index rebuilds with db_deltree and db_addkeys, closes and
// reopens. Run on one exclusive handle and on two shared handles taking
// turns, so that every call of one follows a change by the other. Each
// outcome is compared with the model's, and the base is checked whole
// (support/base_check.h) along the way and after a final reopen.
#include <map>
#include <random>
#include <string>

#include "engine/base_fixture.h"

namespace bases_test {
namespace {

constexpr int16_t LINE = 21;
constexpr int16_t LX_ITEM = 1;

struct __attribute__((packed)) line_row {
  int32_t Address;
  char Item[34];
  int32_t Amount;
};

struct workload_mode {
  const char *name;
  uint16_t flags;
  int handles;
};

class random_workload : public base_test, public testing::WithParamInterface<workload_mode> {
 protected:
  void SetUp() override {
    file_setlocktiming(0, 0, 1);
    db_base *b = create();
    ASSERT_NE(b, nullptr);
    table_def item = item_table();
    item.relations(0, 1);
    table_def line(LINE, "LINE");
    line.column("Item", DB_TEXT, 34);
    line.column("Amount", DB_LONG, 4);
    line.index(DB_TEXT, {{1, 33}});
    line.relations(1, 0);
    ASSERT_EQ(item.define(b), 1);
    ASSERT_EQ(line.define(b), 1);
    ASSERT_EQ(define_relation(b, ITEM, IX_NAME, LINE, LX_ITEM, 1), 1);
    close(b);
  }
  void TearDown() override {
    base_test::TearDown();
    file_setlocktiming(10, 1000, 100);
  }

  // Checked inside a bracket, so that a shared handle is up to date.
  static std::string checked(db_base *b) {
    if (db_lockbase(b, 0) != 1) return "bracket: " + std::to_string(db_error(b));
    std::string why = base_check(b);
    EXPECT_EQ(db_unlockbase(b), 1);
    return why;
  }
};

std::string key_form(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST_P(random_workload, MatchesTheModel) {
  const workload_mode mode = GetParam();
  const uint32_t seed = 20240611;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };

  std::vector<db_base *> h;
  for (int k = 0; k < mode.handles; ++k) h.push_back(open(mode.flags));
  for (db_base *b : h) ASSERT_NE(b, nullptr);

  std::map<std::string, std::vector<item_row>> items;  // key form -> the live row
  int32_t lines = 0;
  // Long names: the Name tree grows several levels.
  auto random_name = [&] {
    std::string s = "item" + std::to_string(pick(300));
    s.resize(20 + static_cast<size_t>(s.size() % 7), static_cast<char>('a' + s.size() % 26));
    if (pick(2)) s = key_form(s);
    return s;
  };

  for (int step = 0; step < 700; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    db_base *b = h[static_cast<size_t>(pick(mode.handles))];
    const int what = pick(100);
    if (what < 55) {
      const std::string name = random_name();
      const bool no_note = pick(20) == 0;
      item_row r = make_item(name.c_str(), static_cast<int16_t>(pick(7)), no_note ? "" : "note");
      if (pick(4) == 0) db_setnull(DB_LONG, &r.Qty);
      int16_t offending = -1;
      const int16_t result = db_insert(b, ITEM, &r, &offending);
      const bool taken = items.count(key_form(name)) != 0;
      if (taken) {
        ASSERT_EQ(result, 0);
        ASSERT_EQ(db_error(b), DB_EUNIQUE);
        ASSERT_EQ(offending, IX_NAME);
      } else if (no_note) {
        ASSERT_EQ(result, 0);
        ASSERT_EQ(db_error(b), DB_EREQUIRED);
        ASSERT_EQ(offending, I_NOTE);
      } else {
        ASSERT_EQ(result, 1) << db_error(b);
        items[key_form(name)] = {r};
      }
    } else if (what < 85) {
      line_row r{};
      const std::string name = random_name();
      std::strncpy(r.Item, name.c_str(), sizeof r.Item - 1);
      r.Amount = pick(1000);
      int16_t offending = -1;
      const int16_t result = db_insert(b, LINE, &r, &offending);
      if (items.count(key_form(name)) != 0) {
        ASSERT_EQ(result, 1) << db_error(b);
        ++lines;
      } else {
        ASSERT_EQ(result, 0);
        ASSERT_EQ(db_error(b), DB_EINSRULE);
        ASSERT_EQ(offending, LX_ITEM);
      }
    } else if (what < 92) {
      ASSERT_EQ(db_flush(b), 1) << db_error(b);
    } else if (what < 95) {
      // The Grp index rebuilt from the records, inside one bracket.
      ASSERT_EQ(db_lockbase(b, 1), 1);
      ASSERT_EQ(db_deltree(b, ITEM, IX_GRP), 1) << db_error(b);
      cat_index(b, ITEM, IX_GRP)->Flags |= DB_INX_BUILD;
      for (const auto &[key, rows] : items) ASSERT_EQ(db_addkeys(b, ITEM, &rows[0]), 1);
      cat_index(b, ITEM, IX_GRP)->Flags &= static_cast<uint16_t>(~DB_INX_BUILD);
      // A shared index file stored the descriptor with each key, build flag
      // and all; the row is written once more without it.
      if (b->indexfile->open_flags & IND_OPEN_WRITETHROUGH) {
        ASSERT_EQ(rec_writeback(b, SYS_INDEX, cat_index(b, ITEM, IX_GRP)), 1);
      }
      ASSERT_EQ(db_unlockbase(b), 1);
    } else if (what < 98) {
      for (db_base *&o : h) {
        if (o != b) continue;
        close(o);
        o = open(mode.flags);
        ASSERT_NE(o, nullptr);
      }
    } else {
      ASSERT_EQ(checked(b), "");
    }
  }

  db_base *last = h[0];
  baseinfo info{};
  ASSERT_EQ(db_baseinfo(last, &info), 1);
  EXPECT_EQ(recs(last, ITEM), static_cast<int32_t>(items.size()));
  EXPECT_EQ(recs(last, LINE), lines);
  for (db_base *b : h) close(b);

  db_base *b = open();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(db_error(b), 0);
  EXPECT_EQ(recs(b, ITEM), static_cast<int32_t>(items.size()));
  EXPECT_EQ(recs(b, LINE), lines);
  EXPECT_EQ(cat_index(b, LINE, LX_ITEM)->NumKeys, lines);
  for (const auto &[key, rows] : items) {
    item_row back{};
    ASSERT_EQ(rec_read(b, ITEM, &back, nullptr, rows[0].Address, 0, nullptr), 1);
    EXPECT_EQ(key_form(back.Name), key);
    EXPECT_EQ(back.Qty, rows[0].Qty);
  }
  EXPECT_EQ(base_check(b), "");
}

INSTANTIATE_TEST_SUITE_P(modes, random_workload,
                         testing::Values(workload_mode{"exclusive", 0, 1},
                                         workload_mode{"shared", DB_OPEN_SHARED |
                                                                     DB_OPEN_INDEXSHARED, 2}),
                         [](const testing::TestParamInfo<workload_mode> &p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace bases_test
