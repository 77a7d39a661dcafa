// The B-tree under injected I/O failures: a failed step leaves a tree that
// still passes bt_check and keeps every entry it had.
//
// Groups:
//   TreeFault - a merge whose page write fails keeps the absorbed page; a
//               split whose new page cannot be written or allocated leaves
//               the old leaf; a key whose leaf was written counts even
//               when its new root was not; a failed read leaves a cursor without a
//               position; a failed write-back in deferred mode stops the
//               operation before it changes anything.
#include "ind_fixture.h"

namespace {

struct faulty_tree {
  scratch_dir dir;
  db_indexfile *f = nullptr;
  bt_tree tree{DB_LONG, 0, 0};
  explicit faulty_tree(uint16_t open_flags = 0x02, int32_t cache_kb = 4) {
    f = new_index(dir.file("F.IND"), 0, open_flags, cache_kb, 4);
  }
  ~faulty_tree() { (void)ind_close(f); }
  void add(int32_t k) {
    err_clear();
    ASSERT_EQ(bt_insert(f, long_key(k).data(), 1024 + 8 * k, &tree), 1) << err_get();
  }
  void remove(int32_t k) {
    err_clear();
    ASSERT_EQ(bt_delete(f, long_key(k).data(), 1024 + 8 * k, &tree), 1) << err_get();
  }
  std::vector<int32_t> keys() {
    std::vector<int32_t> out;
    for (const walked &w : walk_tree(f, tree)) out.push_back(le32_geti(w.key.data()));
    return out;
  }
  int32_t leaf(int k) {
    uint8_t image[IND_PAGESIZE];
    EXPECT_EQ(ind_getpage(f, tree.Root, image, 0, IND_PAGESIZE), 1);
    return en_child(pg_entry(image, DB_LONG, k));
  }
};

TEST(TreeFault, MergeWhoseWriteFailsKeepsTheAbsorbedPage) {
  faulty_tree t;  // write-through: every page write reaches the file
  for (int k = 1; k <= 41; ++k) t.add(k);  // leaves [1..38] and [39..41]
  int32_t left = t.leaf(0), right = t.leaf(1);
  for (int k = 1; k <= 18; ++k) t.remove(k);
  int32_t used = t.f->header.used_pages;
  fault_plan plan;
  plan.op = file_op::write;
  plan.page = left;
  plan.countdown = 1;  // the leaf without the key is written; the merged page is not
  {
    fault_guard guard(&plan);
    err_clear();
    EXPECT_EQ(bt_delete(t.f, long_key(19).data(), 1024 + 8 * 19, &t.tree), 0);
    EXPECT_EQ(err_get(), DB_EPAGEWRITE);
  }
  EXPECT_EQ(plan.fired, 1);
  EXPECT_EQ(t.f->header.used_pages, used);  // the right leaf was not released
  EXPECT_EQ(t.leaf(1), right);
  EXPECT_EQ(t.tree.NumKeys, 22);            // the key itself is gone
  EXPECT_EQ(check_file(t.f, {t.tree}), "");
  std::vector<int32_t> keys = t.keys();
  ASSERT_EQ(keys.size(), 22u);
  EXPECT_EQ(keys.front(), 20);
  EXPECT_EQ(keys.back(), 41);
  t.remove(20);  // the merge happens now
  EXPECT_EQ(t.f->header.used_pages, used - 2);
  EXPECT_EQ(check_file(t.f, {t.tree}), "");
}

TEST(TreeFault, SplitWhoseNewPageCannotBeWrittenLeavesTheLeaf) {
  faulty_tree t;
  for (int k = 1; k <= 40; ++k) t.add(2 * k);  // one full leaf, page 1
  db_cursor *c = bt_opencursor(t.f);
  ASSERT_EQ(bt_search(t.f, 1, c, long_key(60).data(), 0, &t.tree, 0), 1);
  const int16_t pos = c->pos;
  int32_t used = t.f->header.used_pages;
  fault_plan plan;
  plan.op = file_op::write;
  plan.page = 2;       // the new right half
  plan.countdown = 1;  // after its zero page of the 16-page extension
  {
    fault_guard guard(&plan);
    err_clear();
    EXPECT_EQ(bt_insert(t.f, long_key(7).data(), 9000, &t.tree), 0);
    EXPECT_EQ(err_get(), DB_EPAGEWRITE);
  }
  EXPECT_EQ(plan.fired, 1);
  EXPECT_EQ(t.tree.Root, 1);
  EXPECT_EQ(t.tree.NumKeys, 40);
  EXPECT_EQ(t.f->header.used_pages, used);  // the new page went back
  EXPECT_EQ(c->page, 1);
  EXPECT_EQ(c->pos, pos);
  EXPECT_EQ(check_file(t.f, {t.tree}), "");
  EXPECT_EQ(t.keys().size(), 40u);
  t.add(7);
  EXPECT_EQ(bt_cursoraddr(c, nullptr), 1024 + 8 * 60);
  EXPECT_EQ(check_file(t.f, {t.tree}), "");
}

// Regression: an insert whose leaf was written but whose new root could
// not be, left the key in the tree without counting it in NumKeys.
TEST(TreeFault, KeyWrittenBelowAFailedRootIsCounted) {
  faulty_tree t;
  for (int k = 1; k <= 40; ++k) t.add(2 * k);  // one full leaf, page 1
  fault_plan plan;
  plan.op = file_op::write;
  plan.page = 3;       // the new root, after the split wrote pages 2 and 1
  plan.countdown = 1;  // after its zero page of the 16-page extension
  {
    fault_guard guard(&plan);
    err_clear();
    EXPECT_EQ(bt_insert(t.f, long_key(7).data(), 9000, &t.tree), 0);
    EXPECT_EQ(err_get(), DB_EPAGEWRITE);
  }
  EXPECT_EQ(plan.fired, 1);
  EXPECT_EQ(t.tree.Root, 1);
  EXPECT_EQ(t.keys().size(), 41u) << "both halves stay linked on the leaf level";
  EXPECT_EQ(t.tree.NumKeys, 41);
}

TEST(TreeFault, SplitWithoutANewPageLeavesTheLeaf) {
  faulty_tree t(0, 16);
  for (int k = 1; k <= 40; ++k) t.add(k);
  // Page 2 lies past the file: allocation appends 16 pages and fails on one.
  fault_plan plan;
  plan.op = file_op::write;
  plan.page = 9;
  {
    fault_guard guard(&plan);
    err_clear();
    EXPECT_EQ(bt_insert(t.f, long_key(41).data(), 1024 + 8 * 41, &t.tree), 0);
    EXPECT_EQ(err_get(), DB_EPAGEWRITE);
  }
  EXPECT_EQ(t.tree.NumKeys, 40);
  EXPECT_EQ(t.f->header.free_page, 2);
  EXPECT_EQ(check_file(t.f, {t.tree}), "");
  t.add(41);
  EXPECT_EQ(check_file(t.f, {t.tree}), "");
}

TEST(TreeFault, FailedReadLeavesTheCursorWithoutPosition) {
  faulty_tree t(0, 0);  // no cache: every read reaches the file
  for (int k = 1; k <= 100; ++k) t.add(k);
  db_cursor c{};
  fault_plan plan;
  plan.op = file_op::read;
  plan.countdown = 1;  // the root is read, the leaf is not
  {
    fault_guard guard(&plan);
    err_clear();
    EXPECT_EQ(bt_search(t.f, 1, &c, long_key(50).data(), 0, &t.tree, 0), 0);
    EXPECT_EQ(err_get(), DB_EPAGEREAD);
  }
  EXPECT_EQ(c.page, 0);
  EXPECT_EQ(bt_skip(&c, 1), 0);
  EXPECT_EQ(bt_search(t.f, 1, &c, long_key(50).data(), 0, &t.tree, 0), 1);
}

TEST(TreeFault, FailedWriteBackStopsADeleteBeforeItChangesAnything) {
  faulty_tree t(0, 2);  // deferred, four slots: loads evict dirty slots
  for (int k = 1; k <= 200; ++k) t.add(k);
  ASSERT_EQ(ind_flush(t.f), 1);
  t.remove(150);  // its leaf's slot is dirty
  // Use three other pages, so that the dirty slot is the oldest of the four.
  db_cursor c{};
  ASSERT_EQ(bt_search(t.f, 1, &c, long_key(100).data(), 0, &t.tree, 0), 1);
  uint8_t header[IND_HEADERSIZE];
  ASSERT_EQ(ind_getpage(t.f, 0, header, 0, IND_HEADERSIZE), 1);
  fault_plan plan;
  plan.op = file_op::write;
  {
    fault_guard guard(&plan);
    err_clear();
    EXPECT_EQ(bt_delete(t.f, long_key(3).data(), 1024 + 8 * 3, &t.tree), 0);
    EXPECT_EQ(err_get(), DB_EPAGEWRITE);
  }
  EXPECT_EQ(t.tree.NumKeys, 199);
  EXPECT_EQ(check_file(t.f, {t.tree}), "");
  EXPECT_EQ(t.keys().size(), 199u);
  t.remove(3);
  EXPECT_EQ(check_file(t.f, {t.tree}), "");
}

}  // namespace
