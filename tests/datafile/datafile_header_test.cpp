// The data file and its header.
//
// Groups:
//   Create  - byte image of a new file for several sizes, flags, the
//             failures 21, 28 and 38.
//   Open    - version refusal, warning 31 and open_count, old-layout fixes
//             (which scramble keys count as missing), unusable headers,
//             share modes (read-write and read-only exclusive), read-only
//             openings that never write.
//   Close   - open_count and lastuse written back, error 30; a shared
//             close writes lastuse alone.
//   Reload  - reading the header again: the old-layout fixes stay, a short
//             read or an unusable header leaves the copy.
//   Grow    - extend, grow to and grow for, their failures.
#include <algorithm>
#include <chrono>

#include "datafile_fixture.h"

namespace {

db_datafile *create_closed(const std::string &path, int32_t kb = 8, uint16_t flags = 0) {
  db_datafile *df = dat_create(path.c_str(), flags, kb);
  if (df != nullptr && !dat_close(df)) return nullptr;
  return df;
}

// ---- Create -------------------------------------------------------------

TEST(Create, NewFileImage) {
  struct size_case {
    int32_t kb;
    int32_t bytes;
  };
  for (size_case c : {size_case{-3, 1024}, {0, 1024}, {1, 1024}, {8, 8192}, {130, 133120}}) {
    SCOPED_TRACE(c.kb);
    scratch_dir dir;
    std::string path = dir.file("T.DAT");
    err_clear();
    open_datafile df(dat_create(path.c_str(), 0x7F00, c.kb));
    ASSERT_NE(df.df, nullptr);
    EXPECT_EQ(err_get(), 0);
    EXPECT_EQ(df->open_flags, 0);
    EXPECT_TRUE(dat_isexclusive(df));
    std::vector<uint8_t> b = file_bytes(path);
    ASSERT_EQ(static_cast<int32_t>(b.size()), c.bytes);
    EXPECT_EQ(le16(b, 0), 0);                // in_call
    EXPECT_EQ(le16(b, 2) & 0xFFFF, 0x7F00);  // base_flags
    EXPECT_EQ(le16(b, 4), 0x0200);           // version
    EXPECT_EQ(le16(b, 6), 8);                // fieldsize
    EXPECT_EQ(le32(b, 8), 0);                // change_count
    EXPECT_EQ(le32(b, 12), c.bytes);         // file_size
    EXPECT_EQ(le32(b, 16), 1024);            // next_rec
    for (int at = 20; at < 48; at += 4) EXPECT_EQ(le32(b, at), 0) << at;
    EXPECT_GE(le16(b, 50), 2020);  // created: year
    EXPECT_GE(b[49], 1);           // created: month
    EXPECT_LE(b[49], 12);
    EXPECT_TRUE(std::equal(b.begin() + 48, b.begin() + 60, b.begin() + 60));  // lastuse
    EXPECT_EQ(le16(b, 72), 0);                                                // spare
    EXPECT_EQ(le16(b, 74), 1);                                                // open_count
    EXPECT_TRUE(std::equal(b.begin() + 52, b.begin() + 60, b.begin() + 76));  // scramble_key
    EXPECT_EQ(le16(b, 84), 4);                                                // slot_offset
    EXPECT_EQ(le16(b, 86), 20);                                               // slot_size
    for (size_t at = 88; at < b.size(); ++at) ASSERT_EQ(b[at], 0) << at;
    EXPECT_EQ(df->header.file_size, c.bytes);
  }
}

TEST(Create, Failures) {
  scratch_dir dir;
  std::string path = dir.file("T.DAT");

  err_clear();
  EXPECT_EQ(dat_create(dir.file("NO/SUCH/T.DAT").c_str(), 0, 8), nullptr);
  EXPECT_EQ(err_get(), DB_EDATCREATE);

  err_clear();
  mem_failafter(0);
  EXPECT_EQ(dat_create(path.c_str(), 0, 8), nullptr);
  mem_failafter(-1);
  EXPECT_EQ(err_get(), DB_ENOMEM);

  {
    err_clear();
    fault_guard fail(file_op::write, 0, 1024);
    EXPECT_EQ(dat_create(path.c_str(), 0, 8), nullptr);
    EXPECT_EQ(err_get(), DB_EDATCREATE);
  }
  {
    // The pre-extension fails: the handle still comes back, with code 38.
    err_clear();
    fault_guard fail(file_op::write, 1024, INT32_MAX);
    open_datafile df(dat_create(path.c_str(), 0, 8));
    EXPECT_NE(df.df, nullptr);
    EXPECT_EQ(err_get(), DB_EWRITE);
  }
  EXPECT_EQ(file_bytes(path).size(), 1024u);
}

// ---- Open ---------------------------------------------------------------

TEST(Open, VersionAboveTheNewestIsRefused) {
  struct version_case {
    uint16_t version;
    int16_t code;
  };
  for (version_case c :
       {version_case{0x0100, 0}, {0x0200, 0}, {0x0201, DB_EVERSION}, {0xFFFF, DB_EVERSION}}) {
    SCOPED_TRACE(c.version);
    scratch_dir dir;
    std::string path = dir.file("T.DAT");
    ASSERT_NE(create_closed(path), nullptr);
    put16(path, 4, c.version);
    err_clear();
    open_datafile df(dat_open(path.c_str(), 0));
    EXPECT_EQ(df.df != nullptr, c.code == 0);
    EXPECT_EQ(err_get(), c.code);
    if (c.code != 0) {
      EXPECT_EQ(le16(file_bytes(path), 74), 0);  // nothing written
    }
  }
}

TEST(Open, UnclosedBaseWarnsAndCountsOn) {
  scratch_dir dir;
  std::string path = dir.file("T.DAT");
  ASSERT_NE(create_closed(path), nullptr);
  EXPECT_EQ(le16(file_bytes(path), 74), 0);

  err_clear();
  {
    open_datafile clean(dat_open(path.c_str(), 0));
    ASSERT_NE(clean.df, nullptr);
    EXPECT_EQ(err_get(), 0);
    EXPECT_EQ(le16(file_bytes(path), 74), 1);
  }
  EXPECT_EQ(le16(file_bytes(path), 74), 0);

  // A program that never closed leaves open_count 1 behind.
  put16(path, 74, 1);
  open_datafile df(dat_open(path.c_str(), 0));
  ASSERT_NE(df.df, nullptr);
  EXPECT_EQ(err_get(), DB_WINUSE);
  EXPECT_EQ(df->header.open_count, 2);
  EXPECT_EQ(le16(file_bytes(path), 74), 2);
  ASSERT_EQ(df.close(), 1);
  EXPECT_EQ(le16(file_bytes(path), 74), 1);

  // A program inside a call bracket counts as well.
  put16(path, 74, 0);
  put16(path, 0, 1);
  err_clear();
  open_datafile shared(dat_open(path.c_str(), DAT_OPEN_SHARED));
  ASSERT_NE(shared.df, nullptr);
  EXPECT_EQ(err_get(), DB_WINUSE);
  EXPECT_EQ(shared->header.open_count, 0);  // shared openings leave it alone
}

TEST(Open, OldLayoutFixesReachTheFileOnlyWithAHeaderWrite) {
  scratch_dir dir;
  std::string path = dir.file("T.DAT");
  ASSERT_NE(create_closed(path), nullptr);
  put16(path, 86, 0);  // slot_size of very old files
  uint8_t zeros[8] = {};
  put_bytes(path, 76, zeros, sizeof zeros);  // no scramble key yet
  std::vector<uint8_t> before = file_bytes(path);
  {
    open_datafile ro(dat_open(path.c_str(), DAT_OPEN_READONLY));
    ASSERT_NE(ro.df, nullptr);
    EXPECT_EQ(ro->header.slot_size, 16);
    EXPECT_EQ(std::memcmp(ro->header.scramble_key, before.data() + 52, 8), 0);
  }
  EXPECT_EQ(file_bytes(path), before);
  {
    open_datafile df(dat_open(path.c_str(), 0));
    ASSERT_NE(df.df, nullptr);
  }
  std::vector<uint8_t> after = file_bytes(path);
  EXPECT_EQ(le16(after, 86), 16);
  EXPECT_TRUE(std::equal(after.begin() + 52, after.begin() + 60, after.begin() + 76));
}

// A key counts as missing only when bytes 0-2 and the 32-bit value at bytes
// 4-7 are all zero; byte 3 plays no part. A key that is there stays, even
// when its first three bytes are zero.
TEST(Open, ScrambleKeyIsTakenFromCreatedOnlyWhenMissing) {
  struct key_case {
    const char *name;
    uint8_t key[8];
    bool filled;
  };
  const key_case cases[] = {
      {"all zero", {0, 0, 0, 0, 0, 0, 0, 0}, true},
      {"only byte 3", {0, 0, 0, 0x5A, 0, 0, 0, 0}, true},
      {"byte 0", {1, 0, 0, 0, 0, 0, 0, 0}, false},
      {"byte 2", {0, 0, 7, 0, 0, 0, 0, 0}, false},
      {"byte 4", {0, 0, 0, 0, 3, 0, 0, 0}, false},
      {"byte 7", {0, 0, 0, 0, 0, 0, 0, 0x80}, false},
  };
  scratch_dir dir;
  std::string path = dir.file("T.DAT");
  ASSERT_NE(create_closed(path), nullptr);
  const std::vector<uint8_t> file = file_bytes(path);
  for (const key_case &c : cases) {
    SCOPED_TRACE(c.name);
    put_bytes(path, 76, c.key, sizeof c.key);
    open_datafile df(dat_open(path.c_str(), DAT_OPEN_READONLY));
    ASSERT_NE(df.df, nullptr);
    const uint8_t *want = c.filled ? file.data() + 52 : c.key;
    EXPECT_EQ(std::memcmp(df->header.scramble_key, want, 8), 0);
  }
}

TEST(Open, UnusableFilesAreRefused) {
  scratch_dir dir;
  std::string path = dir.file("T.DAT");
  err_clear();
  EXPECT_EQ(dat_open(path.c_str(), 0), nullptr);  // missing
  EXPECT_EQ(err_get(), DB_EDATOPEN);

  struct bad_case {
    int32_t offset;
    uint16_t value;
  };
  // fieldsize 0, a negative slot_offset, a slot_size of neither layout, a
  // next_rec inside the header.
  for (bad_case c : {bad_case{6, 0}, {84, 0xFFFF}, {86, 24}, {16, 100}}) {
    SCOPED_TRACE(c.offset);
    ASSERT_NE(create_closed(path), nullptr);
    put16(path, c.offset, c.value);
    err_clear();
    EXPECT_EQ(dat_open(path.c_str(), 0), nullptr);
    EXPECT_EQ(err_get(), DB_EDATOPEN);
  }

  // A file shorter than its header.
  std::filesystem::resize_file(path, 500);
  err_clear();
  EXPECT_EQ(dat_open(path.c_str(), 0), nullptr);
  EXPECT_EQ(err_get(), DB_EDATOPEN);

  ASSERT_NE(create_closed(path), nullptr);
  err_clear();
  mem_failafter(0);
  EXPECT_EQ(dat_open(path.c_str(), 0), nullptr);
  mem_failafter(-1);
  EXPECT_EQ(err_get(), DB_ENOMEM);

  // Writing the raised open_count fails.
  err_clear();
  {
    fault_guard fail(file_op::write, 0, 1024);
    EXPECT_EQ(dat_open(path.c_str(), 0), nullptr);
  }
  EXPECT_EQ(err_get(), DB_EDATOPEN);
  EXPECT_EQ(le16(file_bytes(path), 74), 0);
}

TEST(Open, ExclusiveOpeningsExcludeOtherHandles) {
  scratch_dir dir;
  std::string path = dir.file("T.DAT");
  {
    open_datafile created(dat_create(path.c_str(), 0, 8));
    ASSERT_NE(created.df, nullptr);
    EXPECT_EQ(dat_open(path.c_str(), DAT_OPEN_SHARED), nullptr);
    // Nor is a file open elsewhere truncated by a second create.
    err_clear();
    EXPECT_EQ(dat_create(path.c_str(), 0, 8), nullptr);
    EXPECT_EQ(err_get(), DB_EDATCREATE);
    EXPECT_EQ(file_bytes(path).size(), 8192u);
  }
  {
    open_datafile excl(dat_open(path.c_str(), 0));
    ASSERT_NE(excl.df, nullptr);
    for (uint16_t flags : {uint16_t{0}, DAT_OPEN_SHARED, DAT_OPEN_NOLOCK,
                           uint16_t(DAT_OPEN_READONLY | DAT_OPEN_SHARED)}) {
      err_clear();
      EXPECT_EQ(dat_open(path.c_str(), flags), nullptr) << flags;
      EXPECT_EQ(err_get(), DB_EDATOPEN);
    }
  }
  open_datafile a(dat_open(path.c_str(), DAT_OPEN_SHARED));
  open_datafile b(dat_open(path.c_str(), DAT_OPEN_NOLOCK));
  EXPECT_NE(a.df, nullptr);
  EXPECT_NE(b.df, nullptr);
  EXPECT_EQ(dat_open(path.c_str(), 0), nullptr);
}

// A read-only opening without a shared flag is exclusive as well: while it
// lives no other opening and no create succeeds, and it cannot join
// openings that are already there.
TEST(Open, ReadOnlyExclusiveOpeningExcludesOtherHandles) {
  scratch_dir dir;
  std::string path = dir.file("T.DAT");
  ASSERT_NE(create_closed(path), nullptr);
  const std::vector<uint8_t> before = file_bytes(path);
  {
    open_datafile ro(dat_open(path.c_str(), DAT_OPEN_READONLY));
    ASSERT_NE(ro.df, nullptr);
    for (uint16_t flags : {uint16_t{0}, DAT_OPEN_SHARED, DAT_OPEN_NOLOCK, DAT_OPEN_READONLY,
                           uint16_t(DAT_OPEN_READONLY | DAT_OPEN_SHARED)}) {
      err_clear();
      EXPECT_EQ(dat_open(path.c_str(), flags), nullptr) << flags;
      EXPECT_EQ(err_get(), DB_EDATOPEN);
    }
    err_clear();
    EXPECT_EQ(dat_create(path.c_str(), 0, 8), nullptr);
    EXPECT_EQ(err_get(), DB_EDATCREATE);
  }
  EXPECT_EQ(file_bytes(path), before);
  for (uint16_t first : {DAT_OPEN_SHARED, uint16_t(DAT_OPEN_READONLY | DAT_OPEN_SHARED)}) {
    SCOPED_TRACE(first);
    open_datafile shared(dat_open(path.c_str(), first));
    ASSERT_NE(shared.df, nullptr);
    err_clear();
    EXPECT_EQ(dat_open(path.c_str(), DAT_OPEN_READONLY), nullptr);
    EXPECT_EQ(err_get(), DB_EDATOPEN);
  }
}

TEST(Open, ReadOnlyOpeningNeverWrites) {
  scratch_dir dir;
  std::string path = dir.file("T.DAT");
  {
    open_datafile df(dat_create(path.c_str(), 0, 8));
    ASSERT_NE(df.df, nullptr);
    ASSERT_NE(dat_newrec(df, 3, 5, "hello", 0), 0);
  }
  put16(path, 74, 1);  // unclosed: a writable opening would count and write
  auto old_time = std::filesystem::last_write_time(path) - std::chrono::hours(1);
  std::filesystem::last_write_time(path, old_time);
  std::vector<uint8_t> before = file_bytes(path);

  for (uint16_t flags : {DAT_OPEN_READONLY, uint16_t(DAT_OPEN_READONLY | DAT_OPEN_SHARED)}) {
    SCOPED_TRACE(flags);
    err_clear();
    open_datafile df(dat_open(path.c_str(), flags));
    ASSERT_NE(df.df, nullptr);
    EXPECT_EQ(err_get(), DB_WINUSE);
    EXPECT_FALSE(dat_isexclusive(df));
    char buf[8] = {};
    EXPECT_EQ(dat_readrec(df, 1024, buf, sizeof buf, nullptr, nullptr, nullptr, nullptr, nullptr),
              5);
    EXPECT_EQ(dat_writeheader(df), 1);
    EXPECT_EQ(dat_newrec(df, 3, 5, "world", 0), 0);
    EXPECT_EQ(dat_markdeleted(df, 1024), 0);
    EXPECT_EQ(df.close(), 1);
  }
  EXPECT_EQ(file_bytes(path), before);
  EXPECT_EQ(std::filesystem::last_write_time(path), old_time);
}

// ---- Close --------------------------------------------------------------

TEST(Close, WritesOpenCountAndLastUse) {
  scratch_dir dir;
  std::string path = dir.file("T.DAT");
  ASSERT_NE(create_closed(path), nullptr);
  uint8_t zeros[12] = {};
  put_bytes(path, 60, zeros, sizeof zeros);
  open_datafile df(dat_open(path.c_str(), 0));
  ASSERT_NE(df.df, nullptr);
  EXPECT_EQ(le16(file_bytes(path), 62), 0);
  EXPECT_EQ(df.close(), 1);
  std::vector<uint8_t> b = file_bytes(path);
  EXPECT_GE(le16(b, 62), 2020);  // lastuse year
  EXPECT_EQ(le16(b, 74), 0);
}

TEST(Close, FailedHeaderWriteSetsCode30) {
  scratch_dir dir;
  std::string path = dir.file("T.DAT");
  db_datafile *df = dat_create(path.c_str(), 0, 8);
  ASSERT_NE(df, nullptr);
  err_clear();
  fault_guard fail(file_op::write, 0, 1024);
  EXPECT_EQ(dat_close(df), 0);  // released all the same (the leak checker watches)
  EXPECT_EQ(err_get(), DB_EDATCLOSE);
}

// A shared opening closes after leaving the call bracket: by then another
// program may have allocated, and the stale copy must not roll the file's
// next_rec, released and change_count back.
TEST(Close, SharedCloseDoesNotRollBackNewerHeader) {
  scratch_dir dir;
  std::string path = dir.file("T.DAT");
  ASSERT_NE(create_closed(path), nullptr);
  uint8_t zeros[12] = {};
  put_bytes(path, 60, zeros, sizeof zeros);
  open_datafile stale(dat_open(path.c_str(), DAT_OPEN_SHARED));
  open_datafile other(dat_open(path.c_str(), DAT_OPEN_SHARED));
  ASSERT_NE(stale.df, nullptr);
  ASSERT_NE(other.df, nullptr);
  ASSERT_EQ(dat_newrec(other, 1, 10, "0123456789", 0), 1024);
  ASSERT_EQ(dat_newrec(other, 1, 100, std::string(100, 'x').c_str(), 0), 1064);
  ASSERT_EQ(dat_rewrite(other, 1, 40, std::string(40, 'y').c_str(), 0, 1024), 1);  // a move
  other->header.change_count = 7;
  ASSERT_EQ(dat_writeheader(other), 1);
  std::vector<uint8_t> before = file_bytes(path);

  err_clear();
  EXPECT_EQ(stale.close(), 1);
  EXPECT_EQ(err_get(), 0);
  std::vector<uint8_t> after = file_bytes(path);
  EXPECT_GE(le16(after, 62), 2020);  // lastuse year
  ASSERT_EQ(after.size(), before.size());
  // Only lastuse (bytes 60-71) changed.
  std::copy(after.begin() + 60, after.begin() + 72, before.begin() + 60);
  EXPECT_EQ(after, before);
  EXPECT_EQ(le32(after, 16), other->header.next_rec);
  EXPECT_EQ(le32(after, 44), 16);  // released by the move
  EXPECT_EQ(le32(after, 8), 7);

  // Read-only shared openings still write nothing; a failed write is 30.
  {
    open_datafile ro(dat_open(path.c_str(), DAT_OPEN_SHARED | DAT_OPEN_READONLY));
    ASSERT_NE(ro.df, nullptr);
    before = file_bytes(path);
    EXPECT_EQ(ro.close(), 1);
    EXPECT_EQ(file_bytes(path), before);
  }
  err_clear();
  fault_guard fail(file_op::write, 60, 72);
  EXPECT_EQ(other.close(), 0);
  EXPECT_EQ(err_get(), DB_EDATCLOSE);
}

// ---- Reload -------------------------------------------------------------

// The header read again by a shared opening must be a header the engine can
// work with: an old-layout file keeps the fixes of open.
TEST(Reload, OldLayoutFixesAreNotUndoneByAReload) {
  scratch_dir dir;
  std::string path = dir.file("T.DAT");
  ASSERT_NE(create_closed(path), nullptr);
  put16(path, 86, 0);
  uint8_t zeros[8] = {};
  put_bytes(path, 76, zeros, sizeof zeros);
  std::vector<uint8_t> file = file_bytes(path);
  open_datafile df(dat_open(path.c_str(), DAT_OPEN_SHARED));
  ASSERT_NE(df.df, nullptr);
  ASSERT_EQ(dat_readheader(df), 1);
  EXPECT_EQ(df->header.slot_size, 16);
  EXPECT_EQ(std::memcmp(df->header.scramble_key, file.data() + 52, 8), 0);
  EXPECT_EQ(file_bytes(path), file);  // fixed in the copy only
  std::vector<uint8_t> r(12, 'r');
  ASSERT_EQ(dat_newrec(df, 1, 12, r.data(), 1), 1024);
  EXPECT_EQ(df->header.next_rec, 1056);  // 12 + 4 + 16 = 32
}

// A failed or refused reload leaves the working copy as it was, so a file
// damaged behind a shared opening cannot put a zero fieldsize (a division
// by zero at the next allocation) or a partial header into it.
TEST(Reload, FailedReloadLeavesTheCopy) {
  scratch_dir dir;
  std::string path = dir.file("T.DAT");
  ASSERT_NE(create_closed(path), nullptr);
  open_datafile df(dat_open(path.c_str(), DAT_OPEN_SHARED));
  ASSERT_NE(df.df, nullptr);
  ASSERT_EQ(dat_newrec(df, 1, 3, "abc", 0), 1024);
  const dat_header copy = df->header;
  auto copy_unchanged = [&] { return std::memcmp(&copy, &df->header, sizeof copy) == 0; };

  {
    fault_guard shortread(file_op::read, 0, 1024, 0, 600);  // 600 bytes, then none
    EXPECT_EQ(dat_readheader(df), 0);
    EXPECT_GE(shortread.hits(), 1);
  }
  EXPECT_TRUE(copy_unchanged());

  struct bad_case {
    int32_t offset;
    uint16_t value;
  };
  // fieldsize 0, a slot_size of neither layout, next_rec inside the header,
  // a newer version.
  for (bad_case c : {bad_case{6, 0}, {86, 24}, {16, 100}, {4, 0x0201}}) {
    SCOPED_TRACE(c.offset);
    std::vector<uint8_t> good = file_bytes(path);
    put16(path, c.offset, c.value);
    EXPECT_EQ(dat_readheader(df), 0);
    EXPECT_TRUE(copy_unchanged());
    put_bytes(path, 0, good.data(), 1024);
  }
  EXPECT_EQ(dat_newrec(df, 1, 3, "def", 0), 1056);
  EXPECT_EQ(dat_readheader(df), 1);
  EXPECT_EQ(df->header.next_rec, 1088);
}

// ---- Grow ---------------------------------------------------------------

TEST(Grow, ExtendAddsZeroKilobytesAtTheEnd) {
  scratch_dir dir;
  std::string path = dir.file("T.DAT");
  open_datafile df(dat_create(path.c_str(), 0, 1));
  ASSERT_NE(df.df, nullptr);
  EXPECT_EQ(dat_extend(df->fd, 0), 1);
  EXPECT_EQ(dat_extend(df->fd, -5), 1);
  EXPECT_EQ(file_bytes(path).size(), 1024u);

  ASSERT_EQ(dat_extend(df->fd, 200), 1);  // several chunks and a rest
  mem_failafter(0);                       // no chunk buffer: kilobyte by kilobyte
  int extended = dat_extend(df->fd, 3);
  mem_failafter(-1);
  ASSERT_EQ(extended, 1);
  std::vector<uint8_t> b = file_bytes(path);
  ASSERT_EQ(b.size(), 204u * 1024);
  for (size_t at = 1024; at < b.size(); ++at) ASSERT_EQ(b[at], 0) << at;
  EXPECT_EQ(df->header.file_size, 1024);  // extend alone leaves the header

  err_clear();
  fault_guard fail(file_op::write, 0, INT32_MAX, 2);
  EXPECT_EQ(dat_extend(df->fd, 100), 0);
  EXPECT_EQ(err_get(), DB_EWRITE);
}

TEST(Grow, GrowToAndGrowFor) {
  scratch_dir dir;
  std::string path = dir.file("T.DAT");
  open_datafile df(dat_create(path.c_str(), 0, 8));
  ASSERT_NE(df.df, nullptr);

  EXPECT_EQ(dat_growto(df, 4), 1);  // below file_size: nothing to do
  EXPECT_EQ(dat_growto(df, 8), 1);
  EXPECT_EQ(file_bytes(path).size(), 8192u);

  ASSERT_EQ(dat_growto(df, 20), 1);
  std::vector<uint8_t> b = file_bytes(path);
  EXPECT_EQ(b.size(), 20480u);
  EXPECT_EQ(le32(b, 12), 20480);  // written at once

  struct grow_case {
    int32_t bytes;
    int32_t added_kb;
  };
  int32_t size = 20480;
  for (grow_case c : {grow_case{1, 8}, {8192, 8}, {8193, 9}, {100000, 98}}) {
    SCOPED_TRACE(c.bytes);
    ASSERT_EQ(dat_growfor(df, c.bytes), 1);
    size += c.added_kb * 1024;
    EXPECT_EQ(static_cast<int32_t>(file_bytes(path).size()), size);
    EXPECT_EQ(le32(file_bytes(path), 12), size);
  }

  err_clear();
  {
    fault_guard fail(file_op::write, 0, 1024);  // the header write
    EXPECT_EQ(dat_growto(df, 200), 0);
  }
  EXPECT_EQ(err_get(), DB_EWRITE);
  err_clear();
  {
    fault_guard fail(file_op::write, 1024, INT32_MAX);  // the extension
    EXPECT_EQ(dat_growfor(df, 10), 0);
  }
  EXPECT_EQ(err_get(), DB_EWRITE);
}

}  // namespace
