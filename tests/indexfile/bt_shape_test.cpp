// The shapes the B-tree gives the index file, and its search, cursor and
// delete rules on small hand-built trees.
//
// Groups:
//   Insert - the first key, order of equal keys, the split shapes of
//            ascending and descending LONG runs, of TEXT (the byte middle,
//            also with keys of mixed sizes), FILE and CFLOA, the root
//            split, level links, cursors following inserts and splits.
//   Search - the positions of the three modes, an address over three
//            leaves, stale separators before equal keys and before a
//            prefix, setcursor and skip, wildcard patterns, bt_seekaddr,
//            bt_atend, the cursor table.
//   Delete - the only key, missing keys, the second try for texts, leaf
//            borrows from either side (cursors following), inner borrows
//            from either side and inner merges with the root's collapse,
//            leaf merge and root collapse, separator replacement (also
//            while a split's separator is pending; not by the empty lead
//            entry of an emptied leaf), cursors on the removed entry,
//            bt_deltree of a three-level tree.
#include <map>

#include "ind_fixture.h"

namespace {

struct tree_fixture {
  scratch_dir dir;
  db_indexfile *f = nullptr;
  bt_tree tree;
  explicit tree_fixture(uint16_t type, int16_t cursors = 8) : tree{type, 0, 0} {
    f = new_index(dir.file("T.IND"), 0, 0, 16, cursors);
  }
  ~tree_fixture() {
    if (f != nullptr) {
      EXPECT_EQ(ind_close(f), 1);
    }
  }
  void add(const keybuf &k, int32_t addr) {
    err_clear();
    ASSERT_EQ(bt_insert(f, k.data(), addr, &tree), 1) << err_get();
  }
  void remove(const keybuf &k, int32_t addr) {
    err_clear();
    ASSERT_EQ(bt_delete(f, k.data(), addr, &tree), 1) << err_get();
  }
  std::vector<uint8_t> page(int32_t p) {
    std::vector<uint8_t> image(IND_PAGESIZE);
    EXPECT_EQ(ind_getpage(f, p, image.data(), 0, IND_PAGESIZE), 1);
    return image;
  }
  int32_t count(int32_t p) { return pg_count(page(p).data()); }
  int32_t child(int32_t p, int32_t k) { return en_child(pg_entry(page(p).data(), tree.Type, k)); }
  int32_t addr(int32_t p, int32_t k) { return en_addr(pg_entry(page(p).data(), tree.Type, k)); }
  int32_t long_at(int32_t p, int32_t k) { return le32_geti(en_key(pg_entry(page(p).data(), tree.Type, k))); }
  void check() { EXPECT_EQ(check_file(f, {tree}), ""); }
};

TEST(Insert, FirstKeyMakesAOnePageTree) {
  tree_fixture t(DB_LONG);
  t.add(long_key(42), 1024);
  EXPECT_EQ(t.tree.Root, 1);
  EXPECT_EQ(t.tree.NumKeys, 1);
  EXPECT_EQ(t.count(1), 1);
  EXPECT_EQ(t.child(1, 0), 0);
  EXPECT_EQ(t.addr(1, 1), 1024);
  t.check();
}

TEST(Insert, KeyLongerThanAKeyBufferIsRefused) {
  tree_fixture t(DB_TEXT);
  std::string longest(81, 'X'), beyond(82, 'X');
  t.add(text_key(longest), 1024);
  err_clear();
  EXPECT_EQ(bt_insert(t.f, beyond.c_str(), 2048, &t.tree), 0);
  EXPECT_EQ(err_get(), DB_EKEYBUILD);
  EXPECT_EQ(t.tree.NumKeys, 1);
  t.check();
}

TEST(Insert, EqualKeysAreOrderedByAddress) {
  tree_fixture t(DB_TEXT);
  t.add(text_key("K"), 300);
  t.add(text_key("K"), 100);
  t.add(text_key("K"), 200);
  EXPECT_EQ(t.addr(t.tree.Root, 1), 100);
  EXPECT_EQ(t.addr(t.tree.Root, 2), 200);
  EXPECT_EQ(t.addr(t.tree.Root, 3), 300);
}

TEST(Insert, SplitShapesOfLongRuns) {
  struct run_case {
    const char *name;
    int step;
    int32_t left_count;
    int32_t right_count;
  };
  // A LONG leaf holds 40 entries; the 41st splits it.
  const run_case cases[] = {{"ascending", 1, 38, 3}, {"descending", -1, 2, 39}};
  for (const run_case &c : cases) {
    tree_fixture t(DB_LONG);
    for (int i = 0; i < 41; ++i) t.add(long_key(1000 + c.step * i), 2048 + 8 * i);
    int32_t root = t.tree.Root;
    ASSERT_EQ(t.count(root), 1) << c.name;
    int32_t left = t.child(root, 0), right = t.child(root, 1);
    EXPECT_EQ(t.count(left), c.left_count) << c.name;
    EXPECT_EQ(t.count(right), c.right_count) << c.name;
    // The separator is the left leaf's last entry, key and address.
    EXPECT_EQ(t.long_at(root, 1), t.long_at(left, t.count(left))) << c.name;
    EXPECT_EQ(t.addr(root, 1), t.addr(left, t.count(left))) << c.name;
    t.check();
  }
}

TEST(Insert, TextSplitsAtTheMiddleWhateverTheOrder) {
  for (int step : {1, -1}) {
    tree_fixture t(DB_TEXT);
    int n = 0;
    while (t.tree.Root == 0 || pg_isleaf(t.page(t.tree.Root).data())) {
      char text[40];
      std::snprintf(text, sizeof text, "KEY%05d-PADDING-PADDING", 50000 + step * n);
      t.add(text_key(text), 1024 + 8 * n);
      ++n;
    }
    int32_t root = t.tree.Root;
    int32_t left = t.child(root, 0), right = t.child(root, 1);
    int32_t total = t.count(left) + t.count(right);
    EXPECT_LE(std::abs(t.count(left) - t.count(right)), 1) << step << " " << total;
    t.check();
  }
}

// The cut of a text-like split lies at the middle of the entry bytes, not
// of the entries; FILE keys split like texts, CFLOA keys (sized like texts)
// like numbers. Each page is filled with keys in ascending order, then one
// more key makes it split.
TEST(Insert, SplitShapesByKeyType) {
  struct split_case {
    const char *name;
    uint16_t type;
    std::vector<std::string> fill;  // in ascending order
    std::string extra;
    int32_t left_count;
    int32_t right_count;
  };
  std::vector<std::string> mixed = {std::string(81, 'A'), std::string(81, 'B'), std::string(81, 'C')};
  std::vector<std::string> numbers;
  for (int i = 0; i < 18; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "D%02d", i);
    mixed.push_back(text);  // entries of 12 bytes behind three of 90
  }
  for (int i = 0; i < 35; ++i) numbers.push_back(std::to_string(1000 + i));  // entries of 14 bytes
  const split_case cases[] = {
      // 10 + 270 + 216 bytes: the middle (248) falls in D00, the fourth entry.
      {"text at the end", DB_TEXT, mixed, "E", 4, 18},
      {"text in front", DB_TEXT, mixed, "0", 4, 18},
      {"file at the end", DB_FILE, numbers, "1035", 19, 17},
      {"file in front", DB_FILE, numbers, "0999", 19, 17},
      {"cfloa at the end", DB_CFLOA, numbers, "1035", 33, 3},
      {"cfloa in front", DB_CFLOA, numbers, "999", 2, 34},
  };
  for (const split_case &c : cases) {
    tree_fixture t(c.type);
    int32_t addr = 1024;
    for (const std::string &k : c.fill) t.add(text_key(k), addr += 8);
    ASSERT_TRUE(pg_isleaf(t.page(t.tree.Root).data())) << c.name;
    t.add(text_key(c.extra), addr += 8);
    const int32_t root = t.tree.Root;
    ASSERT_FALSE(pg_isleaf(t.page(root).data())) << c.name;
    EXPECT_EQ(t.count(t.child(root, 0)), c.left_count) << c.name;
    EXPECT_EQ(t.count(t.child(root, 1)), c.right_count) << c.name;
    t.check();
  }
}

TEST(Insert, RootSplitAndLevelLinks) {
  tree_fixture t(DB_LONG);
  for (int i = 0; i < 41; ++i) t.add(long_key(2 * i), 4096 + 8 * i);
  int32_t old_root = 1;
  EXPECT_NE(t.tree.Root, old_root);
  int32_t root = t.tree.Root;
  EXPECT_EQ(t.child(root, 0), old_root);  // the old root is the lead child
  int32_t left = old_root, right = t.child(root, 1);
  EXPECT_EQ(pg_nextpage(t.page(left).data()), right);
  EXPECT_EQ(pg_prevpage(t.page(right).data()), left);
  EXPECT_EQ(pg_prevpage(t.page(root).data()), 0);
  // Split the left leaf again in the middle: three leaves linked in order.
  for (int i = 0; i < 3; ++i) t.add(long_key(11), 100000 + 8 * i);
  ASSERT_EQ(t.count(root), 2);
  int32_t middle = t.child(root, 1);
  right = t.child(root, 2);
  EXPECT_EQ(pg_nextpage(t.page(left).data()), middle);
  EXPECT_EQ(pg_prevpage(t.page(middle).data()), left);
  EXPECT_EQ(pg_nextpage(t.page(middle).data()), right);
  EXPECT_EQ(pg_prevpage(t.page(right).data()), middle);
  t.check();
}

TEST(Insert, CursorsFollowInsertsAndSplits) {
  tree_fixture t(DB_LONG);
  for (int i = 0; i < 40; ++i) t.add(long_key(10 * i), 1024 + 8 * i);
  db_cursor *before = bt_opencursor(t.f);
  db_cursor *after = bt_opencursor(t.f);
  ASSERT_NE(after, nullptr);
  ASSERT_EQ(bt_search(t.f, 1, before, long_key(50).data(), 0, &t.tree, 0), 1);
  ASSERT_EQ(bt_search(t.f, 1, after, long_key(390).data(), 0, &t.tree, 0), 1);
  EXPECT_EQ(before->pos, 6);
  t.add(long_key(5), 9000);  // in front of both; the leaf is full and splits
  EXPECT_EQ(bt_cursoraddr(before, nullptr), 1024 + 8 * 5);
  EXPECT_EQ(bt_cursoraddr(after, nullptr), 1024 + 8 * 39);
  EXPECT_NE(after->page, before->page);  // followed its entry to the new page
  t.add(long_key(45), 9008);
  EXPECT_EQ(before->pos, 8);
  EXPECT_EQ(bt_cursoraddr(before, nullptr), 1024 + 8 * 5);
}

TEST(Search, PositionsOfTheModes) {
  tree_fixture t(DB_LONG);
  for (int i = 0; i < 100; ++i) t.add(long_key(10 + 10 * (i / 2)), 1024 + 8 * i);  // pairs
  db_cursor c{};
  struct mode_case {
    int16_t dir;
    int32_t key;
    int found;
    int32_t addr;  // of the entry the cursor stands on
  };
  const mode_case cases[] = {
      {1, 9999, 0, 1024 + 8 * 99},  // first, above all: the last entry
      {1, 0, 0, 1024},              // first, below all: the first entry
      {-1, 0, 0, 1024},             // last, below all: the first entry
      {1, 250, 1, 1024 + 8 * 48},   // first of the pair
      {-1, 250, 1, 1024 + 8 * 49},  // last of the pair
      {-1, 255, 0, 1024 + 8 * 49},  // last not above
  };
  for (const mode_case &m : cases) {
    EXPECT_EQ(bt_search(t.f, m.dir, &c, long_key(m.key).data(), 0, &t.tree, 0), m.found)
        << m.dir << " " << m.key;
    EXPECT_EQ(bt_cursoraddr(&c, nullptr), m.addr) << m.dir << " " << m.key;
  }
  db_cursor e{};
  bt_tree empty{DB_LONG, 0, 0};
  EXPECT_EQ(bt_search(t.f, 1, &e, long_key(1).data(), 0, &empty, 0), 0);
  EXPECT_EQ(e.page, 0);
  // Keys B, B, C: the last B.
  tree_fixture s(DB_TEXT);
  s.add(text_key("B"), 2000);
  s.add(text_key("B"), 3000);
  s.add(text_key("C"), 1000);
  EXPECT_EQ(bt_search(s.f, -1, &c, text_key("B").data(), 0, &s.tree, 0), 1);
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 3000);
}

TEST(Search, AddressOverThreeLeavesOfEqualKeys) {
  tree_fixture t(DB_LONG);
  for (int i = 0; i < 100; ++i) t.add(long_key(5), 1024 + 8 * i);
  keybuf k = long_key(5);
  keysearch ks{};
  ks.file = t.f;
  ks.type = DB_LONG;
  ks.key = k.data();
  ks.dbadr = 1024 + 8 * 99;
  ks.mode = BT_FIRST;
  EXPECT_EQ(bt_find(t.tree.Root, &ks), 1);
  EXPECT_EQ(ks.moves, 2);
  EXPECT_EQ(t.addr(ks.page, ks.pos), 1024 + 8 * 99);
  ks.dbadr = 17;  // not there: past the last leaf
  EXPECT_EQ(bt_find(t.tree.Root, &ks), 0);
}

// Root separator (5, 100) outlived its entry: the left leaf holds 1, 2, 3
// and the first key 5 is the right leaf's first entry. The descent for 5
// ends in the left leaf; the search must still find 5 there on the right.
TEST(Search, StaleSeparatorDoesNotHideEqualKeys) {
  tree_fixture t(DB_LONG);
  int32_t left = ind_allocpage(t.f), right = ind_allocpage(t.f), root = ind_allocpage(t.f);
  auto entry_of = [](int32_t key, int32_t addr, int32_t child) {
    std::array<uint8_t, IND_ENTRYMAX> e{};
    en_setchild(e.data(), child);
    en_setaddr(e.data(), addr);
    le32_put(e.data() + 8, static_cast<uint32_t>(key));
    return e;
  };
  uint8_t image[IND_PAGESIZE];
  bt_initpage(image, DB_LONG, 0);
  for (int k = 1; k <= 3; ++k) pg_insert(image, entry_of(k, 10 * k, 0).data(), DB_LONG, pg_used(image));
  pg_setnext(image, right);
  ASSERT_EQ(ind_putpage(t.f, left, image, 0, IND_PAGESIZE), 1);
  bt_initpage(image, DB_LONG, 0);
  pg_insert(image, entry_of(5, 200, 0).data(), DB_LONG, pg_used(image));
  pg_insert(image, entry_of(6, 60, 0).data(), DB_LONG, pg_used(image));
  pg_setprev(image, left);
  ASSERT_EQ(ind_putpage(t.f, right, image, 0, IND_PAGESIZE), 1);
  bt_initpage(image, DB_LONG, left);
  pg_insert(image, entry_of(5, 100, right).data(), DB_LONG, pg_used(image));
  ASSERT_EQ(ind_putpage(t.f, root, image, 0, IND_PAGESIZE), 1);
  t.tree = bt_tree{DB_LONG, root, 5};
  t.check();
  db_cursor c{};
  EXPECT_EQ(bt_search(t.f, 1, &c, long_key(5).data(), 0, &t.tree, 0), 1);
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 200);
  EXPECT_EQ(bt_search(t.f, 1, &c, long_key(5).data(), 200, &t.tree, 0), 1);
  t.remove(long_key(5), 200);
  EXPECT_EQ(t.tree.NumKeys, 4);
  t.check();
}

// The same with a pattern: the root separator (K..., 2000) outlived its
// entry, so the descent for the prefix K ends on D, the last entry of the
// left leaf; the keys with the prefix start on the next leaf.
TEST(Search, StaleSeparatorDoesNotHidePrefixes) {
  tree_fixture t(DB_TEXT);
  const std::string k81(81, 'K');
  const std::vector<text_page> root = {{{k81, 2000}}};
  const std::vector<text_page> leaves = {{{"C", 1300}, {"D", 1400}}, {{k81, 2050}, {"L", 3000}}};
  t.tree.Root = build_text_tree(t.f, {root, leaves});
  t.tree.NumKeys = 4;
  t.check();
  db_cursor c{};
  EXPECT_EQ(bt_search(t.f, 1, &c, text_key("K*").data(), 0, &t.tree, 1), 1);
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 2050);
  EXPECT_EQ(bt_search(t.f, 1, &c, text_key("D*").data(), 0, &t.tree, 1), 1);
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 1400);
  EXPECT_EQ(bt_search(t.f, 1, &c, text_key("E*").data(), 0, &t.tree, 1), 0);
  EXPECT_EQ(bt_search(t.f, -1, &c, text_key("K*").data(), 0, &t.tree, 1), 1);
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 2050);
  // The second try of a delete is such a search: K finds the stored K...
  t.remove(text_key("K"), 2050);
  EXPECT_EQ(t.tree.NumKeys, 3);
  t.check();
}

TEST(Search, SetCursorAndSkip) {
  tree_fixture t(DB_LONG);
  for (int i = 0; i < 41; ++i) t.add(long_key(i), 1024 + 8 * i);  // leaves of 38 and 3
  db_cursor c{};
  ASSERT_EQ(bt_setcursor(t.f, 1, &t.tree, &c), 1);
  EXPECT_EQ(c.pos, 0);
  EXPECT_EQ(bt_atend(&c, 1), 1);
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 1024);
  EXPECT_EQ(c.pos, 1);
  ASSERT_EQ(bt_setcursor(t.f, 1, &t.tree, &c), 1);
  EXPECT_EQ(bt_skip(&c, 1), 1);
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 1024);
  EXPECT_EQ(bt_skip(&c, -1), 0);  // on the first key: stays
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 1024);
  // Two entries left in the first leaf, then the next: +5 ends on entry 3 of it.
  ASSERT_EQ(bt_skip(&c, 35), 1);
  EXPECT_EQ(c.pos, 36);
  ASSERT_EQ(bt_skip(&c, 5), 1);
  EXPECT_EQ(c.pos, 3);
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 1024 + 8 * 40);
  EXPECT_EQ(bt_atend(&c, 0), 1);
  EXPECT_EQ(bt_skip(&c, 1), 0);  // on the last key: stays
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 1024 + 8 * 40);
  ASSERT_EQ(bt_setcursor(t.f, -1, &t.tree, &c), 1);
  EXPECT_EQ(bt_skip(&c, -1), 1);
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 1024 + 8 * 40);
  EXPECT_EQ(bt_skip(&c, -4), 1);  // back across the leaf boundary
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 1024 + 8 * 36);
  ASSERT_EQ(bt_setcursor(t.f, 1, &t.tree, &c), 1);
  EXPECT_EQ(bt_seekaddr(&c, 1, 1024 + 8 * 3), 3);
  EXPECT_EQ(bt_seekaddr(&c, -1, 1024 + 8 * 1), -2);
  EXPECT_EQ(bt_seekaddr(&c, 1, 5), 41 - 1);  // not there: every entry to the end
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 1024 + 8 * 40);
  db_cursor none{};
  EXPECT_EQ(bt_skip(&none, 1), 0);
  EXPECT_EQ(bt_atend(&none, 1), 1);
  EXPECT_EQ(bt_atend(&none, 0), 1);
  EXPECT_EQ(bt_cursoraddr(&none, nullptr), 0);
  bt_tree empty{DB_LONG, 0, 0};
  EXPECT_EQ(bt_setcursor(t.f, 1, &empty, &c), 0);
  EXPECT_EQ(c.page, 0);
}

TEST(Search, WildcardPatterns) {
  tree_fixture t(DB_TEXT);
  const char *keys[] = {"AA", "ABC", "ABD", "AC", "B1", "B2"};
  for (int i = 0; i < 6; ++i) t.add(text_key(keys[i]), 1024 + 8 * i);
  db_cursor c{};
  // Trailing blanks after the last '*' are dropped.
  EXPECT_EQ(bt_search(t.f, 1, &c, text_key("AB*  ").data(), 0, &t.tree, 1), 1);
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 1024 + 8 * 1);
  EXPECT_EQ(bt_search(t.f, 1, &c, text_key("AB*D").data(), 0, &t.tree, 1), 1);
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 1024 + 8 * 2);
  EXPECT_EQ(bt_search(t.f, 1, &c, text_key("AB*X").data(), 0, &t.tree, 1), 0);
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 1024 + 8 * 3);  // stopped at AC
  // Descending: from the last key not above AB + 0xFF.
  EXPECT_EQ(bt_search(t.f, -1, &c, text_key("AB?").data(), 0, &t.tree, 1), 1);
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 1024 + 8 * 2);
  EXPECT_EQ(bt_nextmatch(&c, -1, text_key("AB?").data()), 1);
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 1024 + 8 * 1);
  EXPECT_EQ(bt_nextmatch(&c, -1, text_key("AB?").data()), 0);
  EXPECT_EQ(bt_search(t.f, 1, &c, text_key("B#").data(), 0, &t.tree, 1), 1);
  EXPECT_EQ(bt_nextmatch(&c, 1, text_key("B#").data()), 1);
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 1024 + 8 * 5);
  // Without the wildcard flag the characters are plain.
  EXPECT_EQ(bt_search(t.f, 1, &c, text_key("AB*").data(), 0, &t.tree, 0), 0);
  // Pattern with an address: only that entry counts.
  EXPECT_EQ(bt_search(t.f, 1, &c, text_key("A*").data(), 1024 + 8 * 3, &t.tree, 1), 1);
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 1024 + 8 * 3);
  EXPECT_EQ(bt_search(t.f, 0, &c, text_key("A*X").data(), 0, &t.tree, 1), 0);  // dir 0 stops
}

TEST(Search, CursorTable) {
  tree_fixture t(DB_LONG, 3);
  db_cursor *c[3];
  for (auto &p : c) {
    p = bt_opencursor(t.f);
    ASSERT_NE(p, nullptr);
  }
  EXPECT_EQ(bt_opencursor(t.f), nullptr);
  bt_closecursor(c[1]);
  EXPECT_EQ(c[1]->flags, 0);
  EXPECT_EQ(bt_opencursor(t.f), c[1]);
  bt_closecursor(nullptr);
  tree_fixture none(DB_LONG, 0);
  EXPECT_EQ(bt_opencursor(none.f), nullptr);
}

TEST(Delete, OnlyKeyAndMissingKeys) {
  tree_fixture t(DB_TEXT);
  t.add(text_key("ONE"), 1024);
  int32_t used = t.f->header.used_pages;
  err_clear();
  EXPECT_EQ(bt_delete(t.f, text_key("ONE").data(), 2048, &t.tree), 0);
  EXPECT_EQ(err_get(), DB_EKEYNOTFOUND);
  EXPECT_EQ(bt_delete(t.f, text_key("TWO").data(), 1024, &t.tree), 0);
  EXPECT_EQ(err_get(), DB_EKEYNOTFOUND);
  EXPECT_EQ(t.tree.NumKeys, 1);
  t.remove(text_key("ONE"), 1024);
  EXPECT_EQ(t.tree.Root, 0);
  EXPECT_EQ(t.tree.NumKeys, 0);
  EXPECT_EQ(t.f->header.used_pages, used - 1);
  t.check();
  err_clear();
  EXPECT_EQ(bt_delete(t.f, text_key("ONE").data(), 1024, &t.tree), 0);
  EXPECT_EQ(err_get(), DB_EKEYNOTFOUND);
}

// A WORD leaf of 49 entries fills all 512 bytes; an address search that runs
// past its last entry stands on the first free byte, offset 512.
TEST(Delete, AddressScanPastAFullLastLeaf) {
  tree_fixture t(DB_WORD);
  for (int i = 0; i < 49; ++i) t.add(word_key(7), 1024 + 8 * i);
  ASSERT_EQ(pg_used(t.page(t.tree.Root).data()), 512);
  db_cursor c{};
  EXPECT_EQ(bt_search(t.f, 1, &c, word_key(7).data(), 99999, &t.tree, 0), 0);
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 1024 + 8 * 48);
  err_clear();
  EXPECT_EQ(bt_delete(t.f, word_key(7).data(), 99999, &t.tree), 0);
  EXPECT_EQ(err_get(), DB_EKEYNOTFOUND);
  EXPECT_EQ(t.tree.NumKeys, 49);
  t.check();
}

TEST(Delete, ShorterTextFindsTheStoredKey) {
  tree_fixture t(DB_TEXT);
  t.add(text_key("ABCD"), 1024);
  t.add(text_key("ABCE"), 2048);
  t.remove(text_key("ABC"), 2048);
  EXPECT_EQ(t.tree.NumKeys, 1);
  std::vector<walked> left = walk_tree(t.f, t.tree);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].addr, 1024);
}

// Leaves [1..38] and [39..78] under one root.
void two_leaves(tree_fixture &t, int32_t right_last) {
  for (int i = 1; i <= 41; ++i) t.add(long_key(i), 1024 + 8 * i);
  for (int i = 42; i <= right_last; ++i) t.add(long_key(i), 1024 + 8 * i);
}

TEST(Delete, UnderfullLeafBorrowsFromItsRightNeighbour) {
  tree_fixture t(DB_LONG);
  two_leaves(t, 78);
  int32_t root = t.tree.Root, left = t.child(root, 0), right = t.child(root, 1);
  ASSERT_EQ(t.count(left), 38);
  ASSERT_EQ(t.count(right), 40);
  for (int i = 1; i <= 18; ++i) t.remove(long_key(i), 1024 + 8 * i);
  EXPECT_EQ(t.count(left), 20);  // 252 entry bytes: not yet underfull
  t.remove(long_key(19), 1024 + 8 * 19);
  EXPECT_EQ(t.count(left), 29);  // spill 19: ten entries came over
  EXPECT_EQ(t.count(right), 30);
  EXPECT_EQ(t.long_at(root, 1), 48);
  EXPECT_EQ(t.long_at(left, 29), 48);
  t.check();
}

// The right leaf is its parent's last child: it borrows from the left.
TEST(Delete, UnderfullLastLeafBorrowsFromItsLeftNeighbour) {
  tree_fixture t(DB_LONG);
  two_leaves(t, 78);
  int32_t root = t.tree.Root, left = t.child(root, 0), right = t.child(root, 1);
  db_cursor *moving = bt_opencursor(t.f);
  db_cursor *staying = bt_opencursor(t.f);
  db_cursor *shifted = bt_opencursor(t.f);
  ASSERT_EQ(bt_search(t.f, 1, moving, long_key(35).data(), 0, &t.tree, 0), 1);
  ASSERT_EQ(bt_search(t.f, 1, staying, long_key(29).data(), 0, &t.tree, 0), 1);
  ASSERT_EQ(bt_search(t.f, 1, shifted, long_key(45).data(), 0, &t.tree, 0), 1);
  for (int i = 78; i >= 59; --i) t.remove(long_key(i), 1024 + 8 * i);
  ASSERT_EQ(t.count(right), 20);  // 252 entry bytes: not yet underfull
  t.remove(long_key(58), 1024 + 8 * 58);
  // The left leaf's spill is 17: nine entries, 30 to 38, came over.
  EXPECT_EQ(t.count(left), 29);
  EXPECT_EQ(t.count(right), 28);
  EXPECT_EQ(t.long_at(right, 1), 30);
  EXPECT_EQ(t.long_at(root, 1), 29);
  EXPECT_EQ(t.addr(root, 1), 1024 + 8 * 29);
  EXPECT_EQ(moving->page, right);
  EXPECT_EQ(moving->pos, 6);
  EXPECT_EQ(staying->page, left);
  EXPECT_EQ(staying->pos, 29);
  EXPECT_EQ(shifted->pos, 16);
  EXPECT_EQ(bt_cursoraddr(shifted, nullptr), 1024 + 8 * 45);
  t.check();
}

// A root over two inner TEXT pages, every leaf holding one key: the key of
// the separator after it (the last leaf holds "Z"). Deleting a key merges
// two leaves of one inner page, which falls below half full and is refilled
// from its neighbour under the root: by borrowing through the root when
// the neighbour spills over its half, else by a merge that leaves the root
// without entries, so that the tree loses a level.
TEST(Delete, InnerPagesBorrowAndMerge) {
  auto run_of = [](char c, int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) {
      char text[32];
      std::snprintf(text, sizeof text, "%c%02d------", c, i);  // 9 characters: entries of 18 bytes
      out.push_back(text);
    }
    return out;
  };
  using keys = std::vector<std::string>;
  struct inner_case {
    const char *name;
    keys left, right;
    std::string root, removed;
    keys root_after, left_after, right_after;  // right_after empty: merged into the left
  };
  const keys s20 = run_of('S', 20);
  const inner_case cases[] = {
      {"borrow from the right", {"A0", "A1"}, s20, "A2", "A1",
       {"S03------"}, {"A0", "A2", "S01------", "S02------"}, keys(s20.begin() + 3, s20.end())},
      {"borrow from the left", s20, {"U0", "U1"}, "T", "U1",
       {"S18------"}, keys(s20.begin(), s20.begin() + 17), {"S19------", "S20------", "T", "U0"}},
      {"merge into the left", {"A0", "A1"}, run_of('S', 3), "A2", "A1",
       {}, {"A0", "A2", "S01------", "S02------", "S03------"}, {}},
      {"merge from the right", run_of('S', 3), {"U0", "U1"}, "T", "U1",
       {}, {"S01------", "S02------", "S03------", "T", "U0"}, {}},
  };
  for (const inner_case &c : cases) {
    tree_fixture t(DB_TEXT);
    std::map<std::string, int32_t> addr;
    std::vector<text_page> leaves;
    auto leaf = [&](const std::string &k) {
      addr[k] = 1024 + 8 * static_cast<int32_t>(addr.size());
      leaves.push_back({{k, addr[k]}});
    };
    for (const std::string &k : c.left) leaf(k);
    leaf(c.root);
    for (const std::string &k : c.right) leaf(k);
    leaf("Z");
    text_page left, right;
    for (const std::string &k : c.left) left.emplace_back(k, addr[k]);
    for (const std::string &k : c.right) right.emplace_back(k, addr[k]);
    t.tree.Root = build_text_tree(t.f, {{{{c.root, addr[c.root]}}}, {left, right}, leaves});
    t.tree.NumKeys = static_cast<int32_t>(leaves.size());
    t.check();
    const int32_t used = t.f->header.used_pages;

    t.remove(text_key(c.removed), addr[c.removed]);
    t.check();
    auto keys_of = [&](int32_t page) {
      keys out;
      std::vector<uint8_t> image = t.page(page);
      for (int32_t i = 1; i <= pg_count(image.data()); ++i)
        out.emplace_back(reinterpret_cast<const char *>(en_key(pg_entry(image.data(), DB_TEXT, i))));
      return out;
    };
    if (c.root_after.empty()) {
      EXPECT_EQ(keys_of(t.tree.Root), c.left_after) << c.name;  // the merged page is the root
      EXPECT_EQ(t.f->header.used_pages, used - 3) << c.name;    // a leaf, an inner page, the root
    } else {
      EXPECT_EQ(keys_of(t.tree.Root), c.root_after) << c.name;
      EXPECT_EQ(keys_of(t.child(t.tree.Root, 0)), c.left_after) << c.name;
      EXPECT_EQ(keys_of(t.child(t.tree.Root, 1)), c.right_after) << c.name;
      EXPECT_EQ(t.f->header.used_pages, used - 1) << c.name;
    }
    EXPECT_EQ(walk_tree(t.f, t.tree).size(), leaves.size() - 1) << c.name;
  }
}

TEST(Delete, UnderfullLeavesMergeAndTheRootGoes) {
  tree_fixture t(DB_LONG);
  two_leaves(t, 41);
  int32_t used = t.f->header.used_pages;
  int32_t left = t.child(t.tree.Root, 0);
  db_cursor *c = bt_opencursor(t.f);
  ASSERT_EQ(bt_search(t.f, 1, c, long_key(40).data(), 0, &t.tree, 0), 1);
  for (int i = 1; i <= 19; ++i) t.remove(long_key(i), 1024 + 8 * i);
  EXPECT_EQ(t.tree.Root, left);  // one leaf left: the tree lost a level
  EXPECT_EQ(t.count(left), 22);
  EXPECT_EQ(t.f->header.used_pages, used - 2);
  EXPECT_EQ(c->page, left);  // followed its entry out of the released page
  EXPECT_EQ(bt_cursoraddr(c, nullptr), 1024 + 8 * 40);
  t.check();
}

TEST(Delete, LastEntryOfALeafReplacesItsSeparator) {
  tree_fixture t(DB_LONG);
  two_leaves(t, 41);
  int32_t root = t.tree.Root;
  ASSERT_EQ(t.long_at(root, 1), 38);
  t.remove(long_key(38), 1024 + 8 * 38);
  EXPECT_EQ(t.long_at(root, 1), 37);
  EXPECT_EQ(t.addr(root, 1), 1024 + 8 * 37);
  t.check();
}

// A TEXT tree of three levels whose root separator (M, 500) copies the last
// entry of the last leaf under B0. Deleting it leaves that leaf underfull:
// it borrows K from its left neighbour, the new separator J... no longer
// fits into the full B0, B0 splits, and the root receives the split's
// separator while its own copy of (M, 500) is still to be replaced. The
// replacement L... (90 bytes for 10) takes the root past the 82-byte reserve
// of inner text pages but not past the page: it must be made, not skipped.
TEST(Delete, SeparatorIsReplacedWhileAnEntryIsPending) {
  tree_fixture t(DB_TEXT);
  auto big = [](char c) { return std::string(80, c); };
  const std::vector<text_page> root = {
      {{"M", 500}, {big('N'), 600}, {big('O'), 700}, {big('P'), 800}, {big('Q'), 900}}};
  const std::vector<text_page> inner = {
      {{big('A'), 10}, {big('B'), 20}, {big('C'), 30}, {big('D'), 40}, {"K", 404}},
      {{"N", 550}}, {{"O", 650}}, {{"P", 750}}, {{"Q", 850}}, {{"R", 950}}};
  const std::vector<text_page> leaves = {
      {{big('A'), 10}}, {{big('B'), 20}}, {{big('C'), 30}}, {{big('D'), 40}},
      {{big('H'), 401}, {big('I'), 402}, {big('J'), 403}, {"K", 404}},
      {{big('L'), 450}, {"M", 500}},
      {{"N", 550}}, {{big('N'), 600}}, {{"O", 650}}, {{big('O'), 700}},
      {{"P", 750}}, {{big('P'), 800}}, {{"Q", 850}}, {{big('Q'), 900}},
      {{"R", 950}}, {{big('R'), 1000}}};
  t.tree.Root = build_text_tree(t.f, {root, inner, leaves});
  t.tree.NumKeys = 20;
  t.check();
  ASSERT_EQ(pg_used(t.page(t.tree.Root).data()), 392);

  t.remove(text_key("M"), 500);
  EXPECT_EQ(t.tree.NumKeys, 19);
  t.check();
  int height = 0;
  for (int32_t p = t.tree.Root; p != 0; p = t.child(p, 0)) ++height;
  EXPECT_EQ(height, 4);  // the old root split under the pending entry
  const auto seps = inner_entries(t.f, t.tree.Root, DB_TEXT);
  bool replaced = false;
  for (const auto &[key, addr] : seps) {
    EXPECT_NE(addr, 500) << "a copy of the removed entry stayed as separator";
    if (key == big('L') && addr == 450) replaced = true;
  }
  EXPECT_TRUE(replaced);
  // The old root kept C..., L..., N... after its split; O... went up.
  const int32_t old_root = t.child(t.tree.Root, 0);
  ASSERT_EQ(t.count(old_root), 3);
  EXPECT_EQ(t.addr(old_root, 1), 30);
  EXPECT_EQ(t.addr(old_root, 2), 450);
  EXPECT_EQ(t.addr(old_root, 3), 600);
  EXPECT_EQ(t.addr(t.tree.Root, 1), 700);
}

// The root separator (M, 500) copies the only entry of the last leaf under
// B0. Deleting it empties that leaf, which merges into its left neighbour;
// B0 stays full enough, so the root is asked to replace its copy by the
// emptied leaf's last entry: the lead entry, an empty key that would sort
// before everything. The copy stays instead; it still bounds B0 correctly.
TEST(Delete, EmptiedLeafLeavesItsSeparatorStanding) {
  tree_fixture t(DB_TEXT);
  auto big = [](char c) { return std::string(80, c); };
  const std::vector<text_page> root = {{{"M", 500}}};
  const std::vector<text_page> inner = {
      {{big('A'), 10}, {big('B'), 20}, {big('C'), 30}, {"K", 404}}, {{big('N'), 600}}};
  const std::vector<text_page> leaves = {
      {{big('A'), 10}}, {{big('B'), 20}}, {{big('C'), 30}}, {{big('H'), 401}, {"K", 404}},
      {{"M", 500}}, {{big('N'), 600}}, {{"O", 650}}};
  t.tree.Root = build_text_tree(t.f, {root, inner, leaves});
  t.tree.NumKeys = 8;
  t.check();
  const int32_t used = t.f->header.used_pages;

  t.remove(text_key("M"), 500);
  EXPECT_EQ(t.tree.NumKeys, 7);
  EXPECT_EQ(t.f->header.used_pages, used - 1);  // the emptied leaf was merged away
  t.check();
  EXPECT_EQ(t.count(t.tree.Root), 1);
  EXPECT_EQ(t.addr(t.tree.Root, 1), 500);
  t.add(text_key("M"), 300);  // below the copy: goes under B0
  t.add(text_key("M"), 700);
  t.check();
  db_cursor c{};
  EXPECT_EQ(bt_search(t.f, 1, &c, text_key("M").data(), 0, &t.tree, 0), 1);
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 300);
}

TEST(Delete, CursorOnTheRemovedEntryMovesOn) {
  struct skip_case {
    int32_t n;
    int32_t lands_on;  // key
  };
  const skip_case cases[] = {{1, 21}, {-1, 19}, {2, 22}, {0, 21}};
  for (const skip_case &s : cases) {
    tree_fixture t(DB_LONG);
    for (int i = 1; i <= 30; ++i) t.add(long_key(i), 1024 + 8 * i);
    db_cursor *on = bt_opencursor(t.f);
    db_cursor *behind = bt_opencursor(t.f);
    ASSERT_EQ(bt_search(t.f, 1, on, long_key(20).data(), 0, &t.tree, 0), 1);
    ASSERT_EQ(bt_search(t.f, 1, behind, long_key(25).data(), 0, &t.tree, 0), 1);
    t.remove(long_key(20), 1024 + 8 * 20);
    EXPECT_TRUE(on->flags & BT_CURSOR_MOVED);
    EXPECT_EQ(behind->pos, 24);
    EXPECT_EQ(bt_cursoraddr(behind, nullptr), 1024 + 8 * 25);
    EXPECT_EQ(bt_skip(on, s.n), 1);
    EXPECT_EQ(bt_cursoraddr(on, nullptr), 1024 + 8 * s.lands_on) << s.n;
  }
}

TEST(Delete, DeltreeReleasesEveryPageOnce) {
  tree_fixture t(DB_LONG);
  bt_tree other{DB_LONG, 0, 0};
  for (int i = 0; i < 2500; ++i) {
    t.add(long_key(i * 7919 % 2500), 1024 + 8 * i);
    if (i % 10 == 0) {
      ASSERT_EQ(bt_insert(t.f, long_key(i).data(), 1024 + 8 * i, &other), 1);
    }
  }
  int depth = 0;
  for (int32_t p = t.tree.Root; p != 0; p = t.child(p, 0)) ++depth;
  EXPECT_EQ(depth, 3);
  EXPECT_EQ(check_file(t.f, {t.tree, other}), "");
  int32_t used = t.f->header.used_pages;
  err_clear();
  ASSERT_EQ(bt_deltree(t.f, other.Root), 1);
  EXPECT_GT(used - t.f->header.used_pages, 1);
  other = bt_tree{DB_LONG, 0, 0};
  EXPECT_EQ(check_file(t.f, {t.tree}), "");  // the first tree untouched
  used = t.f->header.used_pages;
  ASSERT_EQ(bt_deltree(t.f, t.tree.Root), 1);
  EXPECT_EQ(t.f->header.used_pages, 1);
  EXPECT_GT(used, 60);
  t.tree = bt_tree{DB_LONG, 0, 0};
  EXPECT_EQ(check_file(t.f, {}), "");  // every page is on the free chain once
  EXPECT_EQ(bt_deltree(t.f, 0), 1);
}

}  // namespace
