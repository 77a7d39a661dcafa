// Tests of indexes over two WORD columns, whose key is one LONG: the type
// under which their keys are compared, also when the index's row names
// another key type (a stored row may), and such keys in a real B-tree.
//
// Groups:
//  - word_pair_keytype: which indexes have the word-pair shape and the key
//    type their tree triple carries.
//  - word_pair_tree: keys of a unique word-pair index in an index file,
//    under each key type a row may name.
//  - word_pair_insert: inserts into a stored base through such an index.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalog/test_catalog.h"
#include "indexfile/indexfile.h"
#include "records/file_base_fixture.h"
#include "records/records.h"
#include "support/scratch_dir.h"
#include "types/types.h"

namespace {

TEST(word_pair_keytype, two_word_columns_are_compared_as_long) {
  user_table t("Paar");
  int16_t a = t.column("A", DB_WORD, 2);
  int16_t b = t.column("B", DB_WORD, 2);
  int16_t l = t.column("L", DB_LONG, 4);
  int16_t s = t.column("S", DB_TEXT, 10);
  int16_t cut = t.column("Cut", DB_WORD, 2);  // the row will end inside it
  struct {
    int16_t row_type;
    std::vector<std::pair<int16_t, int16_t>> columns;
    uint16_t key_type;  // of the tree triple
  } cases[] = {
      {DB_LONG, {{a, 0}, {b, 0}}, DB_LONG},
      {DB_TEXT, {{a, 0}, {b, 0}}, DB_LONG},
      {DB_WORD, {{b, 0}, {a, 0}}, DB_LONG},
      {DB_FLOAT, {{a, 0}, {a, 0}}, DB_LONG},
      {DB_TEXT, {{a, 0}, {l, 0}}, DB_TEXT},  // not two WORDs
      {DB_TEXT, {{a, 0}, {s, 4}}, DB_TEXT},
      {DB_TEXT, {{a, 0}, {b, 0}, {a, 0}}, DB_TEXT},  // three entries
      {DB_WORD, {{a, 0}}, DB_WORD},                  // one
      {DB_TEXT, {{a, 0}, {99, 0}}, DB_TEXT},         // 99 is no column
      {DB_TEXT, {{a, 0}, {cut, 0}}, DB_TEXT},        // no room for the value
  };
  std::vector<int16_t> numbers;
  for (const auto &c : cases) numbers.push_back(t.index(c.row_type, c.columns));
  memory_base base({&t});
  cat_table(base, 20)->Size -= 1;  // Cut keeps one of its two bytes
  for (size_t n = 0; n < std::size(cases); ++n) {
    const auto &c = cases[n];
    SCOPED_TRACE(n);
    EXPECT_EQ(cat_keytype(base, 20, numbers[n]), c.key_type);
    EXPECT_EQ(cat_tree(base, 20, numbers[n]).Type, c.key_type);
    indexinfo info{};  // the row keeps its stored type
    EXPECT_EQ(db_indexinfo(base, 20, numbers[n], &info), numbers[n]);
    EXPECT_EQ(info.type, c.row_type);
  }
  // The built-in word-pair indexes name LONG themselves.
  EXPECT_EQ(cat_keytype(base, SYS_COLUMN, 1), DB_LONG);
  EXPECT_EQ(cat_keytype(base, SYS_TABLE, 1), DB_WORD);
  EXPECT_EQ(cat_keytype(base, SYS_CALC, 1), DB_TEXT);
}

// A unique index over (A, B) whose row names TEXT used to compare its LONG
// keys as texts: (1,0) and (2,0) are both the empty text (their low bytes
// are 0), so the second record found the first one's key and was refused.
class word_pair_tree : public ::testing::TestWithParam<int16_t> {
 protected:
  word_pair_tree() : table_("Paar") {
    a_ = table_.column("A", DB_WORD, 2);
    b_ = table_.column("B", DB_WORD, 2);
    pair_ = table_.index(GetParam(), {{a_, 0}, {b_, 0}}, DB_INX_UNIQUE);
  }
  void SetUp() override {
    base_ = std::make_unique<memory_base>(std::initializer_list<const user_table *>{&table_});
    db_indexfile *f = ind_create(dir_.file("PAAR.IND").c_str(), 0, 1);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ind_close(f), 1);
    file_ = ind_open(dir_.file("PAAR.IND").c_str(), 0, 16, 4);
    ASSERT_NE(file_, nullptr);
  }
  void TearDown() override {
    if (file_) {
      EXPECT_EQ(ind_close(file_), 1);
    }
  }
  std::vector<uint8_t> key_of(int16_t a, int16_t b) {
    std::vector<uint8_t> rec = record_of(*base_, 20);
    EXPECT_EQ(db_putfield(*base_, 20, a_, rec.data(), &a), 1);
    EXPECT_EQ(db_putfield(*base_, 20, b_, rec.data(), &b), 1);
    std::vector<uint8_t> key(DB_KEYBUFSIZE);
    EXPECT_EQ(db_makekey(*base_, 20, pair_, rec.data(), key.data()), 1);
    return key;
  }

  user_table table_;
  int16_t a_, b_, pair_;
  std::unique_ptr<memory_base> base_;
  scratch_dir dir_;
  db_indexfile *file_ = nullptr;
};

TEST_P(word_pair_tree, distinct_pairs_are_distinct_keys_in_order) {
  const std::vector<std::pair<int16_t, int16_t>> pairs = {
      {1, 0}, {2, 0}, {0, 1}, {-1, 5}, {0, 0}, {2, 1}, {1, 256}, {-300, 0}, {1, 1}};
  for (size_t n = 0; n < pairs.size(); ++n) {
    auto [a, b] = pairs[n];
    SCOPED_TRACE(std::to_string(a) + "," + std::to_string(b));
    std::vector<uint8_t> key = key_of(a, b);
    bt_tree tree = cat_tree(*base_, 20, pair_);
    db_cursor c{};
    // The unique check: no record holds this pair yet.
    EXPECT_EQ(bt_search(file_, 1, &c, key.data(), 0, &tree, 0), 0);
    ASSERT_EQ(bt_insert(file_, key.data(), 1024 + 32 * static_cast<int32_t>(n), &tree), 1);
    cat_settree(*base_, 20, pair_, tree);
    EXPECT_EQ(bt_search(file_, 1, &c, key.data(), 0, &tree, 0), 1);
    EXPECT_EQ(bt_cursoraddr(&c, nullptr), 1024 + 32 * static_cast<int32_t>(n));
  }
  // A walk gives the pairs by the first column, then the second.
  std::vector<std::pair<int16_t, int16_t>> sorted = pairs;
  std::sort(sorted.begin(), sorted.end());
  bt_tree tree = cat_tree(*base_, 20, pair_);
  EXPECT_EQ(tree.NumKeys, static_cast<int32_t>(pairs.size()));
  db_cursor c{};
  ASSERT_EQ(bt_setcursor(file_, 1, &tree, &c), 1);
  for (auto [a, b] : sorted) {
    ASSERT_EQ(bt_skip(&c, 1), 1);
    uint8_t key[DB_KEYBUFSIZE] = {};
    bt_cursoraddr(&c, key);
    EXPECT_EQ(le32_geti(key),
              static_cast<int32_t>((static_cast<uint32_t>(a) << 16) | static_cast<uint16_t>(b)));
  }
  EXPECT_EQ(bt_skip(&c, 1), 0);
}

INSTANTIATE_TEST_SUITE_P(row_types, word_pair_tree,
                         ::testing::Values(DB_LONG, DB_TEXT, DB_WORD, DB_FLOAT),
                         [](const auto &info) { return "type" + std::to_string(info.param); });

// The fault as an application met it: a unique index over two WORD
// columns whose row names TEXT refused the second of two distinct records.
TEST(word_pair_insert, unique_index_admits_distinct_pairs_and_refuses_equal_ones) {
  user_table t("PAARE");
  int16_t a = t.column("A", DB_WORD, 2);
  int16_t b = t.column("B", DB_WORD, 2);
  int16_t pair = t.index(DB_TEXT, {{a, 0}, {b, 0}}, DB_INX_UNIQUE);
  file_base base({&t});
  auto record = [&](int16_t x, int16_t y) {
    std::vector<uint8_t> rec = record_of(base, 20);
    EXPECT_EQ(db_initrec(base, 20, rec.data()), 1);
    EXPECT_EQ(db_putfield(base, 20, a, rec.data(), &x), 1);
    EXPECT_EQ(db_putfield(base, 20, b, rec.data(), &y), 1);
    return rec;
  };
  for (auto [x, y] : {std::pair<int16_t, int16_t>{1, 0}, {2, 0}, {0, 1}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    std::vector<uint8_t> rec = record(x, y);
    int16_t offending = -1;
    err_clear();
    EXPECT_EQ(rec_insertcore(base, 20, rec.data(), &offending), 1) << err_get();
  }
  std::vector<uint8_t> again = record(2, 0);
  int16_t offending = -1;
  err_clear();
  EXPECT_EQ(rec_insertcore(base, 20, again.data(), &offending), 0);
  EXPECT_EQ(err_get(), DB_EUNIQUE);
  EXPECT_EQ(offending, pair);

  base.reopen(0);
  bt_tree tree = cat_tree(base, 20, pair);
  ASSERT_EQ(tree.NumKeys, 3);
  std::vector<int32_t> keys;
  db_cursor c{};
  ASSERT_EQ(bt_setcursor(base->indexfile, 1, &tree, &c), 1);
  while (bt_skip(&c, 1)) {
    uint8_t key[DB_KEYBUFSIZE] = {};
    bt_cursoraddr(&c, key);
    keys.push_back(le32_geti(key));
  }
  EXPECT_EQ(keys, (std::vector<int32_t>{1, 65536, 2 * 65536}));
}

}  // namespace
