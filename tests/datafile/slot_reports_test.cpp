// What a handle reports of a slot is what the file holds, after every
// change and every failed write, in an exclusive opening, and a shared
// opening sees what another one wrote.
//
// Groups:
//   SlotReports - rewrites in place and by moving, deletion marks and failed
//                 slot and record writes, each followed by a comparison of
//                 what the exclusive handle reports with the file's bytes;
//                 shared openings see the other's changes.
#include <functional>

#include "datafile_fixture.h"

namespace {

// What the handle reports of the record at ADDRESS, as a raw_slot of its
// first slot's flags and the holder's length and version, and its bytes.
struct reported {
  raw_slot slot{};
  std::vector<uint8_t> bytes;
};
reported report(db_datafile *df, dbadr address) {
  reported out;
  int16_t deleted = -1;
  int32_t version = -1;
  int32_t length =
      dat_readrec(df, address, nullptr, 0, nullptr, nullptr, &version, &deleted, nullptr);
  out.bytes.resize(static_cast<size_t>(length));
  EXPECT_EQ(dat_readrec(df, address, out.bytes.data(), length, nullptr, nullptr, nullptr, nullptr,
                        nullptr),
            length);
  out.slot.length = length;
  out.slot.version = version;
  out.slot.flags = deleted;
  return out;
}

// The same, from the file's bytes alone.
reported from_file(const std::string &path, dbadr address) {
  std::vector<uint8_t> b = file_bytes(path);
  raw_slot first = slot_at(b, address);
  raw_slot holder = (first.flags & DAT_SLOT_MOVED) ? slot_at(b, first.moved_to) : first;
  dbadr at = (first.flags & DAT_SLOT_MOVED) ? first.moved_to : address;
  reported out;
  out.slot.length = holder.length;
  out.slot.version = holder.version;
  out.slot.flags = (first.flags & DAT_SLOT_DELETED) ? 1 : 0;
  auto from = b.begin() + at + 24;
  out.bytes.assign(from, from + holder.length);
  return out;
}

TEST(SlotReports, ReportsWhatTheFileHoldsAfterEveryChange) {
  scratch_dir dir;
  std::string path = dir.file("M.DAT");
  open_datafile df(dat_create(path.c_str(), 0, 8));
  ASSERT_NE(df.df, nullptr);
  std::vector<uint8_t> r = pattern(40, 1);
  const dbadr a = dat_newrec(df, 1, 40, r.data(), 0);
  ASSERT_EQ(a, 1024);
  // A neighbour in the same memo entry as A (64 entries of 8 bytes apart).
  std::vector<uint8_t> filler = pattern(64 * 8 - 64 - 24, 9);
  ASSERT_NE(dat_newrec(df, 1, static_cast<int32_t>(filler.size()), filler.data(), 0), 0);
  const dbadr b = dat_newrec(df, 2, 16, pattern(16, 5).data(), 0);
  ASSERT_EQ(b, a + 64 * 8);

  std::vector<uint8_t> same = pattern(40, 2), longer = pattern(90, 3), again = pattern(50, 4);
  struct change_case {
    const char *name;
    std::function<int()> change;
    int result;
  };
  const change_case cases[] = {
      {"rewrite in place", [&] { return dat_rewrite(df, 1, 40, same.data(), 0, a); }, 1},
      {"deletion mark whose write fails",
       [&] {
         fault_guard fail(file_op::write, a + 4, a + 24);
         return dat_markdeleted(df, a);
       },
       0},
      {"deletion mark written in part",
       [&] {
         fault_guard fail(file_op::write, a + 4, a + 24, 0, 14);
         return dat_markdeleted(df, a);
       },
       0},
      {"rewrite in place whose write fails",
       [&] {
         fault_guard fail(file_op::write, a + 4, a + 24);
         return dat_rewrite(df, 1, 40, r.data(), 0, a);
       },
       0},
      {"rewrite moving the record", [&] { return dat_rewrite(df, 1, 90, longer.data(), 0, a); }, 1},
      {"rewrite of the moved copy", [&] { return dat_rewrite(df, 1, 50, again.data(), 0, a); }, 1},
      {"deletion mark", [&] { return dat_markdeleted(df, a); }, 1},
      {"neighbour in the same entry read", [&] { return report(df, b).slot.length == 16 ? 1 : 0; },
       1},
      {"deletion mark cleared", [&] { return dat_cleardeleted(df, a); }, 1},
  };
  for (const change_case &c : cases) {
    SCOPED_TRACE(c.name);
    (void)report(df, a);  // the handle holds A's slots now
    err_clear();
    EXPECT_EQ(c.change(), c.result);
    reported seen = report(df, a), held = from_file(path, a);
    EXPECT_EQ(seen.slot, held.slot);
    EXPECT_EQ(seen.bytes, held.bytes);
  }

  // A record of several pieces whose last piece is not written: the slot,
  // with its new version, went out in the first.
  std::vector<uint8_t> big = pattern(5000, 6), other = pattern(5000, 7);
  const dbadr c = dat_newrec(df, 3, 5000, big.data(), 0);
  ASSERT_NE(c, 0);
  (void)report(df, c);
  {
    fault_guard fail(file_op::write, c + 4100, INT32_MAX);
    EXPECT_EQ(dat_rewrite(df, 3, 5000, other.data(), 0, c), 0);
  }
  EXPECT_EQ(report(df, c).slot, from_file(path, c).slot);
  EXPECT_EQ(dat_check(df, nullptr), 1);
}

TEST(SlotReports, SharedOpeningsReadEverySlotFromTheFile) {
  scratch_dir dir;
  std::string path = dir.file("S.DAT");
  {
    open_datafile df(dat_create(path.c_str(), 0, 8));
    ASSERT_NE(df.df, nullptr);
    ASSERT_EQ(dat_newrec(df, 1, 40, pattern(40, 1).data(), 0), 1024);
    ASSERT_EQ(df.close(), 1);
  }
  open_datafile one(dat_open(path.c_str(), DAT_OPEN_SHARED));
  open_datafile two(dat_open(path.c_str(), DAT_OPEN_SHARED));
  ASSERT_NE(one.df, nullptr);
  ASSERT_NE(two.df, nullptr);
  int16_t deleted = -1;
  ASSERT_EQ(dat_readrec(one, 1024, nullptr, 0, nullptr, nullptr, nullptr, &deleted, nullptr), 40);
  EXPECT_EQ(deleted, 0);
  ASSERT_EQ(dat_markdeleted(two, 1024), 1);
  ASSERT_EQ(dat_readrec(one, 1024, nullptr, 0, nullptr, nullptr, nullptr, &deleted, nullptr), 40);
  EXPECT_EQ(deleted, 1);
}

}  // namespace
