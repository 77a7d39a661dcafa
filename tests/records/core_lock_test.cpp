// Tests of record locks and the trial lock.
//
// Groups:
//  - lock_exclusive: a base without sharing (or read-only) takes no lock.
//  - lock_shared: two handles on one shared base: a lock excludes the other
//    handle and the holder itself (locks do not nest), the trial lock sees
//    either, a release frees it, a release of a byte not held fails.
#include <gtest/gtest.h>

#include "records/file_base_fixture.h"

namespace {

constexpr uint16_t kShared = BASE_OPEN_SHARED | BASE_OPEN_INDEXSHARED;

int32_t first_row(db_base *base) { return base->tables[0].Address; }

TEST(lock_exclusive, lock_and_unlock_succeed_without_locking) {
  // A base open for one user, and one open read-only with the sharing bit:
  // neither locks, so a second lock and a release of a byte never locked
  // succeed too.
  for (uint16_t flags : {uint16_t{0}, uint16_t(BASE_OPEN_SHARED | BASE_OPEN_READONLY)}) {
    SCOPED_TRACE(flags);
    file_base base;
    base.reopen(flags);
    const int32_t addr = first_row(base);
    for (int32_t at : {addr, addr, int32_t{0}, int32_t{7}}) EXPECT_EQ(rec_lock(base, at), 1);
    EXPECT_EQ(rec_unlock(base, addr + 8), 1);
    EXPECT_EQ(err_get(), 0);
  }
}

TEST(lock_exclusive, trial_lock_reports_free) {
  file_base base;
  ASSERT_EQ(rec_lock(base, first_row(base)), 1);
  EXPECT_EQ(rec_islocked(base, first_row(base)), 0);
}

class lock_shared : public testing::Test {
 protected:
  void SetUp() override {
    base_.reopen(kShared);
    ASSERT_TRUE(base_.open_second(other_, kShared));
    file_setlocktiming(0, 0, 0);  // a refused lock answers at once
    addr_ = first_row(base_);
  }
  void TearDown() override { file_setlocktiming(10, 1000, 100); }
  file_base base_;
  base_handle other_;
  int32_t addr_ = 0;
};

TEST_F(lock_shared, a_lock_excludes_the_other_handle_until_released) {
  ASSERT_EQ(rec_lock(base_, addr_), 1);
  EXPECT_EQ(rec_islocked(other_, addr_), 1);
  EXPECT_EQ(rec_islocked(base_, addr_), 1);  // the holder included
  EXPECT_EQ(rec_lock(other_, addr_), 0);
  EXPECT_EQ(err_get(), DB_ELOCKREC);
  EXPECT_EQ(rec_islocked(other_, addr_ + 8), 0);  // one byte only
  err_clear();
  EXPECT_EQ(rec_unlock(base_, addr_), 1);
  EXPECT_EQ(rec_islocked(other_, addr_), 0);
  EXPECT_EQ(rec_lock(other_, addr_), 1);
  EXPECT_EQ(rec_unlock(other_, addr_), 1);
}

TEST_F(lock_shared, locks_do_not_nest_and_only_the_holder_releases) {
  ASSERT_EQ(rec_lock(base_, addr_), 1);
  EXPECT_EQ(rec_lock(base_, addr_), 0);
  EXPECT_EQ(err_get(), DB_ELOCKREC);
  err_clear();
  EXPECT_EQ(rec_unlock(other_, addr_), 0);
  EXPECT_EQ(err_get(), DB_EUNLOCKREC);
  EXPECT_EQ(rec_unlock(base_, addr_), 1);
  EXPECT_EQ(rec_unlock(base_, addr_), 0);  // released once
  EXPECT_EQ(err_get(), DB_EUNLOCKREC);
}

TEST_F(lock_shared, an_address_inside_the_header_is_never_locked) {
  // Byte 0 and 1 are the call bracket's lock: a record lock there would
  // hold off every other program's bracket.
  for (int32_t at : {0, 1, 1023}) {
    EXPECT_EQ(rec_lock(base_, at), 0) << at;
    EXPECT_EQ(err_get(), DB_ELOCKREC);
    EXPECT_EQ(rec_islocked(other_, at), 0) << at;
  }
}

TEST_F(lock_shared, a_read_with_the_lock_flag_reserves_the_record) {
  std::vector<uint8_t> row = record_of(base_, SYS_TABLE);
  ASSERT_EQ(rec_read(base_, SYS_TABLE, row.data(), nullptr, addr_, 1, nullptr), 1);
  EXPECT_EQ(rec_islocked(other_, addr_), 1);
  // The other handle's locked read fails before it reads anything.
  std::vector<uint8_t> theirs = record_of(other_, SYS_TABLE, 0x55);
  EXPECT_EQ(rec_read(other_, SYS_TABLE, theirs.data(), nullptr, addr_, 1, nullptr), 0);
  EXPECT_EQ(err_get(), DB_ELOCKREC);
  EXPECT_EQ(theirs, record_of(other_, SYS_TABLE, 0x55));
  EXPECT_EQ(rec_unlock(base_, addr_), 1);
}

}  // namespace
