// Damaged index files: every walk along the level links ends, keys longer
// than a key buffer are refused when their page is read, and the checker
// does not take its table sizes on trust.
//
// Groups:
//   Damaged - leaves linked in a circle (address walks, skips, the address
//             scan of searches and deletes, pattern walks) under a header
//             whose counters claim 2^31 pages; a page
//             with a 100-character key; a 512-byte file with such a header
//             given to the checker and the allocator.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "ind_fixture.h"

namespace {

// Runs BODY; when it has not returned after a minute it never will (a walk
// going round a circle): the run is reported and ended.
void ends(const char *what, const std::function<void()> &body) {
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 6000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
      std::fprintf(stderr, "%s does not end\n", what);
      std::_Exit(1);
    }
  });
  body();
  done = true;
  watchdog.join();
}

void put_header(const std::string &path, int32_t num_pages, int32_t used_pages,
                int32_t free_page) {
  std::vector<uint8_t> bytes = file_bytes(path);
  le32_put(bytes.data() + 2, static_cast<uint32_t>(num_pages));
  le32_put(bytes.data() + 6, static_cast<uint32_t>(used_pages));
  le32_put(bytes.data() + 10, static_cast<uint32_t>(free_page));
  std::FILE *out = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, IND_HEADERSIZE, out), static_cast<size_t>(IND_HEADERSIZE));
  std::fclose(out);
}

// Pages 1 and 2, leaves of equal TEXT keys K linked in a circle both ways;
// the header claims 0x7FFFFFFF pages. Opened without a cache, so that every
// page comes from the file.
struct circle_file {
  scratch_dir dir;
  std::string path = dir.file("C.IND");
  db_indexfile *f = nullptr;
  bt_tree tree{DB_TEXT, 1, 4};
  circle_file() {
    db_indexfile *g = new_index(path, 0, 0, 0, 0);
    EXPECT_NE(g, nullptr);
    for (int32_t p = 1; p <= 2; ++p) {
      EXPECT_EQ(ind_allocpage(g), p);
      uint8_t image[IND_PAGESIZE];
      bt_initpage(image, DB_TEXT, 0);
      for (int32_t i = 0; i < 2; ++i) {
        uint8_t e[IND_ENTRYMAX] = {};
        en_setaddr(e, 1024 + 8 * (2 * p + i));
        e[IND_ENTRYHEAD] = 'K';
        pg_insert(image, e, DB_TEXT, pg_used(image));
      }
      pg_setnext(image, 3 - p);
      pg_setprev(image, 3 - p);
      EXPECT_EQ(ind_putpage(g, p, image, 0, IND_PAGESIZE), 1);
    }
    EXPECT_EQ(ind_close(g), 1);
    put_header(path, 0x7FFFFFFF, 3, 0x7FFFFFFF);
    f = ind_open(path.c_str(), 0, 0, 4);
    EXPECT_NE(f, nullptr);
  }
  ~circle_file() {
    if (f != nullptr) (void)ind_close(f);
  }
};

TEST(Damaged, WalksAlongLeavesInACircleEnd) {
  circle_file c;
  ASSERT_NE(c.f, nullptr);
  const keybuf k = text_key("K");
  struct walk_case {
    const char *name;
    std::function<int64_t(db_indexfile *, bt_tree *)> run;
    int64_t result;
  };
  auto on_page_1 = [](db_indexfile *f) {
    db_cursor cur{};
    cur.owner = f;
    cur.type = DB_TEXT;
    cur.page = 1;
    cur.pos = 1;
    return cur;
  };
  const walk_case cases[] = {
      {"seekaddr forward",
       [&](db_indexfile *f, bt_tree *) {
         db_cursor cur = on_page_1(f);
         return int64_t{bt_seekaddr(&cur, 1, 7)} > 0 ? 1 : 0;
       },
       1},
      {"seekaddr backward",
       [&](db_indexfile *f, bt_tree *) {
         db_cursor cur = on_page_1(f);
         return int64_t{bt_seekaddr(&cur, -1, 7)} < 0 ? 1 : 0;
       },
       1},
      {"skip forward",
       [&](db_indexfile *f, bt_tree *) {
         db_cursor cur = on_page_1(f);
         return int64_t{bt_skip(&cur, INT32_MAX)};
       },
       0},
      {"skip backward",
       [&](db_indexfile *f, bt_tree *) {
         db_cursor cur = on_page_1(f);
         return int64_t{bt_skip(&cur, -INT32_MAX)};
       },
       0},
      {"address search",
       [&](db_indexfile *f, bt_tree *t) {
         db_cursor cur{};
         return int64_t{bt_search(f, 1, &cur, k.data(), 7, t, 0)};
       },
       0},
      {"pattern search",
       [&](db_indexfile *f, bt_tree *t) {
         db_cursor cur{};
         return int64_t{bt_search(f, 1, &cur, text_key("K*X").data(), 0, t, 1)};
       },
       0},
      {"next match",
       [&](db_indexfile *f, bt_tree *) {
         db_cursor cur = on_page_1(f);
         return int64_t{bt_nextmatch(&cur, 1, text_key("K*X").data())};
       },
       0},
      {"delete", [&](db_indexfile *f, bt_tree *t) { return int64_t{bt_delete(f, k.data(), 7, t)}; },
       0},
  };
  for (const walk_case &w : cases) {
    err_clear();
    int64_t result = -1;
    ends(w.name, [&] { result = w.run(c.f, &c.tree); });
    EXPECT_EQ(result, w.result) << w.name;
    EXPECT_EQ(err_get(), DB_EPAGEREAD) << w.name;
  }
}

// A stored key of 100 characters would overrun every key buffer it is
// copied into (82 bytes, 84 in the search's pattern walk).
TEST(Damaged, KeyLongerThanAKeyBufferIsRefused) {
  scratch_dir dir;
  db_indexfile *f = new_index(dir.file("K.IND"), 0, 0, 16, 4);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ind_allocpage(f), 1);
  uint8_t image[IND_PAGESIZE];
  bt_initpage(image, DB_TEXT, 0);
  uint8_t e[IND_ENTRYHEAD + 102] = {};
  en_setaddr(e, 1024);
  std::memset(e + IND_ENTRYHEAD, 'A', 100);
  pg_insert(image, e, DB_TEXT, pg_used(image));
  ASSERT_EQ(ind_putpage(f, 1, image, 0, IND_PAGESIZE), 1);
  bt_tree tree{DB_TEXT, 1, 1};

  err_clear();
  EXPECT_EQ(walk_tree(f, tree).size(), 0u);
  EXPECT_EQ(err_get(), DB_EPAGEREAD);
  db_cursor c{};
  c.owner = f;
  c.type = DB_TEXT;
  c.page = 1;
  c.pos = 1;
  keybuf key{};
  err_clear();
  EXPECT_EQ(bt_cursoraddr(&c, key.data()), 0);
  EXPECT_EQ(err_get(), DB_EPAGEREAD);
  err_clear();
  EXPECT_EQ(bt_search(f, 1, &c, text_key("A*").data(), 0, &tree, 1), 0);
  EXPECT_EQ(err_get(), DB_EPAGEREAD);
  err_clear();
  EXPECT_EQ(bt_insert(f, text_key("B").data(), 2048, &tree), 0);
  EXPECT_EQ(err_get(), DB_EPAGEREAD);
  EXPECT_NE(check_file(f, {tree}), "");
  // 81 characters, the longest text key, is read as before.
  pg_remove(image, DB_TEXT, bt_emptyused(DB_TEXT));
  e[IND_ENTRYHEAD + 81] = 0;
  pg_insert(image, e, DB_TEXT, pg_used(image));
  ASSERT_EQ(ind_putpage(f, 1, image, 0, IND_PAGESIZE), 1);
  EXPECT_EQ(check_file(f, {tree}), "");
  c.page = 1;
  EXPECT_EQ(bt_cursoraddr(&c, key.data()), 1024);
  EXPECT_EQ(key[80], 'A');
  EXPECT_EQ(ind_close(f), 1);
}

// A file of page 0 alone whose header claims 0x7FFFFFFF pages in use and
// held: the checker does not size its tables by it, the allocator does not
// count past it.
TEST(Damaged, HeaderClaimingEveryPageIsNotTakenOnTrust) {
  scratch_dir dir;
  std::string path = dir.file("H.IND");
  db_indexfile *f = new_index(path, 0, 0, 0, 0);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ind_close(f), 1);
  std::filesystem::resize_file(path, 512);
  put_header(path, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF);
  f = ind_open(path.c_str(), 0, 0, 0);
  ASSERT_NE(f, nullptr);
  std::string why;
  ends("bt_check", [&] { why = check_file(f, {}); });
  EXPECT_NE(why.find("free_page 2147483647"), std::string::npos) << why;
  err_clear();
  EXPECT_EQ(ind_allocpage(f), -1);
  EXPECT_EQ(err_get(), DB_EPAGEWRITE);
  EXPECT_EQ(f->header.free_page, 0x7FFFFFFF);
  EXPECT_EQ(f->header.used_pages, 0x7FFFFFFF);
  (void)ind_close(f);
}

}  // namespace
