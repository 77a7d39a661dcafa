// Pages without entries: deletes never leave an inner page with only its
// lead child (whose single child could then be emptied), and walks,
// searches and deletes pass over the leaves without entries that files
// written otherwise can hold.
//
// Groups:
//   EmptyInner - a TEXT inner page whose last two children merge, next to
//                a neighbour too full to merge with (the 82-byte reserve)
//                but with nothing to spill, gets an entry back; its child
//                can then be refilled, and walks, searches and deletes
//                meet every key.
//   EmptyLeaf  - a tree that holds leaves without entries (at both ends and
//                two in a row behind a stale separator): cursor steps,
//                address walks, end tests, searches in every mode, patterns
//                and deletes behave as if those leaves were not there; the
//                checker reports such leaves and inner pages without
//                entries.
#include "ind_fixture.h"

namespace {

const std::string K81(81, 'K');  // separators this long fill inner pages
const std::string H81(81, 'H');
const std::string L81(81, 'L');
const std::string M81(81, 'M');
const std::string N51(51, 'N');
const std::string O81(81, 'O');

struct text_tree {
  scratch_dir dir;
  db_indexfile *f = nullptr;
  bt_tree tree{DB_TEXT, 0, 0};
  text_tree() { f = new_index(dir.file("E.IND"), 0, 0, 16, 4); }
  ~text_tree() {
    if (f != nullptr) {
      EXPECT_EQ(ind_close(f), 1);
    }
  }
  void remove(const std::string &key, int32_t addr) {
    err_clear();
    ASSERT_EQ(bt_delete(f, text_key(key).data(), addr, &tree), 1) << key << " " << err_get();
  }
  std::vector<int32_t> forward() {
    std::vector<int32_t> out;
    for (const walked &w : walk_tree(f, tree)) out.push_back(w.addr);
    return out;
  }
  std::vector<int32_t> backward() {
    std::vector<int32_t> out;
    db_cursor c{};
    if (!bt_setcursor(f, -1, &tree, &c)) return out;
    while (bt_skip(&c, -1)) out.push_back(bt_cursoraddr(&c, nullptr));
    return out;
  }
  // The result of a search and the address its cursor stands on (0: none).
  std::pair<int, int32_t> search(int16_t dir, const std::string &key, int32_t addr,
                                 int16_t wildcard = 0) {
    db_cursor c{};
    int r = bt_search(f, dir, &c, text_key(key).data(), addr, &tree, wildcard);
    return {r, bt_cursoraddr(&c, nullptr)};
  }
  // The address one step on from where the same search leaves its cursor.
  int32_t after_search(int16_t dir, const std::string &key, int32_t addr, int16_t wildcard = 0) {
    db_cursor c{};
    (void)bt_search(f, dir, &c, text_key(key).data(), addr, &tree, wildcard);
    (void)bt_skip(&c, 1);
    return bt_cursoraddr(&c, nullptr);
  }
};

// Three levels. The root separates Z, C and S; C has two leaves X and Y,
// S is an inner page of 352 bytes whose entries all start in the first
// half (spill 0) while its last one is long: merged with an emptied C and
// the root's 90-byte separator it would leave fewer than 82 bytes free.
//   root:  [lead Z] SEP0 [C] SEP1 [S]
//   Z:     Z0 (A, B) | (B) | Z1 (C)
//   C:     X (X1, X2) | (X2) | Y (Y1)
//   S:     S0 (S01, L81) | L81 | S1 (M81) | M81 | S2 (N51) | N51 | S3 (O81) | O81 | S4 (P)
struct keys_of_c {
  std::string sep0, x1, x2, y1, sep1, s01;
};

void build_three_levels(text_tree &t, const keys_of_c &k) {
  const std::vector<text_page> root = {{{k.sep0, 2000}, {k.sep1, 2040}}};
  const std::vector<text_page> inner = {
      {{"B", 1200}},
      {{k.x2, 2020}},
      {{L81, 3000}, {M81, 3100}, {N51, 3200}, {O81, 3300}}};
  const std::vector<text_page> leaves = {
      {{"A", 1100}, {"B", 1200}}, {{"C", 1300}},
      {{k.x1, 2010}, {k.x2, 2020}}, {{k.y1, 2030}},
      {{k.s01, 2050}, {L81, 3000}}, {{M81, 3100}}, {{N51, 3200}}, {{O81, 3300}}, {{"P", 3400}}};
  t.tree.Root = build_text_tree(t.f, {root, inner, leaves});
  t.tree.NumKeys = 12;
}

// Deletes Y1 (X and Y merge, C is left without entries), then X1 and X2.
void empty_the_middle(text_tree &t, const keys_of_c &k) {
  ASSERT_EQ(check_file(t.f, {t.tree}), "");
  ASSERT_NO_FATAL_FAILURE(t.remove(k.y1, 2030));
  EXPECT_EQ(check_file(t.f, {t.tree}), "") << "after the merge of X and Y";
  ASSERT_NO_FATAL_FAILURE(t.remove(k.x1, 2010));
  ASSERT_NO_FATAL_FAILURE(t.remove(k.x2, 2020));
  EXPECT_EQ(check_file(t.f, {t.tree}), "") << "after X was emptied";
  EXPECT_EQ(t.tree.NumKeys, 9);
}

const std::vector<int32_t> LEFT_AFTER = {1100, 1200, 1300, 2050, 3000, 3100, 3200, 3300, 3400};

TEST(EmptyInner, MergedPageBorrowsAndWalksMeetEveryKey) {
  const keys_of_c k{"D", "E", "F", "G", H81, H81};
  text_tree t;
  build_three_levels(t, k);
  ASSERT_NO_FATAL_FAILURE(empty_the_middle(t, k));
  EXPECT_EQ(t.forward(), LEFT_AFTER);
  EXPECT_EQ(t.backward(), std::vector<int32_t>(LEFT_AFTER.rbegin(), LEFT_AFTER.rend()));
  // Between C and H81 lay the emptied leaf: the cursor stands on a
  // neighbouring entry, the last smaller one or the first greater one.
  const auto [found, addr] = t.search(1, "EE", 0);
  EXPECT_EQ(found, 0);
  EXPECT_TRUE(addr == 1300 || addr == 2050) << addr;
}

// The separators around C are copies of removed entries with the key K81;
// the keys left behind C are K81 too, so a search for K81 descends into Z
// and must look ahead past where X was.
TEST(EmptyInner, KeyBehindStaleSeparatorsStaysFound) {
  const keys_of_c k{K81, K81, K81, K81, K81, K81};
  text_tree t;
  build_three_levels(t, k);
  ASSERT_NO_FATAL_FAILURE(empty_the_middle(t, k));
  EXPECT_EQ(t.forward(), LEFT_AFTER);
  EXPECT_EQ(t.search(1, K81, 0), std::make_pair(1, 2050));
  EXPECT_EQ(t.search(1, K81, 2050), std::make_pair(1, 2050));
  ASSERT_NO_FATAL_FAILURE(t.remove(K81, 2050));
  EXPECT_EQ(check_file(t.f, {t.tree}), "");
  EXPECT_EQ(t.forward().size(), 8u);
}

// Leaves without entries as older files can hold them (the checker refuses
// such a tree):
//   root:  [lead Z] (K81,2000) [C] (K81,2040) [S]
//   Z:     Z0 () | (B) | Z1 (C, D)
//   C:     X1 () | (K81,2020) | X2 ()
//   S:     S0 (K81 2050, K81 2060, L81) | L81 | S1 (M81) | M81 | S2 ()
struct empty_leaves : text_tree {
  empty_leaves() {
    const std::vector<text_page> root = {{{K81, 2000}, {K81, 2040}}};
    const std::vector<text_page> inner = {
        {{"B", 1200}}, {{K81, 2020}}, {{L81, 3000}, {M81, 3100}}};
    const std::vector<text_page> leaves = {
        {}, {{"C", 1300}, {"D", 1400}}, {}, {},
        {{K81, 2050}, {K81, 2060}, {L81, 3000}}, {{M81, 3100}}, {}};
    tree.Root = build_text_tree(f, {root, inner, leaves});
    tree.NumKeys = 6;
  }
};

const std::vector<int32_t> ALL = {1300, 1400, 2050, 2060, 3000, 3100};

TEST(EmptyLeaf, WalksPassOverLeavesWithoutEntries) {
  empty_leaves t;
  EXPECT_EQ(t.forward(), ALL);
  EXPECT_EQ(t.backward(), std::vector<int32_t>(ALL.rbegin(), ALL.rend()));

  db_cursor c{};
  ASSERT_EQ(bt_setcursor(t.f, 1, &t.tree, &c), 1);
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 1300);  // the first entry, not the empty first leaf
  EXPECT_EQ(bt_atend(&c, 1), 1);
  struct step_case {
    int32_t n;
    int result;
    int32_t lands_on;
  };
  const step_case steps[] = {
      {2, 1, 2050},   // from D over X1 and X2
      {-1, 1, 1400},  // and back
      {3, 1, 3000}, {1, 1, 3100},
      {1, 0, 3100},   // only S2 follows: the last entry
      {-4, 1, 1400}, {-5, 0, 1300}, {0, 1, 1300}, {10, 0, 3100},
  };
  for (const step_case &s : steps) {
    EXPECT_EQ(bt_skip(&c, s.n), s.result) << s.n;
    EXPECT_EQ(bt_cursoraddr(&c, nullptr), s.lands_on) << s.n;
  }
  EXPECT_EQ(bt_atend(&c, 0), 1);  // S2 holds nothing: M81 is the last entry
  EXPECT_EQ(bt_atend(&c, 1), 0);
  ASSERT_EQ(bt_setcursor(t.f, -1, &t.tree, &c), 1);
  EXPECT_EQ(bt_skip(&c, -1), 1);
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 3100);

  // Address walks: counted over the entries only.
  ASSERT_EQ(bt_setcursor(t.f, 1, &t.tree, &c), 1);
  EXPECT_EQ(bt_seekaddr(&c, 1, 3000), 4);
  EXPECT_EQ(bt_seekaddr(&c, -1, 1400), -3);
  EXPECT_EQ(bt_seekaddr(&c, 1, 7), 5);  // absent: every entry to the end
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 3100);
  EXPECT_EQ(bt_seekaddr(&c, -1, 7), -6);
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 1300);

  // A cursor left on an empty leaf stands between the entries around it:
  // it reads the entry after it, a step forward lands there, a step back
  // on the entry before it.
  db_cursor on_x{};
  ASSERT_EQ(bt_search(t.f, 1, &on_x, text_key(K81).data(), 2050, &t.tree, 0), 1);
  uint8_t image[IND_PAGESIZE];
  ASSERT_EQ(ind_getpage(t.f, on_x.page, image, 0, IND_PAGESIZE), 1);
  const int32_t x2 = pg_prevpage(image);
  for (int32_t n : {0, 1, -1}) {
    on_x.page = x2;
    on_x.pos = 1;
    if (n != 0) {
      EXPECT_EQ(bt_skip(&on_x, n), 1) << n;
    }
    EXPECT_EQ(bt_cursoraddr(&on_x, nullptr), n < 0 ? 1400 : 2050) << n;
  }
}

TEST(EmptyLeaf, SearchesPassOverLeavesWithoutEntries) {
  empty_leaves t;
  struct search_case {
    int16_t dir;
    std::string key;
    int32_t addr;
    int found;
    int32_t lands_on;
    int32_t then;  // after a step forward, taken before the cursor is read
  };
  const search_case cases[] = {
      {1, "0", 0, 0, 1300, 1400},    // below all: Z0 is empty
      {-1, "0", 0, 0, 1300, 1400},
      {1, "Z", 0, 0, 3100, 3100},    // above all: S2 is empty
      {-1, "Z", 0, 0, 3100, 3100},
      {1, K81, 0, 1, 2050, 2060},    // the stale separators lead to Z1: look past X1 and X2
      {1, K81, 2060, 1, 2060, 3000},
      {-1, K81, 0, 1, 2060, 3000},
      {1, K81, 7, 0, 3000, 3100},    // an absent address: at the first other key
      {1, "K*", 0, 1, 2050, 2060},   // a pattern
  };
  for (const search_case &s : cases) {
    const int16_t wild = s.key == "K*";
    EXPECT_EQ(t.search(s.dir, s.key, s.addr, wild), std::make_pair(s.found, s.lands_on))
        << s.dir << " " << s.key.substr(0, 3) << " " << s.addr;
    EXPECT_EQ(t.after_search(s.dir, s.key, s.addr, wild), s.then)
        << s.dir << " " << s.key.substr(0, 3) << " " << s.addr;
  }
  db_cursor c{};
  ASSERT_EQ(bt_search(t.f, 1, &c, text_key("K*").data(), 0, &t.tree, 1), 1);
  EXPECT_EQ(bt_nextmatch(&c, 1, text_key("K*").data()), 1);
  EXPECT_EQ(bt_cursoraddr(&c, nullptr), 2060);
  EXPECT_EQ(bt_nextmatch(&c, 1, text_key("K*").data()), 0);
}

TEST(EmptyLeaf, CheckerReportsPagesWithoutEntries) {
  struct shape_case {
    const char *name;
    std::vector<text_page> inner, leaves;
    const char *report;
  };
  const shape_case cases[] = {
      {"inner page", {{}, {{"C", 30}}}, {{{"A", 10}}, {{"C", 30}}, {{"D", 40}}}, "inner page"},
      {"leaf", {{{"A", 10}}, {{"C", 30}}}, {{{"A", 10}}, {}, {{"C", 30}}, {{"D", 40}}}, "leaf"},
  };
  for (const shape_case &c : cases) {
    text_tree t;
    t.tree.Root = build_text_tree(t.f, {{{{"B", 20}}}, c.inner, c.leaves});
    t.tree.NumKeys = 3;
    const std::string why = check_file(t.f, {t.tree});
    EXPECT_NE(why.find(std::string(c.report) + " "), std::string::npos) << c.name << ": " << why;
    EXPECT_NE(why.find("has no entries"), std::string::npos) << c.name << ": " << why;
  }
}

TEST(EmptyLeaf, DeletesFindKeysBehindLeavesWithoutEntries) {
  empty_leaves t;
  // A cursor on D, the last entry before X1 and X2, moves on with it into
  // X1: it stands on the successor behind the empty leaves.
  db_cursor *on_d = bt_opencursor(t.f);
  ASSERT_EQ(bt_search(t.f, 1, on_d, text_key("D").data(), 0, &t.tree, 0), 1);
  ASSERT_NO_FATAL_FAILURE(t.remove("D", 1400));
  EXPECT_EQ(bt_skip(on_d, 1), 1);
  EXPECT_EQ(bt_cursoraddr(on_d, nullptr), 2050);
  EXPECT_EQ(bt_skip(on_d, -1), 1);
  EXPECT_EQ(bt_cursoraddr(on_d, nullptr), 1300);
  ASSERT_NO_FATAL_FAILURE(t.remove(K81, 2060));
  ASSERT_NO_FATAL_FAILURE(t.remove(K81, 2050));
  EXPECT_EQ(t.tree.NumKeys, 3);
  EXPECT_EQ(t.forward(), (std::vector<int32_t>{1300, 3000, 3100}));
  err_clear();
  EXPECT_EQ(bt_delete(t.f, text_key(K81).data(), 2050, &t.tree), 0);
  EXPECT_EQ(err_get(), DB_EKEYNOTFOUND);
  ASSERT_NO_FATAL_FAILURE(t.remove("C", 1300));
  ASSERT_NO_FATAL_FAILURE(t.remove(M81, 3100));
  EXPECT_EQ(t.forward(), (std::vector<int32_t>{3000}));
}

}  // namespace
