// Share modes and region locks.
//
// Groups:
//   ShareMode      - exclusive and shared opens between two handles of one
//                    process, including read-only exclusive opens.
//   RegionLock     - exclusivity, no nesting, exact unlock, islocked,
//                    waiting mode, locks dropped at close.
//   InterProcess   - the same rules between two programs (fork).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file_io.h"
#include "support/scratch_dir.h"

namespace {

class LockTest : public testing::Test {
 protected:
  void SetUp() override {
    file_setlocktiming(2, 10, 1);  // waiting mode: 2 retries 10 ms apart
    path_ = dir_.file("BASE.DAT");
    const fhandle h = file_create(path_.c_str());
    ASSERT_GE(h, 0);
    char zeros[4096] = {};
    ASSERT_EQ(file_write(h, sizeof zeros, zeros), 4096);
    ASSERT_EQ(file_close(h), 0);
  }
  void TearDown() override { file_setlocktiming(10, 1000, 100); }

  fhandle open(uint16_t mode) { return file_open(path_.c_str(), mode); }

  scratch_dir dir_;
  std::string path_;
};

constexpr uint16_t kSharedRW = FILE_SHARED | FILE_READWRITE;
constexpr uint16_t kSharedRO = FILE_SHARED | FILE_READ;
constexpr uint16_t kExclRW = FILE_READWRITE;
constexpr uint16_t kExclRO = FILE_READ;

using ShareMode = LockTest;

TEST_F(ShareMode, SecondOpenAgainstFirst) {
  struct {
    uint16_t first, second;
    bool second_opens;
  } cases[] = {
      {kSharedRW, kSharedRW, true},  {kSharedRW, kSharedRO, true},
      {kSharedRO, kSharedRW, true},  {kSharedRW, kExclRW, false},
      {kSharedRW, kExclRO, false},   {kExclRW, kSharedRW, false},
      {kExclRW, kSharedRO, false},   {kExclRW, kExclRW, false},
      {kExclRW, kExclRO, false},     {kExclRO, kExclRO, false},
      {kExclRO, kSharedRO, false},   {kExclRO, kSharedRW, false},
      {kExclRO, kExclRW, false},     {kSharedRO, kExclRO, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.first << " then " << c.second);
    const fhandle a = open(c.first);
    ASSERT_GE(a, 0);
    const fhandle b = open(c.second);
    EXPECT_EQ(b >= 0, c.second_opens);
    if (b >= 0) {
      EXPECT_EQ(file_close(b), 0);
    }
    EXPECT_EQ(file_close(a), 0);
  }
}

TEST_F(ShareMode, ClosingTheHolderFreesTheFile) {
  const fhandle a = open(kExclRO);
  ASSERT_GE(a, 0);
  EXPECT_LT(open(kExclRW), 0);
  ASSERT_EQ(file_close(a), 0);
  const fhandle b = open(kExclRW);
  EXPECT_GE(b, 0);
  EXPECT_EQ(file_close(b), 0);
}

TEST_F(ShareMode, ReadOnlyHandleRefusesWrites) {
  const fhandle a = open(kExclRO);
  ASSERT_GE(a, 0);
  EXPECT_EQ(file_write(a, 1, "x"), 0);
  EXPECT_EQ(file_close(a), 0);
}

TEST_F(ShareMode, MissingFileAndBadHandle) {
  EXPECT_EQ(file_open(dir_.file("NONE.DAT").c_str(), kSharedRW), -1);
  EXPECT_EQ(file_open(dir_.path().c_str(), kSharedRO), -1);  // a directory
  EXPECT_EQ(file_close(-1), -1);
  EXPECT_EQ(file_close(999), -1);
}

using RegionLock = LockTest;

TEST_F(RegionLock, ExclusiveBetweenHandlesAndNoNesting) {
  const fhandle a = open(kSharedRW), b = open(kSharedRW);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(file_lock(a, 0, 2, 0), 1);
  EXPECT_EQ(file_lock(a, 1, 1, 0), 0) << "same handle, overlapping region";
  EXPECT_EQ(file_lock(a, 0, 2, 0), 0) << "same handle, same region";
  EXPECT_EQ(file_lock(b, 1, 4, 0), 0) << "other handle, overlapping region";
  EXPECT_EQ(file_lock(b, 2, 4, 0), 1) << "adjacent region is free";
  EXPECT_EQ(file_islocked(b, 0, 1), 1);
  EXPECT_EQ(file_islocked(a, 0, 1), 1) << "a second lock through a would fail too";
  EXPECT_EQ(file_islocked(a, 100, 1), 0);
  EXPECT_EQ(file_lock(a, 100, 1, 0), 1) << "islocked left the region free";
  EXPECT_EQ(file_unlock(a, 0, 2), 1);
  EXPECT_EQ(file_lock(b, 0, 2, 0), 1);
  EXPECT_EQ(file_close(a), 0);
  EXPECT_EQ(file_close(b), 0);
}

TEST_F(RegionLock, UnlockOnlyExactlyWhatWasLocked) {
  const fhandle a = open(kSharedRW), b = open(kSharedRW);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_EQ(file_lock(a, 10, 4, 0), 1);
  EXPECT_EQ(file_unlock(a, 10, 2), 0) << "part of the region";
  EXPECT_EQ(file_unlock(a, 10, 5), 0) << "more than the region";
  EXPECT_EQ(file_unlock(b, 10, 4), 0) << "through another handle";
  EXPECT_EQ(file_unlock(a, 50, 1), 0) << "never locked";
  EXPECT_EQ(file_islocked(b, 10, 4), 1) << "still held after the refused unlocks";
  EXPECT_EQ(file_unlock(a, 10, 4), 1);
  EXPECT_EQ(file_unlock(a, 10, 4), 0) << "twice";
  EXPECT_EQ(file_islocked(b, 10, 4), 0);
  EXPECT_EQ(file_close(a), 0);
  EXPECT_EQ(file_close(b), 0);
}

TEST_F(RegionLock, LocksLeaveThePositionAtTheOffset) {
  const fhandle a = open(kSharedRW);
  ASSERT_GE(a, 0);
  EXPECT_EQ(file_lock(a, 300, 1, 0), 1);
  EXPECT_EQ(file_seek(a, 0, 1), 300);
  EXPECT_EQ(file_islocked(a, 700, 1), 0);
  EXPECT_EQ(file_seek(a, 0, 1), 700);
  EXPECT_EQ(file_unlock(a, 300, 1), 1);
  EXPECT_EQ(file_seek(a, 0, 1), 300);
  EXPECT_EQ(file_close(a), 0);
}

TEST_F(RegionLock, WaitingModeRetriesThenFails) {
  const fhandle a = open(kSharedRW), b = open(kSharedRW);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_EQ(file_lock(a, 0, 2, 0), 1);
  EXPECT_EQ(file_lock(b, 0, 2, 1), 0);
  EXPECT_EQ(file_close(a), 0);  // closing drops a's locks
  EXPECT_EQ(file_lock(b, 0, 2, 1), 1);
  EXPECT_EQ(file_close(b), 0);
}

TEST_F(RegionLock, ClosingOneHandleKeepsTheLocksOfAnother) {
  const fhandle a = open(kSharedRW), b = open(kSharedRW), c = open(kSharedRW);
  ASSERT_GE(c, 0);
  ASSERT_EQ(file_lock(a, 0, 2, 0), 1);
  EXPECT_EQ(file_close(b), 0);
  EXPECT_EQ(file_islocked(c, 0, 2), 1);
  EXPECT_EQ(file_close(a), 0);
  EXPECT_EQ(file_islocked(c, 0, 2), 0);
  EXPECT_EQ(file_close(c), 0);
}

TEST_F(RegionLock, ReadOnlyHandleLocksAgainstWriters) {
  const fhandle ro = open(kSharedRO), rw = open(kSharedRW);
  ASSERT_GE(ro, 0);
  ASSERT_GE(rw, 0);
  EXPECT_EQ(file_lock(ro, 0, 2, 0), 1);
  EXPECT_EQ(file_lock(rw, 0, 2, 0), 0);
  EXPECT_EQ(file_unlock(ro, 0, 2), 1);
  EXPECT_EQ(file_close(ro), 0);
  EXPECT_EQ(file_close(rw), 0);
}

// The child reports through its exit status: 0 for what the parent expects.
class InterProcess : public LockTest {
 protected:
  template <typename Child>
  int in_child(Child child) {
    const pid_t pid = fork();
    if (pid == 0) _exit(child());
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(InterProcess, ShareModesHoldBetweenPrograms) {
  const fhandle a = open(kExclRO);
  ASSERT_GE(a, 0);
  EXPECT_EQ(in_child([&] { return open(kSharedRO) < 0 && open(kExclRW) < 0 ? 0 : 1; }), 0);
  ASSERT_EQ(file_close(a), 0);
  const fhandle s = open(kSharedRW);
  ASSERT_GE(s, 0);
  EXPECT_EQ(in_child([&] {
              const fhandle h = open(kSharedRW);
              return h >= 0 && open(kExclRO) < 0 ? 0 : 1;
            }),
            0);
  EXPECT_EQ(file_close(s), 0);
}

TEST_F(InterProcess, RegionLocksHoldBetweenPrograms) {
  const fhandle a = open(kSharedRW);
  ASSERT_GE(a, 0);
  ASSERT_EQ(file_lock(a, 0, 2, 0), 1);
  EXPECT_EQ(in_child([&] {
              const fhandle h = open(kSharedRW);
              if (h < 0) return 1;
              if (file_islocked(h, 0, 2) != 1) return 2;
              if (file_lock(h, 1, 1, 0) != 0) return 3;
              if (file_unlock(h, 0, 2) != 0) return 4;
              if (file_lock(h, 2, 1, 0) != 1) return 5;
              return 0;
            }),
            0);
  ASSERT_EQ(file_unlock(a, 0, 2), 1);
  EXPECT_EQ(in_child([&] {
              const fhandle h = open(kSharedRW);
              return h >= 0 && file_lock(h, 0, 2, 0) == 1 ? 0 : 1;
            }),
            0);
  EXPECT_EQ(file_close(a), 0);
}

}  // namespace
