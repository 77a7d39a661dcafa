// A program that dies in the middle of a change leaves the page writes it
// had made, in their order, and nothing after them. These tests let the
// file take only the first n writes of an insert that splits a leaf, its
// parent and the root, or of a delete that merges two leaves
// (write-through, as a shared opening writes), then open the file again as
// another program would, with the tree descriptor as it was before the
// change, and check:
//   - every key is found, by key and by key and address;
//   - walks forward and backward see every key once, in order;
//   - the tree goes on working: inserts and deletes keep every key
//     findable and the walks whole.
// bt_check is not asked: a page the parent has no separator for is a
// damaged tree, which a reorganisation rebuilds; until then it must work.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <set>

#include "ind_fixture.h"

namespace {

struct cut_case {
  const char *name;
  uint16_t type;
  bool merge;  // cut a delete that merges two leaves, else an insert that splits
};

keybuf make_key(uint16_t type, int32_t v) {
  if (type == DB_LONG) return long_key(v);
  char text[40];
  std::snprintf(text, sizeof text, "key-%06d", v);  // zero-padded: text order is number order
  return text_key(text);
}
int32_t address_of(int32_t v) { return 1024 + 8 * v; }

class cut_change : public testing::TestWithParam<cut_case> {
 protected:
  uint16_t type() const { return GetParam().type; }
  std::string path() const { return dir_.file("F.IND"); }
  std::string snapshot() const { return dir_.file("SOUND.IND"); }

  db_indexfile *open() {
    db_indexfile *f = ind_open(path().c_str(), 0x02, 64, 4);
    EXPECT_NE(f, nullptr);
    if (f != nullptr) f->read_by_others = read_by_others_;
    return f;
  }

  // Keys 2, 4, ... ascending: the split rule for ascending runs leaves
  // every page full, so an insert in the middle splits a leaf, its parent
  // and the root at once.
  void build_sound_file() {
    db_indexfile *f = new_index(path(), 0, 0x02, 64, 4);
    ASSERT_NE(f, nullptr);
    tree_ = bt_tree{type(), 0, 0};
    for (int32_t v = 2; v <= 3200; v += 2) {
      ASSERT_EQ(bt_insert(f, make_key(type(), v).data(), address_of(v), &tree_), 1);
      model_.insert(v);
    }
    ASSERT_EQ(check_file(f, {tree_}), "");
    ASSERT_EQ(ind_close(f), 1);
    std::filesystem::copy_file(path(), snapshot());
  }

  // The addresses a walk in direction DIR meets, at most LIMIT of them (a
  // walk round a circle of links must end too).
  std::vector<int32_t> walk(db_indexfile *f, const bt_tree &tree, int16_t dir, size_t limit) {
    std::vector<int32_t> out;
    db_cursor c{};
    if (!bt_setcursor(f, dir, &tree, &c)) return out;
    while (out.size() < limit && bt_skip(&c, dir)) out.push_back(bt_cursoraddr(&c, nullptr));
    return out;
  }

  static std::string first_difference(const std::vector<int32_t> &got, const std::vector<int32_t> &want) {
    for (size_t i = 0; i < got.size() || i < want.size(); ++i) {
      if (i < got.size() && i < want.size() && got[i] == want[i]) continue;
      return "at " + std::to_string(i) + " of " + std::to_string(want.size()) + ": " +
             (i < got.size() ? std::to_string(got[i]) : "end") + " instead of " +
             (i < want.size() ? std::to_string(want[i]) : "end");
    }
    return "";
  }

  // Every key of MODEL is found, and the walks both ways see exactly MODEL.
  void expect_whole(db_indexfile *f, const bt_tree &tree, const std::set<int32_t> &model) {
    std::vector<int32_t> expected;
    for (int32_t v : model) expected.push_back(address_of(v));
    EXPECT_EQ(first_difference(walk(f, tree, 1, model.size() + 10), expected), "") << "forward walk";
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(first_difference(walk(f, tree, -1, model.size() + 10), expected), "") << "backward walk";
    for (int32_t v : model) {
      db_cursor own{};
      const keybuf key = make_key(type(), v);
      EXPECT_EQ(bt_search(f, 1, &own, key.data(), address_of(v), &tree, 0), 1) << v;
      EXPECT_EQ(bt_cursoraddr(&own, nullptr), address_of(v)) << v;
      EXPECT_EQ(bt_search(f, -1, &own, key.data(), 0, &tree, 0), 1) << v;
    }
  }

  scratch_dir dir_;
  bt_tree tree_{DB_LONG, 0, 0};
  std::set<int32_t> model_;
  bool read_by_others_ = false;

  // Makes the change of key V: an insert, or for merges a delete. 1 done.
  int change(db_indexfile *f, int32_t v, bt_tree *tree) {
    const keybuf key = make_key(type(), v);
    return GetParam().merge ? bt_delete(f, key.data(), address_of(v), tree)
                            : bt_insert(f, key.data(), address_of(v), tree);
  }

  // Changes the sound file key by key from FROM on (odd keys inserted, or
  // even keys deleted) until a change does what the case cuts: an insert
  // that splits more than its leaf (more than five writes) or a delete that
  // releases a page. That key, not changed (the snapshot holds the file
  // before it), or 0 when none does within the range.
  int32_t change_until_cut_worth(int32_t from) {
    db_indexfile *f = open();
    if (f == nullptr) return 0;
    const bool merge = GetParam().merge;
    int32_t found = 0;
    for (int32_t v = merge ? from + 1 : from; v < from + 3000 && found == 0; v += 2) {
      if (merge && model_.count(v) == 0) continue;
      std::filesystem::copy_file(path(), snapshot(), std::filesystem::copy_options::overwrite_existing);
      const bt_tree before = tree_;
      const int32_t used = f->header.used_pages;
      fault_plan plan = counting_plan();
      {
        fault_guard guard(&plan);
        EXPECT_EQ(change(f, v, &tree_), 1);
      }
      if (merge ? f->header.used_pages < used : plan.writes > 5) {
        found = v;
        tree_ = before;
      } else if (merge) {
        model_.erase(v);
      } else {
        model_.insert(v);
      }
    }
    (void)ind_close(f);  // writes only the header, which write-through keeps current
    return found;
  }

  // The snapshot's file with the change of key V cut off after its N-th
  // write (the program is gone: no later write reaches the file), opened
  // again as another program would open it. *TREE becomes the descriptor as
  // stored (the changed one only when the change was whole), *MODEL model_
  // with V as its leaf was written, *CUT whether writes were stopped.
  db_indexfile *cut_after(int32_t v, int32_t n, bt_tree *tree, std::set<int32_t> *model,
                          bool *cut) {
    std::filesystem::copy_file(snapshot(), path(), std::filesystem::copy_options::overwrite_existing);
    db_indexfile *f = open();
    if (f == nullptr) return nullptr;
    *tree = tree_;
    fault_plan plan;
    plan.op = file_op::write;
    plan.countdown = n;
    plan.shots = INT_MAX;
    {
      fault_guard guard(&plan);
      (void)change(f, v, tree);
      (void)ind_close(f);
    }
    *cut = plan.fired > 0;
    if (*cut) *tree = tree_;  // the descriptor is written after the tree
    f = open();
    if (f == nullptr) return nullptr;
    *model = model_;
    db_cursor probe{};
    if (bt_search(f, 1, &probe, make_key(type(), v).data(), address_of(v), tree, 0) == 1)
      model->insert(v);
    else
      model->erase(v);
    return f;
  }

  // The change of V made whole on the snapshot's file, which the next
  // round starts from.
  void make_whole(int32_t v) {
    std::filesystem::copy_file(snapshot(), path(), std::filesystem::copy_options::overwrite_existing);
    db_indexfile *f = open();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(change(f, v, &tree_), 1);
    if (GetParam().merge) model_.erase(v);
    else model_.insert(v);
    ASSERT_EQ(ind_close(f), 1);
  }
};

TEST_P(cut_change, EveryPrefixOfTheWritesLeavesEveryKeyFound) {
  build_sound_file();
  const bool merge = GetParam().merge;
  int cut_cases = 0;
  // Changes at the front, in the middle and at the end of the level.
  for (int32_t region : {1, 1601, 3001}) {
    const int32_t changed = change_until_cut_worth(region);
    ASSERT_NE(changed, 0) << "no change from " << region << " is worth cutting";
    for (int32_t n = 0;; ++n) {
      SCOPED_TRACE("key " + std::to_string(changed) + " after " + std::to_string(n) + " writes");
      bt_tree tree;
      std::set<int32_t> model;
      bool cut = false;
      db_indexfile *f = cut_after(changed, n, &tree, &model, &cut);
      ASSERT_NE(f, nullptr);
      cut_cases += cut;
      {
        SCOPED_TRACE("after the cut");
        expect_whole(f, tree, model);
      }

      // The other programs go on: inserts and deletes around the cut.
      std::mt19937 rng(static_cast<uint32_t>(changed * 100 + n));
      for (int op = 0; op < 300; ++op) {
        const int32_t v = std::uniform_int_distribution<int32_t>(region, region + 200)(rng);
        const keybuf key = make_key(type(), v);
        if (model.count(v) != 0) {
          ASSERT_EQ(bt_delete(f, key.data(), address_of(v), &tree), 1) << "delete " << v;
          model.erase(v);
        } else {
          ASSERT_EQ(bt_insert(f, key.data(), address_of(v), &tree), 1) << "insert " << v;
          model.insert(v);
        }
      }
      {
        SCOPED_TRACE("after the changes");
        expect_whole(f, tree, model);
      }
      // Emptying the region merges its leaves, and refilling splits them.
      std::vector<int32_t> region_keys;
      for (int32_t v : model)
        if (v >= region - 200 && v <= region + 600) region_keys.push_back(v);
      std::shuffle(region_keys.begin(), region_keys.end(), rng);
      for (int32_t v : region_keys) {
        ASSERT_EQ(bt_delete(f, make_key(type(), v).data(), address_of(v), &tree), 1) << "delete " << v;
        model.erase(v);
      }
      {
        SCOPED_TRACE("after emptying the region");
        expect_whole(f, tree, model);
      }
      for (int32_t v : region_keys) {
        ASSERT_EQ(bt_insert(f, make_key(type(), v).data(), address_of(v), &tree), 1) << "insert " << v;
        model.insert(v);
      }
      {
        SCOPED_TRACE("after refilling it");
        expect_whole(f, tree, model);
      }
      EXPECT_EQ(ind_close(f), 1);
      if (HasFailure() || !cut) break;
    }
    make_whole(changed);  // the next region starts from the file with it
    ASSERT_FALSE(HasFailure());
  }
  // Three splits of two levels take six writes or more each; three merges
  // three or more.
  EXPECT_GE(cut_cases, merge ? 9 : 18);
}

// In a file other programs read, no delete may leave an entry on two
// pages or on none, whatever its rebalance does: every delete of a run of
// keys through full leaves (which fall underfull, where a borrow would
// refill them, and empty) is cut after each of its writes.
class cut_delete_run : public cut_change {};

TEST_P(cut_delete_run, EveryDeleteLeavesEveryKeyFoundOnceInAFileOthersRead) {
  build_sound_file();
  read_by_others_ = true;
  int cut_cases = 0;
  for (int32_t v = 1602; v <= 1800; v += 2) {
    std::filesystem::copy_file(path(), snapshot(), std::filesystem::copy_options::overwrite_existing);
    for (int32_t n = 0;; ++n) {
      SCOPED_TRACE("key " + std::to_string(v) + " after " + std::to_string(n) + " writes");
      bt_tree tree;
      std::set<int32_t> model;
      bool cut = false;
      db_indexfile *f = cut_after(v, n, &tree, &model, &cut);
      ASSERT_NE(f, nullptr);
      cut_cases += cut;
      expect_whole(f, tree, model);
      EXPECT_EQ(ind_close(f), 1);
      if (HasFailure() || !cut) break;
    }
    ASSERT_FALSE(HasFailure());
    make_whole(v);
    ASSERT_FALSE(HasFailure());
  }
  EXPECT_GE(cut_cases, 60);  // every delete writes its leaf at least
  // Done whole, the deletes leave a sound tree: the leaves that waited
  // instead of borrowing merged once empty.
  db_indexfile *f = open();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(check_file(f, {tree_}), "");
  EXPECT_EQ(ind_close(f), 1);
}

INSTANTIATE_TEST_SUITE_P(Types, cut_change,
                         testing::Values(cut_case{"LongSplit", DB_LONG, false},
                                         cut_case{"TextSplit", DB_TEXT, false},
                                         cut_case{"LongMerge", DB_LONG, true},
                                         cut_case{"TextMerge", DB_TEXT, true}),
                         [](const testing::TestParamInfo<cut_case> &info) {
                           return std::string(info.param.name);
                         });
INSTANTIATE_TEST_SUITE_P(Types, cut_delete_run,
                         testing::Values(cut_case{"Long", DB_LONG, true},
                                         cut_case{"Text", DB_TEXT, true}),
                         [](const testing::TestParamInfo<cut_case> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// A delete that empties the root drops it for its only child. Another
// program may go on from the descriptor that still names the old root
// (its writer died before storing the new one): the old root must not be
// handed out again meanwhile, or that program's tree would run through a
// page with other contents.
TEST(CutRootDrop, ADroppedRootIsNotHandedOutBeforeTheNewRootIsStored) {
  scratch_dir dir;
  const std::string path = dir.file("F.IND");
  db_indexfile *f = new_index(path, 0, 0x02, 64, 4);
  ASSERT_NE(f, nullptr);
  f->read_by_others = true;
  bt_tree tree{DB_LONG, 0, 0};
  for (int32_t v = 1; v <= 60; ++v)  // a root over two leaves
    ASSERT_EQ(bt_insert(f, long_key(v).data(), address_of(v), &tree), 1);
  const bt_tree before = tree;
  int32_t v = 60;
  while (tree.Root == before.Root && v > 0) {
    ASSERT_EQ(bt_delete(f, long_key(v).data(), address_of(v), &tree), 1);
    --v;
  }
  ASSERT_NE(tree.Root, before.Root) << "the root never went";
  EXPECT_EQ(check_file(f, {tree}), "");  // the retired root is accounted for
  // The program dies before it stores the new root: nothing more reaches
  // the file.
  fault_plan plan;
  plan.op = file_op::write;
  plan.shots = INT_MAX;
  {
    fault_guard guard(&plan);
    (void)ind_close(f);
  }
  // Another program, from the descriptor as stored.
  f = ind_open(path.c_str(), 0x02, 64, 4);
  ASSERT_NE(f, nullptr);
  f->read_by_others = true;
  bt_tree stored = before;
  stored.NumKeys = v;
  for (int32_t w = 100; w < 400; ++w)  // allocates pages
    ASSERT_EQ(bt_insert(f, long_key(w).data(), address_of(w), &stored), 1);
  std::vector<int32_t> keys;
  for (const walked &w : walk_tree(f, stored)) keys.push_back(le32_geti(w.key.data()));
  std::vector<int32_t> expected;
  for (int32_t w = 1; w <= v; ++w) expected.push_back(w);
  for (int32_t w = 100; w < 400; ++w) expected.push_back(w);
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(ind_close(f), 1);
}

}  // namespace
