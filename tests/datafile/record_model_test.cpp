// Random runs of record writes, rewrites, deletes and restores mirrored in
// a model of the file.
//
// Groups:
//   Model - after every step each record reads back as last written, with
//           its table, record version and deleted mark, and walking the
//           file slot by slot from 1024 to next_rec visits exactly the
//           allocations made (place and size), with released as counted.
//           Run for the 20-byte and the 16-byte slot layouts, exclusive and
//           shared, plain and scrambled, with reopenings in between.
#include <map>

#include "datafile_fixture.h"

namespace {

struct model_record {
  std::vector<uint8_t> bytes;
  int16_t table = 0;
  int32_t version = 1;
  bool deleted = false;
  int32_t holder = 0;      // allocation holding the bytes
  int64_t capacity = 0;    // length + slack of that allocation
  bool scrambled = false;  // the request of the last write
};

struct model_file {
  int32_t slot_size = 20;
  int32_t next_rec = 1024;
  int64_t released = 0;
  std::map<dbadr, model_record> records;
  std::map<int32_t, int32_t> allocations;  // place -> size

  int32_t size_for(int32_t length) const {
    int32_t need = length + 4 + slot_size;
    return (need + 7) / 8 * 8;
  }
  // A new allocation at next_rec; returns its place.
  int32_t allocate(int32_t length, model_record &rec) {
    int32_t place = next_rec;
    int32_t size = size_for(length);
    allocations[place] = size;
    next_rec += size;
    rec.holder = place;
    rec.capacity = size - 4 - slot_size;
    return place;
  }
};

struct model_case {
  const char *name;
  int32_t slot_size;
  uint16_t open_flags;
  uint16_t base_flags;
};

class Model : public testing::TestWithParam<model_case> {};

void check_against(db_datafile *df, const model_file &m) {
  ASSERT_EQ(df->header.next_rec, m.next_rec);
  ASSERT_EQ(df->header.released, m.released);
  for (const auto &[address, rec] : m.records) {
    SCOPED_TRACE(address);
    int16_t table = -1, deleted = -1, moved_copy = -1;
    int32_t version = -1;
    std::vector<uint8_t> buf(rec.bytes.size() + 1);
    int32_t length = dat_readrec(df, address, buf.data(), static_cast<int32_t>(buf.size()), &table,
                                 nullptr, &version, &deleted, &moved_copy);
    ASSERT_EQ(length, static_cast<int32_t>(rec.bytes.size()));
    buf.resize(rec.bytes.size());
    ASSERT_EQ(buf, rec.bytes);
    ASSERT_EQ(table, rec.table);
    ASSERT_EQ(version, m.slot_size == 16 ? 1 : rec.version);
    ASSERT_EQ(deleted, rec.deleted ? 1 : 0);
    ASSERT_EQ(moved_copy, 0);
  }
  // Walk the file allocation by allocation.
  std::map<int32_t, int32_t> walked;
  int32_t offset = 1024;
  while (offset < df->header.next_rec) {
    dat_slot slot{};
    ASSERT_EQ(dat_readslot(df, offset, &slot), 1) << offset;
    int32_t size = dat_allocsize(df, slot);
    ASSERT_GT(size, 0);
    walked[offset] = size;
    offset += size;
  }
  ASSERT_EQ(offset, m.next_rec);
  ASSERT_EQ(walked, m.allocations);
  ASSERT_EQ(dat_check(df, nullptr), 1);
}

TEST_P(Model, RandomRunsMatchTheModel) {
  const model_case c = GetParam();
  scratch_dir dir;
  std::string path = dir.file("T.DAT");
  {
    open_datafile created(dat_create(path.c_str(), c.base_flags, 8));
    ASSERT_NE(created.df, nullptr);
  }
  if (c.slot_size == 16) put16(path, 86, 16);
  open_datafile df(dat_open(path.c_str(), c.open_flags));
  ASSERT_NE(df.df, nullptr);

  model_file m;
  m.slot_size = c.slot_size;
  std::mt19937 rng(20261222);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto any_record = [&]() -> std::pair<const dbadr, model_record> & {
    auto it = m.records.begin();
    std::advance(it, pick(0, static_cast<int>(m.records.size()) - 1));
    return *it;
  };
  auto random_bytes = [&](int32_t length) {
    std::vector<uint8_t> v(static_cast<size_t>(length));
    for (auto &b : v) b = static_cast<uint8_t>(pick(0, 255));
    return v;
  };

  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    err_clear();
    int op = m.records.empty() ? 0 : pick(0, 9);
    int16_t expected_code = 0;
    if (op <= 2) {  // new record
      model_record rec;
      rec.bytes = random_bytes(pick(0, 3) == 0 ? pick(0, 8) : pick(0, 400));
      rec.table = static_cast<int16_t>(pick(0, 30));
      rec.scrambled = pick(0, 3) == 0;
      int32_t length = static_cast<int32_t>(rec.bytes.size());
      dbadr expected = m.next_rec;
      dbadr a = dat_newrec(df, rec.table, length, rec.bytes.data(), rec.scrambled ? 1 : 0);
      ASSERT_EQ(a, expected);
      m.allocate(length, rec);
      m.records[a] = rec;
    } else if (op <= 6) {  // rewrite
      auto &[address, rec] = any_record();
      int32_t length = pick(0, 3) == 0 ? static_cast<int32_t>(rec.capacity) : pick(0, 600);
      std::vector<uint8_t> bytes = random_bytes(length);
      bool scrambled = pick(0, 3) == 0;
      int result = dat_rewrite(df, rec.table, length, bytes.data(), scrambled ? 1 : 0, address);
      if (rec.deleted) {
        ASSERT_EQ(result, 0);
        expected_code = DB_EREWRITE;
      } else {
        ASSERT_EQ(result, 1);
        if (length > rec.capacity) {
          m.released += rec.capacity;
          m.allocate(length, rec);
        }
        rec.bytes = bytes;
        rec.version++;
        rec.scrambled = scrambled;
      }
    } else if (op <= 8) {  // delete: mark and release
      auto &[address, rec] = any_record();
      if (!rec.deleted) {
        ASSERT_EQ(dat_markdeleted(df, address), 1);
        ASSERT_EQ(dat_release(df, address), 1);
        m.released += rec.capacity + 4 + m.slot_size;
        rec.deleted = true;
      } else {
        ASSERT_EQ(dat_cleardeleted(df, address), 1);
        rec.deleted = false;
      }
    } else {  // reopen: everything must come back from the file
      ASSERT_EQ(df.close(), 1);
      df.df = dat_open(path.c_str(), c.open_flags);
      ASSERT_NE(df.df, nullptr);
    }
    ASSERT_EQ(err_get(), expected_code);
    check_against(df, m);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Model,
                         testing::Values(model_case{"Exclusive", 20, 0, 0},
                                         model_case{"Shared", 20, DAT_OPEN_SHARED, 0},
                                         model_case{"ScrambledBase", 20, 0, DAT_BASE_SCRAMBLE},
                                         model_case{"OldSlots", 16, DAT_OPEN_NOLOCK, 0}),
                         [](const testing::TestParamInfo<model_case> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
