// The index file: header, creation, allocation, release, scrambling and
// the operations on one page image.
//
// Groups:
//   Create   - sizes 0 and 8 KB give the stated files and headers; a failed
//              pre-extension is recorded as the length the file has; the
//              created handle is set up for use without closing the file.
//   Alloc    - first page, the 16-page extension, free-chain order, and
//              allocations that fail half-way leave the header as it was.
//   Scramble - stored bytes of scrambled pages, page 0 plain, partial writes.
//   Open     - read-only close writes nothing, grow to a smaller size, a
//              header whose counters cannot be right is refused; grow never
//              lowers num_pages (a file whose count runs past its end).
//   PageOps  - pg_entry past the end, pg_fits with the inner-page reserve.
#include "ind_fixture.h"

namespace {

ind_header header_of(const std::vector<uint8_t> &bytes) {
  ind_header h;
  h.flags = le16_get(bytes.data());
  h.num_pages = le32_geti(bytes.data() + 2);
  h.used_pages = le32_geti(bytes.data() + 6);
  h.free_page = le32_geti(bytes.data() + 10);
  h.free_chain = le32_geti(bytes.data() + 14);
  return h;
}

TEST(Create, SizesGiveTheStatedFiles) {
  struct size_case {
    int32_t kb;
    int32_t bytes;
    int32_t pages;
  };
  const size_case cases[] = {{0, 1024, 2}, {-5, 1024, 2}, {1, 1024, 2}, {8, 8192, 16}};
  for (const size_case &c : cases) {
    scratch_dir dir;
    std::string path = dir.file("A.IND");
    err_clear();
    db_indexfile *f = ind_create(path.c_str(), 0x0042, c.kb);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->num_vpages, 0);
    EXPECT_EQ(f->cursors, nullptr);
    ASSERT_EQ(ind_close(f), 1);
    std::vector<uint8_t> bytes = file_bytes(path);
    ASSERT_EQ(static_cast<int32_t>(bytes.size()), c.bytes) << c.kb;
    ind_header h = header_of(bytes);
    EXPECT_EQ(h.flags, 0x0042);
    EXPECT_EQ(h.num_pages, c.pages);
    EXPECT_EQ(h.used_pages, 1);
    EXPECT_EQ(h.free_page, 1);
    EXPECT_EQ(h.free_chain, 0);
    for (size_t i = IND_HEADERSIZE; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
  }
}

// Regression: the header claimed the size asked for although the extension
// had failed, so num_pages counted pages the file did not have.
TEST(Create, FailedPreExtensionRecordsTheRealLength) {
  scratch_dir dir;
  std::string path = dir.file("X.IND");
  fault_plan plan;
  plan.op = file_op::write;
  plan.page = 2;  // the extension writes from offset 1024 on
  db_indexfile *f;
  {
    fault_guard guard(&plan);
    err_clear();
    f = ind_create(path.c_str(), 0, 8);
  }
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(plan.fired, 1);
  EXPECT_EQ(err_get(), DB_EWRITE);
  EXPECT_EQ(f->header.num_pages, 2);
  ASSERT_EQ(ind_close(f), 1);
  EXPECT_EQ(file_size(path.c_str()), 1024);
  EXPECT_EQ(header_of(file_bytes(path)).num_pages, 2);
  // The file grows by allocation as any other.
  f = ind_open(path.c_str(), 0, 16, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ind_allocpage(f), 1);
  EXPECT_EQ(ind_allocpage(f), 2);
  EXPECT_EQ(f->header.num_pages, 18);
  EXPECT_EQ(file_size(path.c_str()), 18 * 512);
  ASSERT_EQ(ind_close(f), 1);
}

TEST(Create, SetUpWithoutClosingTheFile) {
  scratch_dir dir;
  std::string path = dir.file("N.IND");
  db_indexfile *f = ind_create(path.c_str(), IND_SCRAMBLED, 8);
  ASSERT_NE(f, nullptr);
  f = ind_setup(f, 0, 16, 10);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->num_vpages, 32);
  EXPECT_EQ(f->num_cursors, 10);
  EXPECT_EQ(f->clock, 2u);  // preloaded: page 0
  EXPECT_EQ(f->header.num_pages, 16);
  EXPECT_EQ(f->header.flags, IND_SCRAMBLED);
  // Held exclusively all the time: no other opener gets in.
  for (uint16_t flags : {uint16_t{0}, uint16_t{0x01}, IND_OPEN_READONLY}) {
    err_clear();
    EXPECT_EQ(ind_open(path.c_str(), flags, 16, 0), nullptr) << flags;
    EXPECT_EQ(err_get(), DB_EINDOPEN);
  }
  bt_tree tree{DB_LONG, 0, 0};
  for (int32_t k = 0; k < 100; ++k) ASSERT_EQ(bt_insert(f, long_key(k).data(), 1024 + 8 * k, &tree), 1);
  ASSERT_NE(bt_opencursor(f), nullptr);
  EXPECT_EQ(ind_setup(f, 0, 64, 2), f);  // a second call changes nothing
  EXPECT_EQ(f->num_vpages, 32);
  ASSERT_EQ(ind_close(f), 1);
  f = ind_open(path.c_str(), 0, 16, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(check_file(f, {tree}), "");
  EXPECT_EQ(walk_tree(f, tree).size(), 100u);
  ASSERT_EQ(ind_close(f), 1);
  // Without memory for the cache the handle is closed and released; the
  // file stays and opens.
  f = ind_create(path.c_str(), 0, 1);
  ASSERT_NE(f, nullptr);
  mem_failafter(0);
  err_clear();
  EXPECT_EQ(ind_setup(f, 0, 16, 10), nullptr);
  EXPECT_EQ(err_get(), DB_ENOMEM);
  mem_failafter(-1);
  f = ind_open(path.c_str(), 0, 16, 0);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ind_close(f), 1);
}

TEST(Alloc, FirstPageThenTheSixteenPageExtension) {
  scratch_dir dir;
  std::string path = dir.file("A.IND");
  db_indexfile *f = new_index(path);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ind_allocpage(f), 1);
  EXPECT_EQ(f->header.num_pages, 2);
  EXPECT_EQ(ind_allocpage(f), 2);  // past num_pages: 16 zero pages appended
  EXPECT_EQ(f->header.num_pages, 18);
  EXPECT_EQ(f->header.free_page, 3);
  EXPECT_EQ(f->header.used_pages, 3);
  EXPECT_EQ(file_size(path.c_str()), 18 * 512);
  for (int32_t p = 3; p < 18; ++p) EXPECT_EQ(ind_allocpage(f), p);
  EXPECT_EQ(f->header.num_pages, 18);
  EXPECT_EQ(ind_allocpage(f), 18);
  EXPECT_EQ(f->header.num_pages, 34);
  ASSERT_EQ(ind_close(f), 1);
  EXPECT_EQ(header_of(file_bytes(path)).free_page, 19);
}

TEST(Alloc, FreeChainIsLastInFirstOut) {
  scratch_dir dir;
  db_indexfile *f = new_index(dir.file("A.IND"));
  ASSERT_NE(f, nullptr);
  for (int i = 1; i <= 10; ++i) ASSERT_EQ(ind_allocpage(f), i);
  EXPECT_EQ(f->header.used_pages, 11);
  ASSERT_EQ(ind_freepage(f, 7), 1);
  EXPECT_EQ(f->header.used_pages, 10);
  ASSERT_EQ(ind_freepage(f, 9), 1);
  EXPECT_EQ(f->header.used_pages, 9);
  EXPECT_EQ(f->header.free_chain, 9);
  EXPECT_EQ(ind_allocpage(f), 9);
  EXPECT_EQ(f->header.used_pages, 10);
  EXPECT_EQ(ind_allocpage(f), 7);
  EXPECT_EQ(f->header.used_pages, 11);
  EXPECT_EQ(f->header.free_chain, 0);
  EXPECT_EQ(ind_allocpage(f), 11);
  EXPECT_EQ(ind_freepage(f, 0), 0);   // page 0 is never released
  EXPECT_EQ(ind_freepage(f, 12), 0);  // never handed out
  ASSERT_EQ(ind_close(f), 1);
}

// A link that could not be read never becomes the chain's head, and the
// header is as it was before the failed call.
TEST(Alloc, UnreadLinkNeverBecomesTheChain) {
  scratch_dir dir;
  db_indexfile *f = new_index(dir.file("A.IND"), 0, 0, 0);  // no cache: reads hit the file
  ASSERT_NE(f, nullptr);
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(ind_allocpage(f), i);
  ASSERT_EQ(ind_freepage(f, 2), 1);
  ASSERT_EQ(ind_freepage(f, 3), 1);
  const ind_header before = f->header;
  fault_plan plan;
  plan.op = file_op::read;
  plan.page = 3;
  {
    fault_guard guard(&plan);
    err_clear();
    EXPECT_EQ(ind_allocpage(f), -1);
    EXPECT_EQ(err_get(), DB_EPAGEREAD);
  }
  EXPECT_EQ(plan.fired, 1);
  EXPECT_EQ(f->header.free_chain, before.free_chain);
  EXPECT_EQ(f->header.used_pages, before.used_pages);
  EXPECT_EQ(f->header.free_page, before.free_page);
  EXPECT_EQ(ind_allocpage(f), 3);
  EXPECT_EQ(ind_allocpage(f), 2);
  // A link pointing where no released page can be is refused as well.
  ASSERT_EQ(ind_freepage(f, 4), 1);
  uint8_t bad[4];
  le32_put(bad, 99);
  ASSERT_EQ(ind_putpage(f, 4, bad, 0, 4), 1);
  err_clear();
  EXPECT_EQ(ind_allocpage(f), -1);
  EXPECT_EQ(f->header.free_chain, 4);
  ASSERT_EQ(ind_close(f), 1);
}

TEST(Alloc, FailedExtensionKeepsTheHighWaterMark) {
  scratch_dir dir;
  db_indexfile *f = new_index(dir.file("A.IND"));
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ind_allocpage(f), 1);
  fault_plan plan;
  plan.op = file_op::write;
  plan.page = 5;  // the fourth of the sixteen appended pages
  {
    fault_guard guard(&plan);
    err_clear();
    EXPECT_EQ(ind_allocpage(f), -1);
    EXPECT_EQ(err_get(), DB_EPAGEWRITE);
  }
  EXPECT_EQ(f->header.free_page, 2);
  EXPECT_EQ(f->header.used_pages, 2);
  EXPECT_EQ(f->header.num_pages, 5);  // pages 2, 3 and 4 were appended
  EXPECT_EQ(ind_allocpage(f), 2);     // fits now without extension
  EXPECT_EQ(ind_allocpage(f), 3);
  EXPECT_EQ(ind_allocpage(f), 4);
  EXPECT_EQ(ind_allocpage(f), 5);
  EXPECT_EQ(f->header.num_pages, 21);
  ASSERT_EQ(ind_close(f), 1);
}

TEST(Scramble, StoredBytesFollowPageAndPosition) {
  scratch_dir dir;
  std::string path = dir.file("S.IND");
  db_indexfile *f = new_index(path, IND_SCRAMBLED, 0, 0);
  ASSERT_NE(f, nullptr);
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(ind_allocpage(f), i);
  uint8_t page[IND_PAGESIZE];
  for (int i = 0; i < IND_PAGESIZE; ++i) page[i] = static_cast<uint8_t>(0xA5 ^ i);
  ASSERT_EQ(ind_rawwrite(f, 1, 0, IND_PAGESIZE, page), 1);
  const uint8_t four[4] = {1, 2, 3, 4};
  ASSERT_EQ(ind_rawwrite(f, 3, 4, 4, four), 1);
  uint8_t back[IND_PAGESIZE];
  ASSERT_EQ(ind_rawread(f, 1, 0, IND_PAGESIZE, back), 1);
  EXPECT_EQ(std::memcmp(back, page, IND_PAGESIZE), 0);
  uint8_t part[3];
  ASSERT_EQ(ind_rawread(f, 3, 5, 3, part), 1);  // positions 5..7, not 0..2
  EXPECT_EQ(part[0], 2);
  EXPECT_EQ(part[2], 4);
  ASSERT_EQ(ind_close(f), 1);
  std::vector<uint8_t> bytes = file_bytes(path);
  EXPECT_EQ(bytes[512 + 0], page[0] ^ 0x01);
  EXPECT_EQ(bytes[512 + 255], page[255] ^ 0x00);
  EXPECT_EQ(bytes[512 + 511], page[511] ^ static_cast<uint8_t>(1 + 511));
  for (int p = 4; p < 8; ++p) EXPECT_EQ(bytes[3 * 512 + p], four[p - 4] ^ static_cast<uint8_t>(3 + p));
  EXPECT_EQ(header_of(bytes).free_page, 4);  // page 0 is plain
  EXPECT_EQ(header_of(bytes).flags, IND_SCRAMBLED);
}

TEST(Open, ReadOnlyCloseWritesNothing) {
  scratch_dir dir;
  std::string path = dir.file("R.IND");
  db_indexfile *f = new_index(path);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ind_close(f), 1);
  f = ind_open(path.c_str(), IND_OPEN_READONLY, 16, 0);
  ASSERT_NE(f, nullptr);
  fault_plan plan = counting_plan();
  {
    fault_guard guard(&plan);
    EXPECT_EQ(ind_close(f), 1);
  }
  EXPECT_EQ(plan.writes, 0);
}

TEST(Open, GrowToASmallerSizeChangesNothing) {
  scratch_dir dir;
  std::string path = dir.file("G.IND");
  db_indexfile *f = ind_create(path.c_str(), 0, 8);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ind_close(f), 1);
  f = ind_open(path.c_str(), 0, 16, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ind_grow(f, 4), 1);
  EXPECT_EQ(ind_grow(f, 8), 1);
  EXPECT_EQ(f->header.num_pages, 16);
  EXPECT_EQ(ind_grow(f, 20), 1);
  EXPECT_EQ(f->header.num_pages, 40);
  ASSERT_EQ(ind_close(f), 1);
  EXPECT_EQ(file_size(path.c_str()), 20 * 1024);
  EXPECT_EQ(header_of(file_bytes(path)).num_pages, 40);
}

// Regression: a file whose num_pages ran past its end (as the create of
// older code left it after a failed pre-extension) had pages only in the
// cache; grow then took num_pages from the file's length, below
// free_page: the base could not be opened again, and the next allocation
// appended zero pages over tree pages.
TEST(Open, GrowNeverLowersThePageCount) {
  scratch_dir dir;
  std::string path = dir.file("G.IND");
  db_indexfile *f = new_index(path);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ind_close(f), 1);
  std::vector<uint8_t> bytes = file_bytes(path);
  le32_put(bytes.data() + 2, 16);  // 16 pages in a file of 2
  std::FILE *out = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(out, nullptr);
  std::fwrite(bytes.data(), 1, IND_HEADERSIZE, out);
  std::fclose(out);

  f = ind_open(path.c_str(), 0, 16, 0);  // deferred: new pages stay in the cache
  ASSERT_NE(f, nullptr);
  bt_tree tree{DB_LONG, 0, 0};
  int32_t k = 0;
  for (; f->header.free_page < 12; ++k) ASSERT_EQ(bt_insert(f, long_key(k).data(), 1024 + 8 * k, &tree), 1);
  ASSERT_EQ(file_size(path.c_str()), 1024);
  ASSERT_EQ(ind_grow(f, 12), 1);  // 8 more pages on the file's 2
  EXPECT_EQ(f->header.num_pages, 16);
  ASSERT_EQ(ind_flush(f), 1);
  for (; f->header.free_page < 20; ++k) ASSERT_EQ(bt_insert(f, long_key(k).data(), 1024 + 8 * k, &tree), 1);
  EXPECT_GE(f->header.num_pages, f->header.free_page);
  EXPECT_EQ(check_file(f, {tree}), "");
  EXPECT_EQ(static_cast<int32_t>(walk_tree(f, tree).size()), k);
  ASSERT_EQ(ind_close(f), 1);
  f = ind_open(path.c_str(), 0, 16, 0);
  ASSERT_NE(f, nullptr) << err_get();
  EXPECT_EQ(check_file(f, {tree}), "");
  EXPECT_EQ(static_cast<int32_t>(walk_tree(f, tree).size()), k);
  ASSERT_EQ(ind_close(f), 1);
}

TEST(Open, ImpossibleHeaderIsRefused) {
  scratch_dir dir;
  std::string path = dir.file("H.IND");
  db_indexfile *f = new_index(path);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ind_close(f), 1);
  // free_chain at or above free_page: the allocator would follow it.
  std::vector<uint8_t> bytes = file_bytes(path);
  le32_put(bytes.data() + 14, 5);
  std::FILE *out = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(out, nullptr);
  std::fwrite(bytes.data(), 1, 18, out);
  std::fclose(out);
  err_clear();
  EXPECT_EQ(ind_open(path.c_str(), 0, 16, 4), nullptr);
  EXPECT_EQ(err_get(), DB_EPAGEREAD);
  err_clear();
  EXPECT_EQ(ind_open(dir.file("MISSING.IND").c_str(), 0, 16, 4), nullptr);
  EXPECT_EQ(err_get(), DB_EINDOPEN);
}

TEST(Open, FailuresReleaseEverything) {
  scratch_dir dir;
  std::string path = dir.file("M.IND");
  err_clear();
  EXPECT_EQ(ind_create(dir.file("NO/SUCH/DIR.IND").c_str(), 0, 1), nullptr);
  EXPECT_EQ(err_get(), DB_EINDCREATE);
  db_indexfile *f = new_index(path);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ind_close(f), 1);
  // The handle, the buffers, the slot table, the cursor table: each can fail.
  for (int32_t n = 0; n < 4; ++n) {
    mem_failafter(n);
    err_clear();
    EXPECT_EQ(ind_open(path.c_str(), 0, 16, 4), nullptr) << n;
    EXPECT_EQ(err_get(), DB_ENOMEM) << n;
    mem_failafter(-1);
  }
  // A file shorter than its header says: the preload reads short.
  std::filesystem::resize_file(path, 512);
  f = ind_open(path.c_str(), 0, 16, 4);
  ASSERT_NE(f, nullptr);  // free_page 1: only page 0 is preloaded
  for (int i = 0; i < 3; ++i) ASSERT_GE(ind_allocpage(f), 1);
  ASSERT_EQ(ind_close(f), 1);
  std::filesystem::resize_file(path, 1024);
  err_clear();
  EXPECT_EQ(ind_open(path.c_str(), 0, 16, 4), nullptr);
  EXPECT_EQ(err_get(), DB_EPAGEREAD);
}

TEST(PageOps, EntryPastTheEndIsTheFirstFreeByte) {
  uint8_t page[IND_PAGESIZE];
  bt_initpage(page, DB_LONG, 0);
  keybuf k = long_key(5);
  uint8_t e[IND_ENTRYMAX] = {};
  std::memcpy(e + 8, k.data(), 4);
  pg_insert(page, e, DB_LONG, pg_used(page));
  pg_insert(page, e, DB_LONG, pg_used(page));
  EXPECT_EQ(pg_count(page), 2);
  EXPECT_EQ(pg_used(page), 12 + 3 * 12);
  EXPECT_EQ(pg_offset(page, DB_LONG, 3), 48);
  EXPECT_EQ(pg_offset(page, DB_LONG, 99), 48);
  EXPECT_EQ(pg_entry(page, DB_LONG, 7), page + 48);
  // Text: walked entry by entry.
  bt_initpage(page, DB_TEXT, 0);
  EXPECT_EQ(pg_used(page), 12 + 8 + 2);
  uint8_t t[IND_ENTRYMAX] = {};
  std::memcpy(t + 8, "ABC", 4);
  pg_insert(page, t, DB_TEXT, pg_used(page));
  EXPECT_EQ(pg_offset(page, DB_TEXT, 2), 22 + 12);
  EXPECT_EQ(pg_offset(page, DB_TEXT, 5), 22 + 12);
  pg_remove(page, DB_TEXT, 22);
  EXPECT_EQ(pg_count(page), 0);
  EXPECT_EQ(pg_used(page), 22);
  for (int i = 22; i < IND_PAGESIZE; ++i) ASSERT_EQ(page[i], 0);
}

TEST(PageOps, InnerTextPagesKeepTheReserve) {
  uint8_t entry[IND_ENTRYMAX] = {};
  std::memset(entry + 8, 'A', 39);  // key of 40 bytes: entry of 48
  for (bool inner : {false, true}) {
    uint8_t page[IND_PAGESIZE];
    bt_initpage(page, DB_TEXT, inner ? 5 : 0);
    while (pg_used(page) + 48 <= 512 - 82) pg_insert(page, entry, DB_TEXT, pg_used(page));
    // Room for one more, but it would leave fewer than 82 bytes free.
    EXPECT_EQ(pg_fits(page, entry, DB_TEXT), inner ? 0 : 1) << inner;
  }
  uint8_t page[IND_PAGESIZE];
  bt_initpage(page, DB_LONG, 5);  // fixed-size keys: no reserve
  uint8_t e[IND_ENTRYMAX] = {};
  while (pg_used(page) + 12 <= 512) pg_insert(page, e, DB_LONG, pg_used(page));
  EXPECT_EQ(pg_used(page), 504);
  EXPECT_EQ(pg_fits(page, e, DB_LONG), 0);
}

}  // namespace
