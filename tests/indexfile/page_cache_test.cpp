// The page cache: set-up figures, lookups, eviction order, deferred and
// write-through puts, flush, reset, statistics and failed transfers.
//
// Groups:
//   CacheSetup - slots and stamps after open, one preload read.
//   CacheUse   - hits without file access, misses, LRU eviction order, the
//                pages held after loads, reset, flush, no cache at all.
//   CacheModel - random gets, puts and failed transfers against a reference
//                LRU list: the same hits and the same pages held, the page
//                map and use list checked after every step.
//   CacheFault - a failed write-back keeps the slot with its own page, a
//                failed read empties it, a failed write-through put forgets
//                it; the next access sees the file.
//   CacheCheck - a B-tree read of a cached page checked once is checked
//                again after the buffer changes (a put, a reset, a new
//                load) or for another key type: a damaged image is refused
//                every time.
#include <functional>

#include "ind_fixture.h"
#include "platform/fault_inject.h"

namespace {

// The pages the slots hold, ascending (-1 for each empty slot, first).
std::vector<int32_t> slot_pages(const db_indexfile *f) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < f->num_vpages; ++i) out.push_back(f->slots[i].page);
  std::sort(out.begin(), out.end());
  return out;
}

std::string cache_fault(db_indexfile *f) {
  char why[200];
  return ind_checkcache(f, why, sizeof why) ? "" : why;
}

// A closed file whose free_page is FREE_PAGE, page p (1..) filled with p.
std::string file_with_pages(const scratch_dir &dir, int32_t free_page) {
  std::string path = dir.file("P.IND");
  db_indexfile *f = new_index(path, 0, 0, 0, 0);
  EXPECT_NE(f, nullptr);
  uint8_t page[IND_PAGESIZE];
  for (int32_t p = 1; p < free_page; ++p) {
    EXPECT_EQ(ind_allocpage(f), p);
    std::memset(page, p, sizeof page);
    EXPECT_EQ(ind_putpage(f, p, page, 0, IND_PAGESIZE), 1);
  }
  EXPECT_EQ(ind_close(f), 1);
  return path;
}

TEST(CacheSetup, NewBaseReadsOnlyPageZero) {
  scratch_dir dir;
  std::string path = file_with_pages(dir, 1);
  fault_plan plan = counting_plan();
  db_indexfile *f;
  {
    fault_guard guard(&plan);
    f = ind_open(path.c_str(), 0, 16, 4);
  }
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(plan.reads, 2);  // the header, then the preload of page 0
  EXPECT_EQ(f->num_vpages, 32);
  for (int32_t i = 0; i < 32; ++i) {
    EXPECT_EQ(f->slots[i].page, i);
    EXPECT_EQ(f->slots[i].dirty, 0);
    EXPECT_EQ(f->slots[i].stamp, i == 0 ? 1u : 0u);
  }
  EXPECT_EQ(f->clock, 2u);
  EXPECT_EQ(f->calls, 0u);
  ASSERT_EQ(ind_close(f), 1);
}

TEST(CacheSetup, PreloadStampsAndTheFirstEviction) {
  scratch_dir dir;
  std::string path = file_with_pages(dir, 5);
  db_indexfile *f = ind_open(path.c_str(), 0, 16, 4);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->slots[0].stamp, 5u);
  for (uint32_t i = 1; i <= 4; ++i) EXPECT_EQ(f->slots[i].stamp, i);
  for (int32_t i = 5; i < 32; ++i) EXPECT_EQ(f->slots[i].stamp, 0u);
  EXPECT_EQ(f->clock, 6u);
  uint8_t page[IND_PAGESIZE];
  ASSERT_EQ(ind_getpage(f, 3, page, 0, IND_PAGESIZE), 1);
  EXPECT_EQ(page[100], 3);
  // Raise free_page past the table; page 32 is then looked up and missed.
  for (int32_t p = 5; p <= 33; ++p) ASSERT_EQ(ind_allocpage(f), p);
  std::memset(page, 0x32, sizeof page);
  ASSERT_EQ(ind_putpage(f, 32, page, 0, IND_PAGESIZE), 1);  // a miss: straight to the file
  EXPECT_EQ(f->slots[31].page, 31);
  ASSERT_EQ(ind_getpage(f, 32, page, 0, IND_PAGESIZE), 1);
  EXPECT_EQ(page[0], 0x32);
  std::vector<int32_t> pages = slot_pages(f);
  // The slot of page 5 (never used, the lowest such page) was taken.
  EXPECT_EQ(f->slots[5].page, 32);
  EXPECT_EQ(pages[5], 6);
  EXPECT_EQ(pages[30], 31);
  EXPECT_EQ(pages[31], 32);
  ASSERT_EQ(ind_close(f), 1);
}

TEST(CacheUse, AllocatedPageIsWrittenIntoItsSlot) {
  scratch_dir dir;
  db_indexfile *f = new_index(dir.file("A.IND"));
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ind_allocpage(f), 1);
  uint32_t calls = f->calls, hits = f->hits;
  fault_plan plan = counting_plan();
  uint8_t page[IND_PAGESIZE] = {7};
  {
    fault_guard guard(&plan);
    ASSERT_EQ(ind_putpage(f, 1, page, 0, IND_PAGESIZE), 1);
  }
  EXPECT_EQ(f->calls, calls + 1);
  EXPECT_EQ(f->hits, hits + 1);
  EXPECT_EQ(plan.reads + plan.writes, 0);
  EXPECT_EQ(f->slots[1].dirty, 1);
  ASSERT_EQ(ind_close(f), 1);
}

TEST(CacheUse, MissedWriteGoesToTheFileOnly) {
  scratch_dir dir;
  std::string path = file_with_pages(dir, 8);
  db_indexfile *f = ind_open(path.c_str(), 0, 2, 0);  // 4 slots: pages 0..3
  ASSERT_NE(f, nullptr);
  std::vector<int32_t> before = slot_pages(f);
  fault_plan plan = counting_plan();
  uint8_t page[IND_PAGESIZE] = {9};
  {
    fault_guard guard(&plan);
    ASSERT_EQ(ind_putpage(f, 6, page, 0, IND_PAGESIZE), 1);
  }
  EXPECT_EQ(f->calls, 1u);
  EXPECT_EQ(f->hits, 0u);
  EXPECT_EQ(plan.writes, 1);
  EXPECT_EQ(slot_pages(f), before);
  ASSERT_EQ(ind_close(f), 1);
}

TEST(CacheUse, DeferredHeaderReachesTheFileAtFlush) {
  scratch_dir dir;
  std::string path = dir.file("D.IND");
  db_indexfile *f = new_index(path);
  ASSERT_NE(f, nullptr);
  fault_plan plan = counting_plan();
  {
    fault_guard guard(&plan);
    ASSERT_EQ(ind_allocpage(f), 1);
  }
  EXPECT_EQ(plan.writes, 0);
  EXPECT_EQ(f->slots[0].dirty, 1);
  EXPECT_EQ(le32_geti(file_bytes(path).data() + 10), 1);  // free_page still 1 in the file
  ASSERT_EQ(ind_flush(f), 1);
  EXPECT_EQ(le32_geti(file_bytes(path).data() + 10), 2);
  plan = counting_plan();
  {
    fault_guard guard(&plan);
    EXPECT_EQ(ind_flush(f), 1);  // nothing dirty: nothing written
  }
  EXPECT_EQ(plan.writes, 0);
  ASSERT_EQ(ind_close(f), 1);
}

#ifdef TARVELO_FAULT_INJECTION
// Writes back its dirty pages in page order, and without memory for the
// order in slot order: every page reaches the file either way.
TEST(CacheUse, FlushWritesEveryDirtyPageWithOrWithoutMemoryForItsOrder) {
  for (bool memory : {true, false}) {
    SCOPED_TRACE(memory ? "with memory" : "without memory");
    scratch_dir dir;
    std::string path = file_with_pages(dir, 6);
    db_indexfile *f = ind_open(path.c_str(), 0, 16, 0);
    ASSERT_NE(f, nullptr);
    for (int32_t p : {4, 2, 5}) {
      uint8_t page[IND_PAGESIZE];
      std::memset(page, 0x40 + p, sizeof page);
      ASSERT_EQ(ind_putpage(f, p, page, 0, IND_PAGESIZE), 1);
    }
    std::vector<int32_t> written;
    auto record = [](file_op op, fhandle, int32_t position, int32_t count, void *ctx) -> int32_t {
      if (op == file_op::write) static_cast<std::vector<int32_t> *>(ctx)->push_back(position / IND_PAGESIZE);
      return op == file_op::seek ? 0 : count;
    };
    file_setfault(record, &written);
    fault_reset();
    if (!memory) fault_arm(fault_kind::alloc, 1, fault_mode::persist);
    EXPECT_EQ(ind_flush(f), 1);
    fault_reset();
    file_setfault(nullptr, nullptr);
    if (memory) {
      EXPECT_EQ(written, (std::vector<int32_t>{2, 4, 5}));
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<int32_t>{2, 4, 5}));
    for (int32_t i = 0; i < f->num_vpages; ++i) EXPECT_EQ(f->slots[i].dirty, 0);
    ASSERT_EQ(ind_close(f), 1);
    const std::vector<uint8_t> bytes = file_bytes(path);
    for (int32_t p : {2, 4, 5}) EXPECT_EQ(bytes[static_cast<size_t>(p) * IND_PAGESIZE + 7], 0x40 + p);
  }
}
#endif

TEST(CacheUse, LeastRecentlyUsedIsEvicted) {
  scratch_dir dir;
  std::string path = file_with_pages(dir, 10);
  db_indexfile *f = ind_open(path.c_str(), 0, 2, 0);  // stamps: 1..3 for pages 1..3, page 0 last
  ASSERT_NE(f, nullptr);
  uint8_t page[IND_PAGESIZE];
  ASSERT_EQ(ind_getpage(f, 5, page, 0, IND_PAGESIZE), 1);  // evicts page 1
  EXPECT_EQ(slot_pages(f), (std::vector<int32_t>{0, 2, 3, 5}));
  ASSERT_EQ(ind_getpage(f, 2, page, 0, IND_PAGESIZE), 1);  // hit: page 3 is now the oldest
  ASSERT_EQ(ind_getpage(f, 8, page, 0, IND_PAGESIZE), 1);
  EXPECT_EQ(slot_pages(f), (std::vector<int32_t>{0, 2, 5, 8}));
  EXPECT_EQ(page[0], 8);
  ASSERT_EQ(ind_getpage(f, 1, page, 0, IND_PAGESIZE), 1);  // evicts page 0
  EXPECT_EQ(slot_pages(f), (std::vector<int32_t>{1, 2, 5, 8}));
  EXPECT_EQ(f->calls, 4u);
  EXPECT_EQ(f->hits, 1u);
  ASSERT_EQ(ind_close(f), 1);
}

TEST(CacheUse, ResetEmptiesTheTableAndLoadsFillItFromTheFront) {
  scratch_dir dir;
  std::string path = file_with_pages(dir, 10);
  db_indexfile *f = ind_open(path.c_str(), 0, 16, 0);
  ASSERT_NE(f, nullptr);
  uint8_t page[IND_PAGESIZE];
  ASSERT_EQ(ind_getpage(f, 4, page, 0, IND_PAGESIZE), 1);
  uint32_t calls = f->calls, hits = f->hits;
  ASSERT_EQ(ind_reset(f), 1);
  EXPECT_EQ(f->clock, 0u);
  for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(f->slots[i].page, -1);
  EXPECT_EQ(f->calls, calls);  // statistics survive a reset
  EXPECT_EQ(f->hits, hits);
  ASSERT_EQ(ind_getpage(f, 7, page, 0, IND_PAGESIZE), 1);
  EXPECT_EQ(page[0], 7);
  EXPECT_EQ(slot_pages(f)[31], 7);
  EXPECT_EQ(slot_pages(f)[30], -1);
  ASSERT_EQ(ind_getpage(f, 3, page, 0, IND_PAGESIZE), 1);
  EXPECT_EQ(slot_pages(f)[30], 3);
  EXPECT_EQ(slot_pages(f)[31], 7);
  EXPECT_EQ(cache_fault(f), "");
  ASSERT_EQ(ind_getpage(f, 7, page, 0, IND_PAGESIZE), 1);
  EXPECT_EQ(f->hits, hits + 1);
  ASSERT_EQ(ind_close(f), 1);
}

TEST(CacheUse, WithoutCacheReadsCountNothingWritesCountCalls) {
  scratch_dir dir;
  std::string path = file_with_pages(dir, 4);
  db_indexfile *f = ind_open(path.c_str(), 0, 0, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->num_vpages, 0);
  uint8_t page[IND_PAGESIZE];
  ASSERT_EQ(ind_getpage(f, 2, page, 0, IND_PAGESIZE), 1);
  EXPECT_EQ(page[0], 2);
  ASSERT_EQ(ind_putpage(f, 2, page, 0, IND_PAGESIZE), 1);
  EXPECT_EQ(f->calls, 1u);
  EXPECT_EQ(f->hits, 0u);
  EXPECT_EQ(ind_flush(f), 1);
  ASSERT_EQ(ind_close(f), 1);
}

TEST(CacheUse, WriteThroughWritesAtOnceAndStaysClean) {
  scratch_dir dir;
  std::string path = file_with_pages(dir, 4);
  db_indexfile *f = ind_open(path.c_str(), 0x02, 16, 0);
  ASSERT_NE(f, nullptr);
  uint8_t page[IND_PAGESIZE];
  std::memset(page, 0x55, sizeof page);
  ASSERT_EQ(ind_putpage(f, 2, page, 10, 20), 1);
  EXPECT_EQ(f->slots[2].dirty, 0);
  EXPECT_EQ(f->hits, 1u);
  std::vector<uint8_t> bytes = file_bytes(path);
  EXPECT_EQ(bytes[2 * 512 + 10], 0x55);
  EXPECT_EQ(bytes[2 * 512 + 30], 2);
  ASSERT_EQ(ind_close(f), 1);
}

TEST(CacheFault, FailedWriteBackKeepsTheSlotWithItsOwnPage) {
  scratch_dir dir;
  std::string path = file_with_pages(dir, 10);
  db_indexfile *f = ind_open(path.c_str(), 0, 2, 0);
  ASSERT_NE(f, nullptr);
  uint8_t page[IND_PAGESIZE];
  std::memset(page, 0xEE, sizeof page);
  ASSERT_EQ(ind_putpage(f, 1, page, 0, IND_PAGESIZE), 1);  // slot of page 1 dirty
  ASSERT_EQ(ind_getpage(f, 2, page, 0, 4), 1);
  ASSERT_EQ(ind_getpage(f, 3, page, 0, 4), 1);
  ASSERT_EQ(ind_getpage(f, 0, page, 0, 4), 1);  // page 1 is now the oldest
  fault_plan plan;
  plan.op = file_op::write;
  {
    fault_guard guard(&plan);
    err_clear();
    EXPECT_EQ(ind_getpage(f, 6, page, 0, IND_PAGESIZE), 0);
    EXPECT_EQ(err_get(), DB_EPAGEWRITE);
  }
  EXPECT_EQ(slot_pages(f), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(f->slots[1].dirty, 1);
  ASSERT_EQ(ind_getpage(f, 1, page, 0, IND_PAGESIZE), 1);
  EXPECT_EQ(page[0], 0xEE);
  ASSERT_EQ(ind_getpage(f, 6, page, 0, IND_PAGESIZE), 1);  // page 2 goes now
  EXPECT_EQ(page[0], 6);
  ASSERT_EQ(ind_close(f), 1);
  EXPECT_EQ(file_bytes(path)[512], 0xEE);
}

TEST(CacheFault, FailedReadLeavesAnEmptySlot) {
  scratch_dir dir;
  std::string path = file_with_pages(dir, 10);
  db_indexfile *f = ind_open(path.c_str(), 0, 2, 0);
  ASSERT_NE(f, nullptr);
  uint8_t page[IND_PAGESIZE];
  std::memset(page, 0xAB, sizeof page);
  fault_plan plan;
  plan.op = file_op::read;
  {
    fault_guard guard(&plan);
    err_clear();
    EXPECT_EQ(ind_getpage(f, 7, page, 0, IND_PAGESIZE), 0);
    EXPECT_EQ(err_get(), DB_EPAGEREAD);
  }
  EXPECT_EQ(page[0], 0xAB);  // the destination is untouched
  EXPECT_EQ(slot_pages(f), (std::vector<int32_t>{-1, 0, 2, 3}));
  EXPECT_EQ(cache_fault(f), "");
  ASSERT_EQ(ind_getpage(f, 7, page, 0, IND_PAGESIZE), 1);
  EXPECT_EQ(page[0], 7);
  EXPECT_EQ(slot_pages(f), (std::vector<int32_t>{0, 2, 3, 7}));
  ASSERT_EQ(ind_getpage(f, 1, page, 0, IND_PAGESIZE), 1);
  EXPECT_EQ(page[0], 1);
  ASSERT_EQ(ind_close(f), 1);
}

TEST(CacheFault, FailedWriteThroughPutForgetsTheSlot) {
  scratch_dir dir;
  std::string path = file_with_pages(dir, 4);
  db_indexfile *f = ind_open(path.c_str(), 0x02, 2, 0);
  ASSERT_NE(f, nullptr);
  uint8_t page[IND_PAGESIZE];
  std::memset(page, 0x77, sizeof page);
  fault_plan plan;
  plan.op = file_op::write;
  {
    fault_guard guard(&plan);
    err_clear();
    EXPECT_EQ(ind_putpage(f, 2, page, 0, IND_PAGESIZE), 0);
    EXPECT_EQ(err_get(), DB_EPAGEWRITE);
  }
  EXPECT_EQ(slot_pages(f), (std::vector<int32_t>{-1, 0, 1, 3}));
  ASSERT_EQ(ind_getpage(f, 2, page, 0, IND_PAGESIZE), 1);
  EXPECT_EQ(page[0], 2);  // what the file holds
  // A page at or above free_page is never looked up.
  err_clear();
  EXPECT_EQ(ind_getpage(f, 4, page, 0, 4), 0);
  EXPECT_EQ(err_get(), DB_EPAGEREAD);
  ASSERT_EQ(ind_close(f), 1);
}

TEST(CacheFault, FailedFlushKeepsTheSlotDirtyAndCloseReports24) {
  scratch_dir dir;
  std::string path = file_with_pages(dir, 4);
  db_indexfile *f = ind_open(path.c_str(), 0, 16, 0);
  ASSERT_NE(f, nullptr);
  uint8_t page[IND_PAGESIZE] = {1};
  ASSERT_EQ(ind_putpage(f, 2, page, 0, IND_PAGESIZE), 1);
  fault_plan plan;
  plan.op = file_op::write;
  plan.shots = 2;
  {
    fault_guard guard(&plan);
    err_clear();
    EXPECT_EQ(ind_flush(f), 0);
    EXPECT_EQ(err_get(), DB_EPAGEWRITE);
    EXPECT_EQ(f->slots[2].dirty, 1);
    EXPECT_EQ(ind_close(f), 0);
    EXPECT_EQ(err_get(), DB_EINDCLOSE);
  }
}

// A reference of the cache: the pages held from the least to the most
// recently used. A miss takes the oldest; a failed read leaves nothing in
// its place (the slot becomes the next victim); a failed write-through put
// forgets the page.
struct lru_model {
  std::vector<int32_t> order;  // -1: an empty slot, always at the front
  void use(int32_t p) {
    order.erase(std::find(order.begin(), order.end(), p));
    order.push_back(p);
  }
  void forget(int32_t p) {
    order.erase(std::find(order.begin(), order.end(), p));
    order.insert(order.begin(), -1);
  }
  bool holds(int32_t p) const { return std::find(order.begin(), order.end(), p) != order.end(); }
  std::vector<int32_t> sorted() const {
    std::vector<int32_t> v = order;
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST(CacheModel, RandomUseMatchesTheReferenceLru) {
  struct mode {
    uint16_t open_flags;
    int32_t cache_kb;
    int32_t pages;
  };
  // Few slots over many pages (constant eviction, long probe runs in the
  // map), and a cache as large as the file.
  for (const mode m : {mode{0, 4, 300}, mode{0x02, 4, 300}, mode{0, 16, 20}, mode{0x02, 2, 9}}) {
    SCOPED_TRACE(testing::Message() << "flags " << m.open_flags << " cache " << m.cache_kb);
    scratch_dir dir;
    std::string path = file_with_pages(dir, m.pages);
    db_indexfile *f = ind_open(path.c_str(), m.open_flags, m.cache_kb, 0);
    ASSERT_NE(f, nullptr);
    const int32_t n = f->num_vpages;
    lru_model ref;
    // After the preload: pages never handed out first, then 1.., page 0 last.
    const int32_t loaded = std::min(n, m.pages);
    for (int32_t p = loaded; p < n; ++p) ref.order.push_back(p);
    for (int32_t p = 1; p < loaded; ++p) ref.order.push_back(p);
    ref.order.push_back(0);
    std::vector<uint8_t> content(static_cast<size_t>(m.pages));
    for (int32_t p = 0; p < m.pages; ++p) content[static_cast<size_t>(p)] = static_cast<uint8_t>(p);
    std::mt19937 rng(7);
    uint8_t page[IND_PAGESIZE];
    for (int step = 0; step < 3000; ++step) {
      const int32_t p = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(m.pages - 1));
      const uint32_t what = rng() % 10;
      const uint32_t hits = f->hits;
      const bool held = ref.holds(p);
      if (what < 6) {  // a get, one in six with a failing read
        const bool fail = what == 0 && !held;
        fault_plan plan;
        plan.op = file_op::read;
        plan.shots = fail ? 1 : 0;
        fault_guard guard(&plan);
        if (fail) {
          ASSERT_EQ(ind_getpage(f, p, page, 0, IND_PAGESIZE), 0);
          ref.order.erase(ref.order.begin());
          ref.order.insert(ref.order.begin(), -1);
        } else {
          ASSERT_EQ(ind_getpage(f, p, page, 0, IND_PAGESIZE), 1) << "step " << step;
          ASSERT_EQ(page[0], content[static_cast<size_t>(p)]) << "page " << p << ", step " << step;
          if (!held) {
            ref.order.erase(ref.order.begin());
            ref.order.push_back(p);
          } else {
            ref.use(p);
          }
        }
      } else {  // a put of the page's first bytes
        const bool fail = what == 9 && (m.open_flags & 0x02) && held;
        const uint8_t v = static_cast<uint8_t>(rng());
        fault_plan plan;
        plan.op = file_op::write;
        plan.shots = fail ? 1 : 0;
        fault_guard guard(&plan);
        std::memset(page, v, 8);
        if (fail) {
          ASSERT_EQ(ind_putpage(f, p, page, 0, 8), 0);
          ref.forget(p);
        } else {
          ASSERT_EQ(ind_putpage(f, p, page, 0, 8), 1);
          content[static_cast<size_t>(p)] = v;
          if (held) ref.use(p);
        }
      }
      ASSERT_EQ(f->hits - hits, held ? 1u : 0u) << "page " << p << ", step " << step;
      ASSERT_EQ(slot_pages(f), ref.sorted()) << "step " << step;
      if (step % 7 == 0) {
        ASSERT_EQ(cache_fault(f), "") << "step " << step;
      }
    }
    ASSERT_EQ(ind_close(f), 1);
    std::vector<uint8_t> bytes = file_bytes(path);
    for (int32_t p = 1; p < m.pages; ++p)
      EXPECT_EQ(bytes[static_cast<size_t>(p) * IND_PAGESIZE], content[static_cast<size_t>(p)]) << p;
  }
}

// A TEXT leaf with the keys "A" and "B".
std::vector<uint8_t> text_leaf() {
  std::vector<uint8_t> image(IND_PAGESIZE);
  bt_initpage(image.data(), DB_TEXT, 0);
  for (char c : {'A', 'B'}) {
    uint8_t e[IND_ENTRYHEAD + 2] = {};
    en_setaddr(e, 1024 + c);
    e[IND_ENTRYHEAD] = static_cast<uint8_t>(c);
    pg_insert(image.data(), e, DB_TEXT, pg_used(image.data()));
  }
  return image;
}

// A closed file whose pages 1..FREE_PAGE-1 each hold text_leaf().
std::string file_of_leaves(const scratch_dir &dir, int32_t free_page) {
  std::string path = dir.file("L.IND");
  db_indexfile *f = new_index(path, 0, 0, 0, 0);
  EXPECT_NE(f, nullptr);
  std::vector<uint8_t> leaf = text_leaf();
  for (int32_t p = 1; p < free_page; ++p) {
    EXPECT_EQ(ind_allocpage(f), p);
    EXPECT_EQ(ind_putpage(f, p, leaf.data(), 0, IND_PAGESIZE), 1);
  }
  EXPECT_EQ(ind_close(f), 1);
  return path;
}

TEST(CacheCheck, ChangedBufferIsCheckedAgain) {
  std::vector<uint8_t> bad = text_leaf();
  pg_setused(bad.data(), 600);  // past the page: no walk may trust it
  struct change_case {
    const char *name;
    // Makes page 1 read as BAD; null: page 1 is BAD in the file at the open.
    std::function<void(db_indexfile *)> damage;
  };
  const change_case cases[] = {
      {"damaged in the file before the open (preloaded)", nullptr},
      {"whole image put",
       [&](db_indexfile *f) { ASSERT_EQ(ind_putpage(f, 1, bad.data(), 0, IND_PAGESIZE), 1); }},
      {"used_bytes put alone",
       [&](db_indexfile *f) { ASSERT_EQ(ind_putpage(f, 1, bad.data() + 8, 8, 2), 1); }},
      {"file rewritten, then reset",
       [&](db_indexfile *f) {
         ASSERT_EQ(ind_rawwrite(f, 1, 0, IND_PAGESIZE, bad.data()), 1);
         ASSERT_EQ(ind_reset(f), 1);
       }},
      {"file rewritten, page evicted and loaded into a checked slot",
       [&](db_indexfile *f) {
         ASSERT_EQ(ind_rawwrite(f, 1, 0, IND_PAGESIZE, bad.data()), 1);
         uint8_t image[IND_PAGESIZE];
         for (int32_t p = 4; p <= 7; ++p) ASSERT_EQ(bt_readpage(f, p, image, DB_TEXT), 1);
         ASSERT_EQ(slot_pages(f), (std::vector<int32_t>{4, 5, 6, 7}));
       }},
  };
  for (const change_case &c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    std::string path = file_of_leaves(dir, 8);
    if (!c.damage) {
      db_indexfile *g = ind_open(path.c_str(), 0, 0, 0);
      ASSERT_NE(g, nullptr);
      ASSERT_EQ(ind_putpage(g, 1, bad.data(), 0, IND_PAGESIZE), 1);
      ASSERT_EQ(ind_close(g), 1);
    }
    db_indexfile *f = ind_open(path.c_str(), 0, 2, 0);  // 4 slots: pages 0..3
    ASSERT_NE(f, nullptr);
    uint8_t image[IND_PAGESIZE];
    for (int32_t p = 2; p <= 3; ++p) ASSERT_EQ(bt_readpage(f, p, image, DB_TEXT), 1);
    if (c.damage) {
      ASSERT_EQ(bt_readpage(f, 1, image, DB_TEXT), 1);
      c.damage(f);
    }
    for (int round = 0; round < 2; ++round) {
      err_clear();
      EXPECT_EQ(bt_readpage(f, 1, image, DB_TEXT), 0);
      EXPECT_EQ(err_get(), DB_EPAGEREAD);
    }
    EXPECT_EQ(cache_fault(f), "");
    // A sound image put back is read again.
    std::vector<uint8_t> leaf = text_leaf();
    ASSERT_EQ(ind_putpage(f, 1, leaf.data(), 0, IND_PAGESIZE), 1);
    EXPECT_EQ(bt_readpage(f, 1, image, DB_TEXT), 1);
    EXPECT_EQ(pg_count(image), 2);
    ASSERT_EQ(ind_close(f), 1);
  }
}

TEST(CacheCheck, PageCheckedForOneKeyTypeIsCheckedForAnother) {
  scratch_dir dir;
  std::string path = file_of_leaves(dir, 2);
  for (int32_t cache_kb : {16, 0}) {
    SCOPED_TRACE(cache_kb);
    db_indexfile *f = ind_open(path.c_str(), 0, cache_kb, 0);
    ASSERT_NE(f, nullptr);
    uint8_t image[IND_PAGESIZE];
    ASSERT_EQ(bt_readpage(f, 1, image, DB_TEXT), 1);
    // Short text entries do not add up to the used_bytes of LONG entries.
    err_clear();
    EXPECT_EQ(bt_readpage(f, 1, image, DB_LONG), 0);
    EXPECT_EQ(err_get(), DB_EPAGEREAD);
    EXPECT_EQ(bt_readpage(f, 1, image, DB_TEXT), 1);
    ASSERT_EQ(ind_close(f), 1);
  }
}

}  // namespace
