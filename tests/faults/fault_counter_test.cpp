// The counter table of platform/fault_inject.h through the calls it hooks:
// which call fails, once or from then on, and what the failure looks like.
#include <gtest/gtest.h>

#include <string>

#include "platform/fault_inject.h"
#include "platform/file_io.h"
#include "platform/memory.h"
#include "support/scratch_dir.h"

namespace {

class fault_counter : public testing::Test {
 protected:
  void SetUp() override {
    fault_reset();
    h_ = file_create(dir_.file("F").c_str());
    ASSERT_GE(h_, 0);
  }
  void TearDown() override {
    fault_reset();
    if (h_ >= 0) (void)file_close(h_);
  }
  scratch_dir dir_;
  fhandle h_ = -1;
};

TEST_F(fault_counter, only_the_armed_call_fails_once) {
  const char bytes[4] = {1, 2, 3, 4};
  ASSERT_EQ(file_write(h_, 4, bytes), 4);
  fault_arm(fault_kind::write, 2);
  EXPECT_EQ(file_write(h_, 4, bytes), 4);
  EXPECT_EQ(file_write(h_, 4, bytes), 0);  // the second from arming
  EXPECT_EQ(file_write(h_, 4, bytes), 4);
  EXPECT_EQ(fault_calls(fault_kind::write), 4);
  EXPECT_EQ(fault_failures(fault_kind::write), 1);
  EXPECT_EQ(file_size(dir_.file("F").c_str()), 12);
}

TEST_F(fault_counter, a_persistent_fault_keeps_failing_and_kinds_stay_apart) {
  fault_arm(fault_kind::seek, 1, fault_mode::persist);
  EXPECT_EQ(file_seek(h_, 0, 0), -1);
  EXPECT_EQ(file_seek(h_, 0, 0), -1);
  EXPECT_EQ(file_lock(h_, 10, 1, 0), 0);  // its seek fails
  char buffer[4];
  EXPECT_EQ(file_read(h_, 4, buffer), 0);  // at the end: nothing to read anyway
  EXPECT_EQ(fault_failures(fault_kind::read), 0);
  fault_arm(fault_kind::seek, 0);
  EXPECT_EQ(file_seek(h_, 0, 0), 0);

  fault_arm(fault_kind::lock, 1);
  EXPECT_EQ(file_lock(h_, 10, 1, 1), 0);  // refused at once, though it may wait
  EXPECT_EQ(file_lock(h_, 10, 1, 0), 1);
  EXPECT_EQ(file_unlock(h_, 10, 1), 1);

  fault_arm(fault_kind::alloc, 1);
  EXPECT_EQ(mem_alloc(0), mem_zeromarker());  // the marker is no allocation
  EXPECT_EQ(mem_alloc(16), nullptr);
  void *block = mem_alloc(16);
  EXPECT_NE(block, nullptr);
  mem_free(block);
  EXPECT_EQ(fault_calls(fault_kind::alloc), 2);
}

}  // namespace
