// Record slots of the data file.
//
// Groups:
//   Alloc     - allocation sizes and addresses, the header after a write.
//   Slots     - slot header bytes through write, in-place rewrite, shrink
//               and regrow, move, rewrite in the moved copy, second move,
//               read back through a move.
//   Scramble  - scrambled records read back equal before and after moves
//               and reopening; changing between scrambled and plain; the
//               stored bytes of a known key and address, also of a moved
//               copy, and the scramble flag of the first slot on a move.
//   OldLayout - 16-byte slot headers: record version 1, their byte layout.
//   Marks     - deleted marks, their clearing, released space.
//   Refusals  - addresses outside the allocations, unsound slots, buffers
//               too small.
//   Readers   - a reader whose header copy is older than the file reads the
//               records written since; its writes stay bounded.
//   Faults    - injected I/O failures leave the slots they did not reach
//               unchanged.
#include "datafile_fixture.h"

namespace {

// The stored form of PLAIN scrambled for the allocation at PLACE with the
// first three bytes of KEY: key byte i is ((k0 + k1 + k2) & 0xA5) +
// (PLACE >> 3) + i, in 8-bit arithmetic. Part of the file format.
std::vector<uint8_t> scrambled_form(const std::vector<uint8_t> &plain, const uint8_t *key,
                                    int32_t place) {
  constexpr uint8_t kMask = 0xA5;
  constexpr int kShift = 3;
  const uint8_t base =
      static_cast<uint8_t>(((key[0] + key[1] + key[2]) & kMask) + (place >> kShift));
  std::vector<uint8_t> out(plain.size());
  for (size_t i = 0; i < plain.size(); ++i)
    out[i] = plain[i] ^ static_cast<uint8_t>(base + static_cast<uint8_t>(i));
  return out;
}

// The LENGTH record bytes stored in the allocation at PLACE (20-byte slots).
std::vector<uint8_t> stored_bytes(const std::vector<uint8_t> &file, int32_t place, int32_t length) {
  auto from = file.begin() + place + 24;
  return std::vector<uint8_t>(from, from + length);
}

// Reads the record at ADDRESS back whole.
std::vector<uint8_t> read_back(db_datafile *df, dbadr address) {
  int32_t length =
      dat_readrec(df, address, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  std::vector<uint8_t> out(static_cast<size_t>(length) + 1, 0xEE);
  int32_t again =
      dat_readrec(df, address, out.data(), length, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(again, length);
  out.resize(static_cast<size_t>(length));
  return out;
}

class SlotFile : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("T.DAT");
    df_.df = dat_create(path_.c_str(), 0, 8);
    ASSERT_NE(df_.df, nullptr);
    err_clear();
  }
  void reopen(uint16_t flags) {
    ASSERT_EQ(df_.close(), 1);
    df_.df = dat_open(path_.c_str(), flags);
    ASSERT_NE(df_.df, nullptr);
    err_clear();
  }
  std::vector<uint8_t> bytes() const { return file_bytes(path_); }
  raw_slot slot(int32_t place) const { return slot_at(bytes(), place); }

  scratch_dir dir_;
  std::string path_;
  open_datafile df_{nullptr};
};

// ---- Alloc --------------------------------------------------------------

TEST_F(SlotFile, AllocSizesRoundUpToTheUnit) {
  struct size_case {
    int32_t length;
    int32_t size;
  };
  dbadr expected = 1024;
  for (size_case c :
       {size_case{0, 24}, {1, 32}, {8, 32}, {9, 40}, {1000, 1024}, {1001, 1032}, {9000, 9024}}) {
    SCOPED_TRACE(c.length);
    std::vector<uint8_t> rec = pattern(c.length, 1);
    dbadr a = dat_newrec(df_, 7, c.length, rec.data(), 0);
    ASSERT_EQ(a, expected);
    EXPECT_EQ(slot(a), (raw_slot{0, c.length, c.size - 24 - c.length, 7, 0, 1}));
    dat_slot s{};
    ASSERT_EQ(dat_readslot(df_, a, &s), 1);
    EXPECT_EQ(dat_allocsize(df_, s), c.size);
    expected += c.size;
    EXPECT_EQ(df_->header.next_rec, expected);
    EXPECT_EQ(read_back(df_, a), rec);
  }
  EXPECT_EQ(err_get(), 0);
  // The 9000-byte record made the 8 KiB file grow, which writes the header;
  // plain allocations of an exclusive opening do not.
  EXPECT_EQ(le32(bytes(), 16), 1024 + 24 + 32 + 32 + 40 + 1024 + 1032);
  EXPECT_EQ(le32(bytes(), 12), 8192 + 9 * 1024);
  reopen(0);
  EXPECT_EQ(df_->header.next_rec, expected);
  int32_t count = 0;
  EXPECT_EQ(dat_check(df_, &count), 1);
  EXPECT_EQ(count, 7);
}

TEST_F(SlotFile, SharedOpeningsPublishEveryAllocation) {
  reopen(DAT_OPEN_SHARED);
  dbadr a = dat_newrec(df_, 1, 10, "0123456789", 0);
  ASSERT_EQ(a, 1024);
  EXPECT_EQ(le32(bytes(), 16), 1064);
}

// ---- Slots --------------------------------------------------------------

TEST_F(SlotFile, SlotBytesThroughRewritesAndMoves) {
  const dbadr a = 1024;
  std::vector<uint8_t> r10 = pattern(10, 1);
  ASSERT_EQ(dat_newrec(df_, 5, 10, r10.data(), 0), a);  // 34 -> 40 bytes
  EXPECT_EQ(slot(a), (raw_slot{0, 10, 6, 5, 0, 1}));

  // In place, into the slack.
  std::vector<uint8_t> r16 = pattern(16, 2);
  ASSERT_EQ(dat_rewrite(df_, 5, 16, r16.data(), 0, a), 1);
  EXPECT_EQ(slot(a), (raw_slot{0, 16, 0, 5, 0, 2}));
  std::vector<uint8_t> raw = bytes();
  EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 1048, raw.begin() + 1064), r16);

  // Shrink, then regrow to the first capacity: still in place.
  raw = bytes();
  std::vector<uint8_t> header_before(raw.begin(), raw.begin() + 1024);
  std::vector<uint8_t> r4 = pattern(4, 3);
  ASSERT_EQ(dat_rewrite(df_, 5, 4, r4.data(), 0, a), 1);
  EXPECT_EQ(slot(a), (raw_slot{0, 4, 12, 5, 0, 3}));
  EXPECT_EQ(read_back(df_, a), r4);
  ASSERT_EQ(dat_rewrite(df_, 5, 16, r16.data(), 0, a), 1);
  EXPECT_EQ(slot(a), (raw_slot{0, 16, 0, 5, 0, 4}));
  EXPECT_EQ(df_->header.next_rec, 1064);
  raw = bytes();
  EXPECT_EQ(std::vector<uint8_t>(raw.begin(), raw.begin() + 1024), header_before);

  // Move: a new allocation with the moved-copy flag; the first slot points
  // to it and keeps describing its own allocation.
  const dbadr b = 1064;
  std::vector<uint8_t> r30 = pattern(30, 4);
  ASSERT_EQ(dat_rewrite(df_, 5, 30, r30.data(), 0, a), 1);  // 54 -> 56 bytes
  EXPECT_EQ(slot(a), (raw_slot{b, 16, 0, 5, DAT_SLOT_MOVED, 4}));
  EXPECT_EQ(slot(b), (raw_slot{0, 30, 2, 5, DAT_SLOT_MOVEDCOPY, 5}));
  EXPECT_EQ(df_->header.released, 16);
  EXPECT_EQ(le32(bytes(), 44), 16);  // a move writes the header
  EXPECT_EQ(le32(bytes(), 16), 1120);
  EXPECT_EQ(read_back(df_, a), r30);

  // Fits the moved copy: rewritten there, the first slot left alone.
  std::vector<uint8_t> r32 = pattern(32, 5);
  ASSERT_EQ(dat_rewrite(df_, 5, 32, r32.data(), 0, a), 1);
  EXPECT_EQ(slot(a), (raw_slot{b, 16, 0, 5, DAT_SLOT_MOVED, 4}));
  EXPECT_EQ(slot(b), (raw_slot{0, 32, 0, 5, DAT_SLOT_MOVEDCOPY, 6}));

  // Second move: the first slot points straight at the newest copy; the
  // previous copy stays as it was and only its capacity counts as released.
  const dbadr c = 1120;
  std::vector<uint8_t> r100 = pattern(100, 6);
  ASSERT_EQ(dat_rewrite(df_, 5, 100, r100.data(), 0, a), 1);  // 124 -> 128 bytes
  EXPECT_EQ(slot(a), (raw_slot{c, 16, 0, 5, DAT_SLOT_MOVED, 4}));
  EXPECT_EQ(slot(b), (raw_slot{0, 32, 0, 5, DAT_SLOT_MOVEDCOPY, 6}));
  EXPECT_EQ(slot(c), (raw_slot{0, 100, 4, 5, DAT_SLOT_MOVEDCOPY, 7}));
  EXPECT_EQ(df_->header.released, 48);
  EXPECT_EQ(df_->header.next_rec, 1248);

  int16_t table = 0, deleted = 9, moved_copy = 9;
  int32_t first_size = 0, version = 0;
  std::vector<uint8_t> buf(100);
  EXPECT_EQ(
      dat_readrec(df_, a, buf.data(), 100, &table, &first_size, &version, &deleted, &moved_copy),
      100);
  EXPECT_EQ(buf, r100);
  EXPECT_EQ(table, 5);
  EXPECT_EQ(first_size, 20 + 16 + 0);
  EXPECT_EQ(version, 7);
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(moved_copy, 0);
  EXPECT_EQ(dat_readrec(df_, c, nullptr, 0, nullptr, nullptr, nullptr, nullptr, &moved_copy), 100);
  EXPECT_EQ(moved_copy, 1);

  int32_t count = 0;
  EXPECT_EQ(dat_check(df_, &count), 1);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(err_get(), 0);
}

// ---- Scramble -----------------------------------------------------------

TEST(Scramble, ScrambledRecordsReadBackEqual) {
  struct scramble_case {
    const char *name;
    uint16_t base_flags;
    int16_t request;
  };
  for (scramble_case c : {scramble_case{"base flag", DAT_BASE_SCRAMBLE, 0}, {"request", 0, 1}}) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    std::string path = dir.file("T.DAT");
    open_datafile df(dat_create(path.c_str(), c.base_flags, 8));
    ASSERT_NE(df.df, nullptr);
    std::vector<uint8_t> rec = pattern(300, 9);
    const std::vector<uint8_t> copy = rec;
    dbadr a = dat_newrec(df, 2, 300, rec.data(), c.request);
    ASSERT_EQ(a, 1024);
    EXPECT_EQ(rec, copy);  // the caller's bytes are never touched
    std::vector<uint8_t> raw = file_bytes(path);
    EXPECT_EQ(slot_at(raw, a).flags, DAT_SLOT_SCRAMBLED);
    EXPECT_NE(std::vector<uint8_t>(raw.begin() + 1048, raw.begin() + 1348), rec);
    EXPECT_EQ(read_back(df, a), rec);

    std::vector<uint8_t> longer = pattern(5000, 11);  // moves; more than one write piece
    ASSERT_EQ(dat_rewrite(df, 2, 5000, longer.data(), c.request, a), 1);
    EXPECT_EQ(read_back(df, a), longer);
    std::vector<uint8_t> shorter = pattern(40, 12);  // in place in the moved copy
    ASSERT_EQ(dat_rewrite(df, 2, 40, shorter.data(), c.request, a), 1);
    EXPECT_EQ(read_back(df, a), shorter);

    ASSERT_EQ(df.close(), 1);
    df.df = dat_open(path.c_str(), DAT_OPEN_READONLY);
    ASSERT_NE(df.df, nullptr);
    EXPECT_EQ(read_back(df, a), shorter);
  }
}

TEST_F(SlotFile, ScrambleFlagFollowsTheStoredBytes) {
  // A record may change between scrambled and plain (a request that comes
  // and goes): the bytes must never be unscrambled when stored plain.
  std::vector<uint8_t> r = pattern(64, 1);
  dbadr a = dat_newrec(df_, 1, 64, r.data(), 1);
  ASSERT_NE(a, 0);
  std::vector<uint8_t> p = pattern(60, 2);
  ASSERT_EQ(dat_rewrite(df_, 1, 60, p.data(), 0, a), 1);  // in place, plain
  EXPECT_EQ(slot(a).flags, 0);
  EXPECT_EQ(read_back(df_, a), p);
  std::vector<uint8_t> s = pattern(200, 3);
  ASSERT_EQ(dat_rewrite(df_, 1, 200, s.data(), 1, a), 1);  // moved, scrambled
  EXPECT_EQ(read_back(df_, a), s);
  std::vector<uint8_t> q = pattern(190, 4);
  ASSERT_EQ(dat_rewrite(df_, 1, 190, q.data(), 0, a), 1);  // in the copy, plain
  EXPECT_EQ(read_back(df_, a), q);
}

// The stored form is part of the file format: key byte i is the sum of the
// first three scramble_key bytes masked (AND) with the engine's mask, plus
// the allocation's address shifted right by 3, plus i. Key bytes 3 to 7 do
// not count.
TEST(Scramble, KeySumIsMaskedNotXored) {
  constexpr uint8_t kMask = 0xA5;
  constexpr int kShift = 3;
  for (uint8_t spare : {uint8_t{0x00}, uint8_t{0x77}}) {
    SCOPED_TRACE(spare);
    scratch_dir dir;
    std::string path = dir.file("T.DAT");
    open_datafile df(dat_create(path.c_str(), 0, 8));
    ASSERT_NE(df.df, nullptr);
    const uint8_t key[8] = {0x12, 0x34, 0x56, spare, spare, spare, spare, spare};
    std::memcpy(df->header.scramble_key, key, sizeof key);
    // 300 bytes: the index i passes 255.
    std::vector<uint8_t> plain = pattern(300, 5);
    ASSERT_EQ(dat_newrec(df, 1, 40, plain.data(), 0), 1024);  // 64 bytes
    const dbadr a = dat_newrec(df, 1, 300, plain.data(), 1);
    ASSERT_EQ(a, 1088);
    std::vector<uint8_t> raw = file_bytes(path);
    const uint8_t base = static_cast<uint8_t>(((0x12 + 0x34 + 0x56) & kMask) + (a >> kShift));
    for (int32_t i = 0; i < 300; ++i)
      ASSERT_EQ(raw[static_cast<size_t>(a + 24 + i)],
                plain[static_cast<size_t>(i)] ^ static_cast<uint8_t>(base + i))
          << i;
    EXPECT_EQ(read_back(df, a), plain);
  }
}

// A moved copy is scrambled with its own address, not the record's: read
// back alone cannot tell, since a reader making the same mistake undoes it.
// The first slot takes the copy's scramble flag with every move, so that a
// reader looking only at the first slot unscrambles the right bytes.
TEST_F(SlotFile, MovedCopiesAreScrambledWithTheirOwnAddress) {
  const uint8_t key[8] = {0x21, 0x43, 0x65, 0, 0, 0, 0, 0};
  std::memcpy(df_->header.scramble_key, key, sizeof key);
  const dbadr a = 1024;
  std::vector<uint8_t> r = pattern(40, 1);  // 64 bytes
  ASSERT_EQ(dat_newrec(df_, 2, 40, r.data(), 1), a);
  EXPECT_EQ(stored_bytes(bytes(), a, 40), scrambled_form(r, key, a));

  // Scrambled move: the copy at 1088 (key byte 136, not 128) carries the
  // flag, and so does the first slot.
  const dbadr b = 1088;
  std::vector<uint8_t> longer = pattern(300, 2);
  ASSERT_EQ(dat_rewrite(df_, 2, 300, longer.data(), 1, a), 1);
  ASSERT_EQ(slot(a).moved_to, b);
  EXPECT_EQ(slot(a).flags, DAT_SLOT_MOVED | DAT_SLOT_SCRAMBLED);
  EXPECT_EQ(slot(b).flags, DAT_SLOT_MOVEDCOPY | DAT_SLOT_SCRAMBLED);
  EXPECT_EQ(stored_bytes(bytes(), b, 300), scrambled_form(longer, key, b));
  EXPECT_EQ(read_back(df_, a), longer);

  // In place in the copy: still the copy's address.
  std::vector<uint8_t> shorter = pattern(250, 3);
  ASSERT_EQ(dat_rewrite(df_, 2, 250, shorter.data(), 1, a), 1);
  EXPECT_EQ(stored_bytes(bytes(), b, 250), scrambled_form(shorter, key, b));
  EXPECT_EQ(read_back(df_, a), shorter);

  // A plain move of the scrambled record clears the first slot's flag; a
  // scrambled move of a plain one sets it again.
  struct move_case {
    int16_t request;
    uint16_t first_flags;
  };
  int32_t length = 400;
  for (move_case c : {move_case{0, DAT_SLOT_MOVED}, {1, DAT_SLOT_MOVED | DAT_SLOT_SCRAMBLED}}) {
    SCOPED_TRACE(c.request);
    std::vector<uint8_t> grown = pattern(length, static_cast<uint8_t>(length));
    const dbadr place = df_->header.next_rec;
    ASSERT_EQ(dat_rewrite(df_, 2, length, grown.data(), c.request, a), 1);
    ASSERT_EQ(slot(a).moved_to, place);
    EXPECT_EQ(slot(a).flags, c.first_flags);
    EXPECT_EQ(stored_bytes(bytes(), place, length),
              c.request ? scrambled_form(grown, key, place) : grown);
    EXPECT_EQ(read_back(df_, a), grown);
    length += 200;
  }
}

// ---- OldLayout ----------------------------------------------------------

TEST(OldLayout, SixteenByteSlotsReportVersionOne) {
  for (uint16_t stored : {uint16_t{16}, uint16_t{0}}) {
    SCOPED_TRACE(stored);
    scratch_dir dir;
    std::string path = dir.file("T.DAT");
    {
      open_datafile created(dat_create(path.c_str(), 0, 8));
      ASSERT_NE(created.df, nullptr);
    }
    put16(path, 86, stored);
    open_datafile df(dat_open(path.c_str(), 0));
    ASSERT_NE(df.df, nullptr);
    std::vector<uint8_t> r = pattern(12, 1);  // 12 + 20 = 32: no slack
    dbadr a = dat_newrec(df, 3, 12, r.data(), 0);
    ASSERT_EQ(a, 1024);
    std::vector<uint8_t> raw = file_bytes(path);
    EXPECT_EQ(le32(raw, 1032), 12);                                              // length
    EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 1044, raw.begin() + 1056), r);  // bytes after 16
    EXPECT_EQ(df->header.next_rec, 1056);

    std::vector<uint8_t> r2 = pattern(12, 2);
    ASSERT_EQ(dat_rewrite(df, 3, 12, r2.data(), 0, a), 1);
    std::vector<uint8_t> r3 = pattern(50, 3);
    ASSERT_EQ(dat_rewrite(df, 3, 50, r3.data(), 1, a), 1);  // moved and scrambled
    int32_t version = 0;
    EXPECT_EQ(dat_readrec(df, a, nullptr, 0, nullptr, nullptr, &version, nullptr, nullptr), 50);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(read_back(df, a), r3);
    int32_t first_size = 0;
    EXPECT_EQ(dat_readrec(df, a, nullptr, 0, nullptr, &first_size, nullptr, nullptr, nullptr), 50);
    EXPECT_EQ(first_size, 16 + 12);
    EXPECT_EQ(dat_check(df, nullptr), 1);
    // Zeros beyond next_rec are no record here either, though no version
    // is stored to tell.
    err_clear();
    EXPECT_EQ(dat_readrec(df, df->header.next_rec, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                          nullptr),
              0);
    EXPECT_EQ(err_get(), DB_EREAD);
  }
}

// ---- Marks --------------------------------------------------------------

TEST_F(SlotFile, DeletedMarksAndReleasedSpace) {
  std::vector<uint8_t> r = pattern(20, 1);
  dbadr a = dat_newrec(df_, 4, 20, r.data(), 0);  // 44 -> 48, slack 4
  ASSERT_EQ(a, 1024);
  ASSERT_EQ(dat_markdeleted(df_, a), 1);
  EXPECT_EQ(slot(a), (raw_slot{0, 20, 4, 4, DAT_SLOT_DELETED, 1}));
  int16_t deleted = 0;
  EXPECT_EQ(dat_readrec(df_, a, nullptr, 0, nullptr, nullptr, nullptr, &deleted, nullptr), 20);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(read_back(df_, a), r);  // a deleted record keeps its bytes

  err_clear();
  EXPECT_EQ(dat_rewrite(df_, 4, 5, "abcde", 0, a), 0);
  EXPECT_EQ(err_get(), DB_EREWRITE);
  EXPECT_EQ(slot(a), (raw_slot{0, 20, 4, 4, DAT_SLOT_DELETED, 1}));

  ASSERT_EQ(dat_release(df_, a), 1);
  EXPECT_EQ(df_->header.released, 24 + 24);  // capacity plus overhead
  EXPECT_EQ(le32(bytes(), 44), 0);           // exclusive: kept in memory

  ASSERT_EQ(dat_cleardeleted(df_, a), 1);
  EXPECT_EQ(slot(a), (raw_slot{0, 20, 4, 4, 0, 1}));
  err_clear();
  EXPECT_EQ(dat_cleardeleted(df_, a), 0);
  EXPECT_EQ(err_get(), DB_EUNDELETE);

  // A moved record: only the first slot takes the mark; release counts the
  // copy that holds the record.
  std::vector<uint8_t> big = pattern(100, 2);
  ASSERT_EQ(dat_rewrite(df_, 4, 100, big.data(), 0, a), 1);  // to 1072, 124 -> 128
  ASSERT_EQ(dat_markdeleted(df_, a), 1);
  EXPECT_EQ(slot(a).flags, DAT_SLOT_MOVED | DAT_SLOT_DELETED);
  EXPECT_EQ(slot(1072).flags, DAT_SLOT_MOVEDCOPY);
  reopen(DAT_OPEN_SHARED);
  int32_t released = df_->header.released;
  ASSERT_EQ(dat_release(df_, a), 1);
  EXPECT_EQ(df_->header.released, released + 104 + 24);
  EXPECT_EQ(le32(bytes(), 44), released + 128);  // shared: written at once
}

// ---- Refusals -----------------------------------------------------------

TEST_F(SlotFile, AddressesOutsideTheAllocationsAreRefused) {
  ASSERT_EQ(dat_newrec(df_, 1, 3, "abc", 0), 1024);
  const std::vector<uint8_t> before = bytes();
  struct op_case {
    const char *name;
    int16_t code;
    int (*run)(db_datafile *, dbadr);
  };
  const op_case ops[] = {
      {"read", DB_EREAD,
       [](db_datafile *df, dbadr a) {
         char buf[8];
         return int{dat_readrec(df, a, buf, 8, nullptr, nullptr, nullptr, nullptr, nullptr) != 0};
       }},
      {"rewrite", DB_EREWRITE,
       [](db_datafile *df, dbadr a) { return dat_rewrite(df, 1, 2, "xy", 0, a); }},
      {"mark", DB_EDELMARK, [](db_datafile *df, dbadr a) { return dat_markdeleted(df, a); }},
      {"clear", DB_EUNDELETE, [](db_datafile *df, dbadr a) { return dat_cleardeleted(df, a); }},
      {"release", DB_EWRITE, [](db_datafile *df, dbadr a) { return dat_release(df, a); }},
  };
  for (const op_case &op : ops) {
    for (dbadr a : {0, 1, 1023, -1024, 1056, INT32_MAX}) {
      SCOPED_TRACE(std::string(op.name) + " " + std::to_string(a));
      err_clear();
      EXPECT_EQ(op.run(df_, a), 0);
      EXPECT_EQ(err_get(), op.code);
    }
  }
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(df_->header.released, 0);
}

TEST_F(SlotFile, UnsoundSlotsAndSmallBuffersFailTheRead) {
  std::vector<uint8_t> r = pattern(40, 1);
  ASSERT_EQ(dat_newrec(df_, 1, 40, r.data(), 0), 1024);
  std::vector<uint8_t> buf(40);
  err_clear();
  EXPECT_EQ(dat_readrec(df_, 1024, buf.data(), 39, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(err_get(), DB_EREAD);

  struct corrupt_case {
    int32_t offset;  // in the slot
    int32_t value;
  };
  // A negative length, a negative slack, a move to inside the header.
  for (corrupt_case c : {corrupt_case{4, -1}, {8, -8}, {0, 100}}) {
    SCOPED_TRACE(c.offset);
    int32_t value = c.value;
    put_bytes(path_, 1028 + c.offset, &value, 4);
    if (c.offset == 0) put16(path_, 1028 + 14, DAT_SLOT_MOVED);
    reopen(0);  // damaged behind the handle: a new opening reads it
    err_clear();
    EXPECT_EQ(dat_readrec(df_, 1024, buf.data(), 40, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(err_get(), DB_EREAD);
    EXPECT_EQ(dat_rewrite(df_, 1, 4, "abcd", 0, 1024), 0);
    EXPECT_EQ(dat_check(df_, nullptr), 0);
    dat_slot fresh{0, 40, 0, 1, 0, 1};
    put_bytes(path_, 1028, &fresh, sizeof fresh);
  }
}

// ---- Readers ------------------------------------------------------------

// A shared reader's header copy is as old as its last reload; another
// program may have allocated since. Reading such a record only needs a
// sound slot at the address. Writing, marking and releasing stay bounded
// by the copy's next_rec: those change the file and need a current copy.
TEST(Readers, StaleHeaderCopyStillReadsNewerRecords) {
  for (uint16_t reader_flags :
       {DAT_OPEN_NOLOCK, uint16_t(DAT_OPEN_NOLOCK | DAT_OPEN_READONLY), DAT_OPEN_SHARED}) {
    SCOPED_TRACE(reader_flags);
    scratch_dir dir;
    std::string path = dir.file("T.DAT");
    {
      open_datafile created(dat_create(path.c_str(), 0, 8));
      ASSERT_NE(created.df, nullptr);
      ASSERT_EQ(dat_newrec(created, 1, 10, "0123456789", 0), 1024);
    }
    open_datafile writer(dat_open(path.c_str(), DAT_OPEN_SHARED));
    open_datafile reader(dat_open(path.c_str(), reader_flags));
    ASSERT_NE(writer.df, nullptr);
    ASSERT_NE(reader.df, nullptr);
    ASSERT_EQ(reader->header.next_rec, 1064);

    std::vector<uint8_t> fresh = pattern(100, 1), moved = pattern(200, 2);
    const dbadr a = dat_newrec(writer, 4, 100, fresh.data(), 1);
    ASSERT_EQ(a, 1064);
    ASSERT_EQ(dat_rewrite(writer, 1, 200, moved.data(), 0, 1024), 1);  // to 1192
    const std::vector<uint8_t> file = file_bytes(path);

    err_clear();
    int16_t table = 0;
    EXPECT_EQ(read_back(reader, a), fresh);
    EXPECT_EQ(dat_readrec(reader, a, nullptr, 0, &table, nullptr, nullptr, nullptr, nullptr), 100);
    EXPECT_EQ(table, 4);
    EXPECT_EQ(read_back(reader, 1024), moved);  // its moved copy lies beyond too
    EXPECT_EQ(err_get(), 0);

    // Where nothing was written there is no record: the zeros written in
    // advance, and beyond the end of the file.
    for (dbadr none : {1416, 1500, 8192 - 8, 8192, 100000}) {
      SCOPED_TRACE(none);
      err_clear();
      char buf[16];
      EXPECT_EQ(dat_readrec(reader, none, buf, 16, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
      EXPECT_EQ(err_get(), DB_EREAD);
    }

    err_clear();
    EXPECT_EQ(dat_rewrite(reader, 4, 3, "abc", 0, a), 0);
    EXPECT_EQ(err_get(), DB_EREWRITE);
    EXPECT_EQ(dat_markdeleted(reader, a), 0);
    EXPECT_EQ(err_get(), DB_EDELMARK);
    EXPECT_EQ(dat_cleardeleted(reader, a), 0);
    EXPECT_EQ(err_get(), DB_EUNDELETE);
    EXPECT_EQ(dat_release(reader, a), 0);
    EXPECT_EQ(err_get(), DB_EWRITE);
    EXPECT_EQ(file_bytes(path), file);
    EXPECT_EQ(reader->header.released, 0);
  }
}

// ---- Faults -------------------------------------------------------------

TEST_F(SlotFile, FailedNewRecordTakesNoAllocation) {
  std::vector<uint8_t> r = pattern(50, 1);
  {
    fault_guard fail(file_op::write, 1028, 1029);
    EXPECT_EQ(dat_newrec(df_, 1, 50, r.data(), 0), 0);
    EXPECT_EQ(err_get(), DB_ENEWREC);
  }
  EXPECT_EQ(df_->header.next_rec, 1024);
  {
    // The file has to grow and cannot.
    fault_guard fail(file_op::write, 8192, INT32_MAX);
    err_clear();
    std::vector<uint8_t> big = pattern(9000, 2);
    EXPECT_EQ(dat_newrec(df_, 1, 9000, big.data(), 0), 0);
    EXPECT_EQ(err_get(), DB_ENEWREC);
    EXPECT_EQ(df_->header.next_rec, 1024);
  }
  reopen(DAT_OPEN_SHARED);
  {
    // Written but not published to the other programs: not taken.
    fault_guard fail(file_op::write, 0, 1024);
    EXPECT_EQ(dat_newrec(df_, 1, 50, r.data(), 0), 0);
    EXPECT_EQ(err_get(), DB_ENEWREC);
  }
  EXPECT_EQ(df_->header.next_rec, 1024);
  EXPECT_EQ(le32(bytes(), 16), 1024);
  EXPECT_EQ(dat_newrec(df_, 1, 50, r.data(), 0), 1024);
  EXPECT_EQ(read_back(df_, 1024), r);
}

TEST_F(SlotFile, FailedRewritesLeaveTheRecordAsItWas) {
  std::vector<uint8_t> r = pattern(40, 1);  // 64 bytes, no slack
  const dbadr a = dat_newrec(df_, 1, 40, r.data(), 0);
  ASSERT_EQ(a, 1024);
  const raw_slot first = slot(a);
  std::vector<uint8_t> longer = pattern(80, 2);
  struct fault_case {
    const char *name;
    file_op op;
    int32_t from, to;
    int32_t allow;
  };
  const fault_case cases[] = {
      {"first slot unreadable", file_op::read, 1028, 1029, -1},
      {"new allocation not written", file_op::write, 1088, INT32_MAX, -1},
      {"new allocation written short", file_op::write, 1088, INT32_MAX, 30},
      {"first slot not updated", file_op::write, 1028, 1048, -1},
      {"first slot updated in part", file_op::write, 1028, 1048, 8},
  };
  for (const fault_case &c : cases) {
    SCOPED_TRACE(c.name);
    // A slot read fails only where it comes from the file: in a fresh
    // opening, not from what the handle remembers of its own writes.
    if (c.op == file_op::read) reopen(0);
    int32_t next_rec = df_->header.next_rec;
    err_clear();
    {
      fault_guard fail(c.op, c.from, c.to, 0, c.allow);
      EXPECT_EQ(dat_rewrite(df_, 1, 80, longer.data(), 0, a), 0);
      EXPECT_GE(fail.hits(), 1);
    }
    EXPECT_EQ(err_get(), DB_EREWRITE);
    EXPECT_EQ(read_back(df_, a), r);
    EXPECT_EQ(df_->header.released, 0);
    // A partial first slot may carry the new moved_to, never the flag.
    raw_slot now = slot(a);
    now.moved_to = first.moved_to;
    EXPECT_EQ(now, first);
    EXPECT_GE(df_->header.next_rec, next_rec);
    EXPECT_EQ(dat_check(df_, nullptr), 1);
  }

  // In place, the write fails: slot and bytes stay as they were.
  err_clear();
  {
    fault_guard fail(file_op::write, 1028, 1029);
    std::vector<uint8_t> same = pattern(40, 3);
    EXPECT_EQ(dat_rewrite(df_, 1, 40, same.data(), 0, a), 0);
  }
  EXPECT_EQ(err_get(), DB_EREWRITE);
  raw_slot now = slot(a);
  now.moved_to = first.moved_to;  // may hold the partial update above
  EXPECT_EQ(now, first);
  EXPECT_EQ(read_back(df_, a), r);
  // A rewrite that works clears a moved_to left without its flag.
  ASSERT_EQ(dat_rewrite(df_, 1, 40, r.data(), 0, a), 1);
  EXPECT_EQ(slot(a).moved_to, 0);

  // The header write after a successful move fails: the move stands.
  err_clear();
  {
    fault_guard fail(file_op::write, 0, 1024);
    EXPECT_EQ(dat_rewrite(df_, 1, 80, longer.data(), 0, a), 0);
  }
  EXPECT_EQ(err_get(), DB_EREWRITE);
  EXPECT_EQ(read_back(df_, a), longer);
  EXPECT_EQ(df_->header.released, 40);
  EXPECT_EQ(le32(bytes(), 44), 0);
  EXPECT_EQ(slot(a).flags, DAT_SLOT_MOVED);
}

TEST_F(SlotFile, FailedMarksLeaveTheSlot) {
  ASSERT_EQ(dat_newrec(df_, 1, 3, "abc", 0), 1024);
  const raw_slot before = slot(1024);
  {
    fault_guard fail(file_op::write, 1028, 1029);
    EXPECT_EQ(dat_markdeleted(df_, 1024), 0);
    EXPECT_EQ(err_get(), DB_EDELMARK);
  }
  EXPECT_EQ(slot(1024), before);
  ASSERT_EQ(dat_markdeleted(df_, 1024), 1);
  err_clear();
  {
    fault_guard fail(file_op::write, 1028, 1029);
    EXPECT_EQ(dat_cleardeleted(df_, 1024), 0);
    EXPECT_EQ(err_get(), DB_EUNDELETE);
  }
  EXPECT_EQ(slot(1024).flags, DAT_SLOT_DELETED);
  reopen(DAT_OPEN_SHARED);
  err_clear();
  {
    fault_guard fail(file_op::write, 0, 1024);
    EXPECT_EQ(dat_release(df_, 1024), 0);
    EXPECT_EQ(err_get(), DB_EWRITE);
  }
  EXPECT_EQ(le32(bytes(), 44), 0);
}

}  // namespace
