// Randomized model tests of the B-tree: thousands of inserts and deletes of
// (key, address) pairs, with many equal keys, mirrored into a std::multiset
// and checked with bt_check, with cursors standing on random entries.
//
// Groups:
//   Model   - per key type (LONG, WORD, DBADR, TEXT of varied sizes, TSTMP,
//             CFLOA: sized like a text, split like a number; long TEXT keys,
//             whose inner pages merge against the reserve, on seeds that
//             reach an inner page left without entries when it is not
//             refilled)
//             and per cache mode (small cache, no cache, write-through,
//             scrambled pages): two trees in one file, invariants checked
//             every few operations, a cursor walk compared with the model,
//             searches by key and address, reopen after flush and close.
//   Cursors - live cursors follow inserts and deletes around them; skips by
//             n, bt_seekaddr, bt_atend, bt_search with patterns and
//             bt_nextmatch agree with the model.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <set>

#include "ind_fixture.h"

namespace {

struct entry {
  keybuf key;
  int32_t addr;
};

struct entry_less {
  uint16_t type;
  bool operator()(const entry &a, const entry &b) const {
    return bt_compareentry(type, a.key.data(), a.addr, b.key.data(), b.addr) < 0;
  }
};

using model_set = std::multiset<entry, entry_less>;

// Random keys of one type, drawn from a small range so that equal keys are
// common. LONG_TEXTS: TEXT keys of 40 to 81 characters only, so that inner
// pages hold four or five separators and their merges meet the reserve.
struct key_maker {
  uint16_t type;
  std::mt19937 *rng;
  bool long_texts = false;
  int range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(*rng); }
  keybuf make() {
    switch (type) {
      case DB_WORD:
        return word_key(static_cast<int16_t>(range(0, 20) == 0 ? -32768 : range(-40, 40)));
      case DB_LONG:
      case DB_DBADR: {
        int pick = range(0, 40);
        if (pick == 0) return long_key(INT32_MIN);
        if (pick == 1) return long_key(INT32_MAX);
        return long_key(range(-60, 60));
      }
      case DB_CFLOA: {  // decimal texts; 1.5 and 1.50 are equal keys
        char text[40];
        int whole = range(-20, 20), frac = range(0, 9);
        std::snprintf(text, sizeof text, range(0, 1) ? "%d.%d" : "%d.%d0", whole, frac);
        std::string s = text;
        if (range(0, 3) == 0) s += std::string(static_cast<size_t>(range(1, 30)), '0');
        return text_key(s);
      }
      case DB_TSTMP:
        return tstmp_key(range(1, 3), range(1, 2), 1996, range(0, 1), range(0, 2), 0,
                         range(0, 3));
      default: {  // TEXT: short and long texts over a small alphabet
        int len = range(0, 2) == 0 ? range(20, 81) : range(0, 5);
        if (long_texts) len = range(0, 1) ? range(76, 81) : range(40, 60);
        std::string s;
        for (int i = 0; i < len; ++i) s += static_cast<char>('A' + range(0, 3));
        return text_key(s);
      }
    }
  }
};

struct mode {
  const char *name;
  uint16_t create_flags;
  uint16_t open_flags;
  int32_t cache_kb;
};

// One tree under test and its model.
struct tree_model {
  bt_tree tree;
  model_set set;
  std::vector<entry> pool;  // the same entries, for random picks
};

class model_run {
 public:
  model_run(uint16_t type, const mode &m, uint32_t seed, const std::string &path,
            bool long_texts = false)
      : type_(type), mode_(m), rng_(seed), keys_{type, &rng_, long_texts}, path_(path) {
    f_ = new_index(path, m.create_flags, m.open_flags, m.cache_kb, 8);
    for (tree_model &t : trees_) {
      t.tree = bt_tree{type, 0, 0};
      t.set = model_set(entry_less{type});
    }
  }
  ~model_run() {
    if (f_ != nullptr) (void)ind_close(f_);
  }

  db_indexfile *file() { return f_; }

  std::vector<bt_tree> triples() const {
    std::vector<bt_tree> out;
    for (const tree_model &t : trees_) out.push_back(t.tree);
    return out;
  }

  int32_t new_addr() {
    for (;;) {
      int32_t a = 1024 + 8 * std::uniform_int_distribution<int32_t>(0, 1 << 20)(rng_);
      if (used_addrs_.insert(a).second) return a;
    }
  }

  void insert(tree_model &t) {
    entry e{keys_.make(), new_addr()};
    err_clear();
    ASSERT_EQ(bt_insert(f_, e.key.data(), e.addr, &t.tree), 1) << "error " << err_get();
    ASSERT_EQ(err_get(), 0);
    t.set.insert(e);
    t.pool.push_back(e);
  }

  // Removes pool entry I from the tree and the model.
  void erase(tree_model &t, size_t i) {
    entry e = t.pool[i];
    err_clear();
    ASSERT_EQ(bt_delete(f_, e.key.data(), e.addr, &t.tree), 1) << "error " << err_get();
    ASSERT_EQ(err_get(), 0);
    auto it = t.set.find(e);
    ASSERT_NE(it, t.set.end());
    t.set.erase(it);
    t.pool[i] = t.pool.back();
    t.pool.pop_back();
  }

  void erase_missing(tree_model &t) {
    entry e{keys_.make(), 7};  // no record has address 7
    bt_tree before = t.tree;
    err_clear();
    EXPECT_EQ(bt_delete(f_, e.key.data(), e.addr, &t.tree), 0);
    EXPECT_EQ(err_get(), DB_EKEYNOTFOUND);
    EXPECT_EQ(t.tree.Root, before.Root);
    EXPECT_EQ(t.tree.NumKeys, before.NumKeys);
    err_clear();
  }

  void verify(const char *where) {
    std::string why = check_file(f_, triples());
    ASSERT_EQ(why, "") << where;
    for (tree_model &t : trees_) {
      std::vector<walked> w = walk_tree(f_, t.tree);
      ASSERT_EQ(w.size(), t.set.size()) << where;
      size_t i = 0;
      for (const entry &e : t.set) {
        ASSERT_EQ(w[i].addr, e.addr) << where << " at " << i;
        ASSERT_EQ(bt_compareentry(type_, w[i].key.data(), 0, e.key.data(), 0), 0) << where;
        ++i;
      }
    }
  }

  // Searches by key in both directions and by key and address.
  void check_searches(tree_model &t) {
    if (t.set.empty()) return;
    for (int n = 0; n < 4; ++n) {
      entry probe{keys_.make(), 0};
      db_cursor c{};
      // Descending, no address: the last entry not above the key, or the first.
      int r = bt_search(f_, -1, &c, probe.key.data(), 0, &t.tree, 0);
      auto up = t.set.upper_bound(entry{probe.key, INT32_MAX});
      const entry &want = up == t.set.begin() ? *t.set.begin() : *std::prev(up);
      bool has = up != t.set.begin() &&
                 bt_compareentry(type_, want.key.data(), 0, probe.key.data(), 0) == 0;
      ASSERT_EQ(r, has ? 1 : 0);
      ASSERT_EQ(bt_cursoraddr(&c, nullptr), want.addr);
      // Ascending: the first entry with the key, else near the first greater.
      r = bt_search(f_, 1, &c, probe.key.data(), 0, &t.tree, 0);
      auto lo = t.set.lower_bound(entry{probe.key, INT32_MIN});
      has = lo != t.set.end() && bt_compareentry(type_, lo->key.data(), 0, probe.key.data(), 0) == 0;
      ASSERT_EQ(r, has ? 1 : 0);
      int32_t got = bt_cursoraddr(&c, nullptr);
      if (has) {
        ASSERT_EQ(got, lo->addr);
      } else {
        bool ok = (lo != t.set.end() && got == lo->addr) ||
                  (lo != t.set.begin() && got == std::prev(lo)->addr);
        ASSERT_TRUE(ok);
      }
    }
    // By key and address: exactly that entry, over leaves of equal keys.
    const entry &e = t.pool[std::uniform_int_distribution<size_t>(0, t.pool.size() - 1)(rng_)];
    db_cursor c{};
    ASSERT_EQ(bt_search(f_, 1, &c, e.key.data(), e.addr, &t.tree, 0), 1);
    ASSERT_EQ(bt_cursoraddr(&c, nullptr), e.addr);
    ASSERT_EQ(bt_search(f_, 1, &c, e.key.data(), 3, &t.tree, 0), 0);
  }

  // Flushes, copies the file and opens the copy: the file alone holds the trees.
  void check_copy_after_flush() {
    ASSERT_EQ(ind_writehdr(f_), 1);
    ASSERT_EQ(ind_flush(f_), 1);
    std::string copy = path_ + ".copy";
    std::filesystem::copy_file(path_, copy, std::filesystem::copy_options::overwrite_existing);
    db_indexfile *g = ind_open(copy.c_str(), 0, 0, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(check_file(g, triples()), "");
    for (tree_model &t : trees_) EXPECT_EQ(walk_tree(g, t.tree).size(), t.set.size());
    EXPECT_EQ(ind_close(g), 1);
  }

  void reopen() {
    ASSERT_EQ(ind_close(f_), 1);
    f_ = ind_open(path_.c_str(), mode_.open_flags, mode_.cache_kb, 8);
    ASSERT_NE(f_, nullptr);
  }

  uint16_t type_;
  mode mode_;
  std::mt19937 rng_;
  key_maker keys_;
  std::string path_;
  db_indexfile *f_ = nullptr;
  std::array<tree_model, 2> trees_;
  std::set<int32_t> used_addrs_;
};

// Inserts and deletes at random, filling the trees up and emptying them
// again, with the invariants checked every CHECK_EVERY operations.
int tree_height(db_indexfile *f, const bt_tree &tree) {
  int h = 0;
  uint8_t image[IND_PAGESIZE];
  for (int32_t p = tree.Root; p != 0; p = pg_leadchild(image)) {
    if (!ind_getpage(f, p, image, 0, IND_PAGESIZE)) return -1;
    ++h;
  }
  return h;
}

void run_model(uint16_t type, const mode &m, uint32_t seed, int ops, int min_height,
               bool long_texts) {
  scratch_dir dir;
  model_run run(type, m, seed, dir.file("T.IND"), long_texts);
  ASSERT_NE(run.file(), nullptr);
  std::uniform_int_distribution<int> pct(0, 99);
  int height = 0;
  for (int op = 0; op < ops; ++op) {
    // Grow during the first half, shrink during the second.
    int insert_pct = op < ops / 2 ? 80 : 30;
    tree_model &t = run.trees_[pct(run.rng_) < 90 ? 0 : 1];
    if (t.pool.empty() || pct(run.rng_) < insert_pct) {
      ASSERT_NO_FATAL_FAILURE(run.insert(t));
    } else if (pct(run.rng_) < 3) {
      run.erase_missing(t);
    } else {
      size_t i = std::uniform_int_distribution<size_t>(0, t.pool.size() - 1)(run.rng_);
      ASSERT_NO_FATAL_FAILURE(run.erase(t, i));
    }
    // Every operation while the trees are small, less often as they grow.
    size_t size = run.trees_[0].set.size() + run.trees_[1].set.size();
    if (op % std::max<size_t>(1, size / 64) == 0) {
      ASSERT_NO_FATAL_FAILURE(run.verify(("after operation " + std::to_string(op)).c_str()));
      height = std::max(height, tree_height(run.file(), run.trees_[0].tree));
    }
    if (op % 97 == 0) {
      ASSERT_NO_FATAL_FAILURE(run.check_searches(run.trees_[0]));
    }
    if (op == ops / 2) {
      ASSERT_NO_FATAL_FAILURE(run.check_copy_after_flush());
      ASSERT_NO_FATAL_FAILURE(run.reopen());
      ASSERT_NO_FATAL_FAILURE(run.verify("after reopen"));
    }
  }
  EXPECT_GE(height, min_height) << "the run never built a tree that deep";
  // Empty both trees completely: every page goes back to the free chain.
  for (tree_model &t : run.trees_) {
    while (!t.pool.empty()) {
      ASSERT_NO_FATAL_FAILURE(run.erase(t, t.pool.size() - 1));
      if (t.pool.size() % 16 == 0) {
        ASSERT_NO_FATAL_FAILURE(run.verify("emptying"));
      }
    }
  }
  ASSERT_NO_FATAL_FAILURE(run.verify("emptied"));
  EXPECT_EQ(run.trees_[0].tree.Root, 0);
  EXPECT_EQ(run.file()->header.used_pages, 1);
  ASSERT_NO_FATAL_FAILURE(run.reopen());
  ASSERT_NO_FATAL_FAILURE(run.verify("emptied and reopened"));
}

const mode MODES[] = {
    {"SmallCache", 0, 0, 2},         // 4 slots: constant eviction
    {"NoCache", 0, 0, 0},            // every access goes to the file
    {"WriteThrough", 0, 0x02, 4},    // every write reaches the file at once
    {"Scrambled", IND_SCRAMBLED, 0, 8},
};

struct type_case {
  const char *name;
  uint16_t type;
  int ops;
  int min_height;  // the run must reach it, so inner pages split, borrow and merge
  bool long_texts = false;
  const uint32_t *seeds = nullptr;  // one per mode, in the order of MODES; null: derived
};

// Long texts whose runs (4000 operations), with a rebalance that left an
// inner text page without entries when the merge with its neighbour did
// not fit, reach such a page after 1484, 1836, 2475 and 2480 operations.
constexpr uint32_t LONG_TEXT_SEEDS[] = {59, 43, 11, 10};

const type_case TYPES[] = {
    {"Long", DB_LONG, 5000, 3}, {"Word", DB_WORD, 4000, 2}, {"Dbadr", DB_DBADR, 5000, 3},
    {"Text", DB_TEXT, 3000, 4}, {"Tstmp", DB_TSTMP, 3000, 3}, {"Cfloa", DB_CFLOA, 3000, 3},
    {"TextLong", DB_TEXT, 4000, 4, true, LONG_TEXT_SEEDS},
};

// Short names in test listings.
void PrintTo(const type_case &c, std::ostream *os) { *os << c.name; }
void PrintTo(const mode &m, std::ostream *os) { *os << m.name; }

class Model : public testing::TestWithParam<std::tuple<type_case, mode>> {};

TEST_P(Model, InsertsAndDeletesMatchTheModel) {
  const type_case &tc = std::get<0>(GetParam());
  const mode &m = std::get<1>(GetParam());
  // TARVELO_MODEL_SEED picks another fixed seed, for runs that hunt rare faults.
  // TARVELO_MODEL_OPS sets the operations of every run, for longer hunts.
  const char *seed_text = std::getenv("TARVELO_MODEL_SEED");
  const char *ops_text = std::getenv("TARVELO_MODEL_OPS");
  uint32_t seed = seed_text ? static_cast<uint32_t>(std::strtoul(seed_text, nullptr, 10)) : 1234u;
  int ops = ops_text ? std::atoi(ops_text) : tc.ops;
  seed += tc.type * 17u + m.cache_kb;
  if (tc.seeds != nullptr && !seed_text) {
    for (size_t i = 0; i < std::size(MODES); ++i)
      if (std::strcmp(MODES[i].name, m.name) == 0) seed = tc.seeds[i];
  }
  run_model(tc.type, m, seed, ops, seed_text ? 0 : tc.min_height, tc.long_texts);
}

INSTANTIATE_TEST_SUITE_P(
    Types, Model, testing::Combine(testing::ValuesIn(TYPES), testing::ValuesIn(MODES)),
    [](const testing::TestParamInfo<Model::ParamType> &info) {
      return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

}  // namespace

namespace {

// The model's view of one live cursor.
struct cursor_model {
  enum state_t { ON, MOVED, END } state = ON;
  entry at{};  // ON: the entry it stands on; MOVED: the successor it stands on
};

class cursor_run : public model_run {
 public:
  using model_run::model_run;

  tree_model &t() { return trees_[0]; }

  size_t index_of(const entry &e) {
    return static_cast<size_t>(std::distance(t().set.begin(), t().set.find(e)));
  }
  const entry &at_index(size_t i) { return *std::next(t().set.begin(), static_cast<long>(i)); }

  // Places cursor I on a random entry with a search by key and address.
  void place(size_t i) {
    const entry &e = t().pool[std::uniform_int_distribution<size_t>(0, t().pool.size() - 1)(rng_)];
    ASSERT_EQ(bt_search(f_, 1, cursors_[i], e.key.data(), e.addr, &t().tree, 0), 1);
    models_[i] = cursor_model{cursor_model::ON, e};
  }

  void open_cursors() {
    for (size_t i = 0; i < cursors_.size(); ++i) {
      cursors_[i] = bt_opencursor(f_);
      ASSERT_NE(cursors_[i], nullptr);
    }
  }

  void place_all() {
    for (size_t i = 0; i < cursors_.size(); ++i) ASSERT_NO_FATAL_FAILURE(place(i));
  }

  // After removing E: cursors on it move on to its successor.
  void removed(const entry &e) {
    entry_less less{type_};
    for (cursor_model &m : models_) {
      if (m.state == cursor_model::END) continue;
      if (less(m.at, e) || less(e, m.at)) continue;
      auto next = t().set.upper_bound(e);
      if (next == t().set.end()) {
        m.state = cursor_model::END;
      } else {
        m.state = cursor_model::MOVED;
        m.at = *next;
      }
    }
  }

  void check_cursors() {
    for (size_t i = 0; i < cursors_.size(); ++i) {
      cursor_view v = peek_cursor(cursors_[i]);
      const cursor_model &m = models_[i];
      if (m.state == cursor_model::END) {
        ASSERT_TRUE(v.kind == cursor_view::AFTER_LAST || v.kind == cursor_view::LOST)
            << "cursor " << i << " kind " << v.kind;
        if (!t().pool.empty()) {
          ASSERT_NO_FATAL_FAILURE(place(i));
        }
        continue;
      }
      ASSERT_EQ(v.kind, cursor_view::ON) << "cursor " << i;
      ASSERT_EQ(v.addr, m.at.addr) << "cursor " << i;
      ASSERT_EQ(v.moved, m.state == cursor_model::MOVED) << "cursor " << i;
    }
  }

  // One movement of a random cursor, compared with the model.
  void move_one() {
    if (t().set.empty()) return;
    size_t ci = std::uniform_int_distribution<size_t>(0, cursors_.size() - 1)(rng_);
    cursor_model &m = models_[ci];
    db_cursor *c = cursors_[ci];
    const int64_t size = static_cast<int64_t>(t().set.size());
    int64_t here = m.state == cursor_model::END ? size : static_cast<int64_t>(index_of(m.at));
    int kind = std::uniform_int_distribution<int>(0, 2)(rng_);
    if (kind == 0) {  // bt_skip by n
      int32_t n = std::uniform_int_distribution<int32_t>(-6, 6)(rng_);
      if (n == 0) {
        ASSERT_EQ(bt_skip(c, 0), 1);
        return;
      }
      int64_t want = here + n - ((n > 0 && m.state != cursor_model::ON) ? 1 : 0);
      int expect = 1;
      if (want >= size) want = size - 1, expect = 0;
      if (want < 0) want = 0, expect = 0;
      ASSERT_EQ(bt_skip(c, n), expect) << "skip " << n << " from " << here << " of " << size;
      m = cursor_model{cursor_model::ON, at_index(static_cast<size_t>(want))};
    } else if (kind == 1 && m.state != cursor_model::END) {  // bt_seekaddr
      int16_t dir = std::uniform_int_distribution<int>(0, 1)(rng_) ? 1 : -1;
      int64_t target = here + dir * std::uniform_int_distribution<int64_t>(0, 12)(rng_);
      bool present = target >= 0 && target < size;
      int32_t addr = present ? at_index(static_cast<size_t>(target)).addr : 5;
      int64_t want = present ? target : (dir == 1 ? size - 1 : 0);
      int64_t count = present ? target - here : (dir == 1 ? size - here : -(here + 1));
      ASSERT_EQ(bt_seekaddr(c, dir, addr), count);
      if (count != 0) m = cursor_model{cursor_model::ON, at_index(static_cast<size_t>(want))};
    } else if (m.state != cursor_model::END) {  // bt_atend, then a read
      ASSERT_EQ(bt_atend(c, 1), here == 0 ? 1 : 0);
      ASSERT_EQ(bt_atend(c, 0), here == size - 1 ? 1 : 0);
      ASSERT_EQ(bt_cursoraddr(c, nullptr), m.at.addr);
    }
  }

  std::array<db_cursor *, 5> cursors_{};
  std::array<cursor_model, 5> models_{};
};

void run_cursors(uint16_t type, uint32_t seed, int ops) {
  scratch_dir dir;
  cursor_run run(type, mode{"c", 0, 0, 4}, seed, dir.file("C.IND"));
  ASSERT_NE(run.file(), nullptr);
  for (int i = 0; i < 60; ++i) ASSERT_NO_FATAL_FAILURE(run.insert(run.t()));
  ASSERT_NO_FATAL_FAILURE(run.open_cursors());
  ASSERT_NO_FATAL_FAILURE(run.place_all());
  std::uniform_int_distribution<int> pct(0, 99);
  for (int op = 0; op < ops; ++op) {
    int insert_pct = op < ops / 2 ? 62 : 45;
    tree_model &t = run.t();
    if (t.pool.empty() || pct(run.rng_) < insert_pct) {
      ASSERT_NO_FATAL_FAILURE(run.insert(t));
    } else {
      // Often delete right under or next to a cursor.
      size_t i = std::uniform_int_distribution<size_t>(0, t.pool.size() - 1)(run.rng_);
      if (pct(run.rng_) < 40) {
        const cursor_model &m = run.models_[static_cast<size_t>(pct(run.rng_)) % run.models_.size()];
        if (m.state != cursor_model::END) {
          auto it = std::find_if(t.pool.begin(), t.pool.end(), [&](const entry &e) {
            return e.addr == m.at.addr;
          });
          if (it != t.pool.end()) i = static_cast<size_t>(it - t.pool.begin());
        }
      }
      entry gone = t.pool[i];
      ASSERT_NO_FATAL_FAILURE(run.erase(t, i));
      run.removed(gone);
    }
    ASSERT_NO_FATAL_FAILURE(run.check_cursors());
    ASSERT_NO_FATAL_FAILURE(run.move_one());
    ASSERT_NO_FATAL_FAILURE(run.check_cursors());
    if (op % 8 == 0) {
      ASSERT_EQ(check_file(run.file(), run.triples()), "");
    }
  }
}

uint32_t cursor_seed(uint32_t fixed) {
  const char *seed_text = std::getenv("TARVELO_MODEL_SEED");
  return seed_text ? fixed + static_cast<uint32_t>(std::strtoul(seed_text, nullptr, 10)) : fixed;
}

TEST(Cursors, FollowInsertsAndDeletesLong) { run_cursors(DB_LONG, cursor_seed(77u), 3000); }
TEST(Cursors, FollowInsertsAndDeletesText) { run_cursors(DB_TEXT, cursor_seed(78u), 2000); }
TEST(Cursors, FollowInsertsAndDeletesTstmp) { run_cursors(DB_TSTMP, cursor_seed(79u), 1500); }

// Pattern searches and bt_nextmatch against the model, on a TEXT tree.
TEST(Cursors, WildcardSearchesMatchTheModel) {
  scratch_dir dir;
  model_run run(DB_TEXT, mode{"w", 0, 0, 8}, cursor_seed(99u), dir.file("W.IND"));
  ASSERT_NE(run.file(), nullptr);
  tree_model &t = run.trees_[0];
  for (int i = 0; i < 600; ++i) ASSERT_NO_FATAL_FAILURE(run.insert(t));
  std::mt19937 rng(cursor_seed(5u));
  auto has_prefix = [](const entry &e, const std::string &p) {
    return std::strncmp(reinterpret_cast<const char *>(e.key.data()), p.c_str(), p.size()) == 0;
  };
  auto matches = [](const entry &e, const std::string &pattern) {
    return db_compare(DB_TEXT | DB_PATTERN, pattern.c_str(), e.key.data()) == 0;
  };
  const char *shapes[] = {"%s*", "%s?*", "%s*B", "%s#", "%s?", "%s*  "};
  for (int n = 0; n < 300; ++n) {
    const entry &from = t.pool[std::uniform_int_distribution<size_t>(0, t.pool.size() - 1)(rng)];
    std::string prefix(reinterpret_cast<const char *>(from.key.data()));
    prefix = prefix.substr(0, std::uniform_int_distribution<size_t>(0, std::min<size_t>(3, prefix.size()))(rng));
    char pattern_buf[100];
    std::snprintf(pattern_buf, sizeof pattern_buf, shapes[n % 6], prefix.c_str());
    std::string pattern = pattern_buf;
    std::string trimmed = pattern;
    // Blanks after a last '*' are cut, unless the '*' is the first character.
    if (trimmed.size() > 3 && trimmed.substr(trimmed.size() - 3) == "*  ") trimmed.resize(trimmed.size() - 2);

    // Ascending: the first entry from the prefix on that matches.
    const entry *want = nullptr;
    for (auto it = t.set.lower_bound(entry{text_key(prefix), INT32_MIN});
         it != t.set.end() && has_prefix(*it, prefix); ++it)
      if (matches(*it, trimmed)) {
        want = &*it;
        break;
      }
    db_cursor c{};
    ASSERT_EQ(bt_search(run.file(), 1, &c, text_key(pattern).data(), 0, &t.tree, 1),
              want ? 1 : 0) << pattern;
    if (want) {
      ASSERT_EQ(bt_cursoraddr(&c, nullptr), want->addr) << pattern;
    }

    // Descending: the last one up to the prefix's end that matches.
    const entry *want_down = nullptr;
    std::string high = prefix + "\xFF";
    auto it = t.set.upper_bound(entry{text_key(high), INT32_MAX});
    while (it != t.set.begin()) {
      --it;
      if (!has_prefix(*it, prefix)) break;
      if (matches(*it, trimmed)) {
        want_down = &*it;
        break;
      }
    }
    ASSERT_EQ(bt_search(run.file(), -1, &c, text_key(pattern).data(), 0, &t.tree, 1),
              want_down ? 1 : 0) << pattern;
    if (want_down) {
      ASSERT_EQ(bt_cursoraddr(&c, nullptr), want_down->addr) << pattern;
    }

    // bt_nextmatch from the ascending hit: the next matching entry.
    if (want) {
      ASSERT_EQ(bt_search(run.file(), 1, &c, text_key(pattern).data(), 0, &t.tree, 1), 1);
      auto next = std::next(t.set.find(*want));
      const entry *want_next = nullptr;
      for (; next != t.set.end() && has_prefix(*next, prefix); ++next)
        if (matches(*next, trimmed)) {
          want_next = &*next;
          break;
        }
      ASSERT_EQ(bt_nextmatch(&c, 1, text_key(pattern).data()), want_next ? 1 : 0) << pattern;
      if (want_next) {
        ASSERT_EQ(bt_cursoraddr(&c, nullptr), want_next->addr);
      }
    }
  }
}

}  // namespace
