// Share modes and region locks.
//
// Groups:
//   ShareMode      - exclusive and shared opens between two handles of one
//                    process, including read-only exclusive opens; creating
//                    holds the file exclusively and never truncates a file
//                    that is open elsewhere.
//   RegionLock     - exclusivity, no nesting, exact unlock, islocked,
//                    waiting mode, locks dropped at close, negative offsets.
//   InterProcess   - the same rules between two programs (fork), also for
//                    two opens racing each other; a forked child cannot use
//                    the handles it inherited, and their numbers stay
//                    reserved until it closes them.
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

TEST_F(ShareMode, CreateNeverTruncatesAnOpenFile) {
  for (uint16_t mode : {kSharedRW, kSharedRO, kExclRW, kExclRO}) {
    SCOPED_TRACE(testing::Message() << std::hex << mode);
    const fhandle a = open(mode);
    ASSERT_GE(a, 0);
    EXPECT_EQ(file_create(path_.c_str()), -1);
    EXPECT_EQ(file_size(path_.c_str()), 4096) << "the open file keeps its bytes";
    EXPECT_EQ(file_close(a), 0);
  }
}

TEST_F(ShareMode, CreatedHandleHoldsTheFileExclusively) {
  const fhandle c = file_create(path_.c_str());
  ASSERT_GE(c, 0);
  EXPECT_EQ(file_size(path_.c_str()), 0);
  for (uint16_t mode : {kSharedRW, kSharedRO, kExclRW, kExclRO})
    EXPECT_LT(open(mode), 0) << std::hex << mode;
  EXPECT_EQ(file_create(path_.c_str()), -1);
  ASSERT_EQ(file_close(c), 0);
  const fhandle b = open(kSharedRW);
  EXPECT_GE(b, 0) << "closing the created handle frees the file";
  EXPECT_EQ(file_close(b), 0);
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

TEST_F(RegionLock, NegativeOffsetIsRefused) {
  const fhandle a = open(kSharedRW);
  ASSERT_GE(a, 0);
  // A refused seek answers -1; for the offset -1 that must not count as
  // having reached the offset.
  EXPECT_EQ(file_islocked(a, -1, 1), 0);
  EXPECT_EQ(file_lock(a, -1, 1, 0), 0);
  EXPECT_EQ(file_unlock(a, -1, 1), 0);
  EXPECT_EQ(file_lock(a, 0, 1, 0), 1) << "nothing was left held";
  EXPECT_EQ(file_close(a), 0);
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

TEST_F(InterProcess, CreateInAnotherProgramLeavesAnOpenFileAlone) {
  const fhandle a = open(kSharedRW);
  ASSERT_GE(a, 0);
  EXPECT_EQ(in_child([&] { return file_create(path_.c_str()) < 0 ? 0 : 1; }), 0);
  EXPECT_EQ(file_size(path_.c_str()), 4096);
  EXPECT_EQ(file_close(a), 0);
}

// Two programs open the file at the same moment, over and over: an
// exclusive open never ends up beside another open. (Both may fail when a
// read-only exclusive open is involved; that is allowed.)
TEST_F(InterProcess, RacingOpensNeverHoldAnExclusiveOpenTogether) {
  struct {
    uint16_t a, b;
  } pairs[] = {{kExclRO, kSharedRO}, {kExclRO, kExclRO}, {kExclRO, kSharedRW},
               {kExclRW, kSharedRW}, {kExclRW, kExclRO}, {kExclRW, kExclRW}};
  for (const auto &p : pairs) {
    SCOPED_TRACE(testing::Message() << std::hex << p.a << " against " << p.b);
    int granted = 0;
    for (int round = 0; round < 30; ++round) {
      int go[2], done[2], res[2];
      ASSERT_EQ(pipe(go) | pipe(done) | pipe(res), 0);
      pid_t kids[2];
      for (int k = 0; k < 2; ++k) {
        const uint16_t mode = k ? p.b : p.a;
        kids[k] = fork();
        if (kids[k] == 0) {
          char c;
          if (read(go[0], &c, 1) != 1) _exit(9);
          const char r = open(mode) >= 0 ? '1' : '0';
          if (write(res[1], &r, 1) != 1) _exit(9);
          if (read(done[0], &c, 1) != 1) _exit(9);  // hold it until both have tried
          _exit(0);
        }
      }
      char r[2] = {'?', '?'};
      EXPECT_EQ(write(go[1], "gg", 2), 2);
      EXPECT_EQ(read(res[0], &r[0], 1), 1);
      EXPECT_EQ(read(res[0], &r[1], 1), 1);
      EXPECT_EQ(write(done[1], "dd", 2), 2);
      for (pid_t kid : kids) waitpid(kid, nullptr, 0);
      for (int fd : {go[0], go[1], done[0], done[1], res[0], res[1]}) close(fd);
      EXPECT_FALSE(r[0] == '1' && r[1] == '1') << "round " << round;
      granted += (r[0] == '1') + (r[1] == '1');
    }
    EXPECT_GT(granted, 0);
  }
}

TEST_F(InterProcess, InheritedHandlesAreClosedInTheChild) {
  const fhandle a = open(kSharedRW);
  ASSERT_GE(a, 0);
  ASSERT_EQ(file_lock(a, 0, 2, 0), 1);
  EXPECT_EQ(in_child([&] {
              // Through the inherited handle the parent's bytes 0 and 1 could
              // be freed behind its back, and region 10 taken as its own.
              if (file_unlock(a, 0, 2) != 0) return 1;
              if (file_lock(a, 10, 1, 0) != 0) return 2;
              char c;
              if (file_read(a, 1, &c) != 0) return 3;
              const fhandle h = open(kSharedRW);
              if (h < 0 || file_islocked(h, 0, 2) != 1) return 4;
              return 0;
            }),
            0);
  const fhandle b = open(kSharedRW);
  ASSERT_GE(b, 0);
  EXPECT_EQ(file_islocked(b, 0, 2), 1) << "the parent still holds its region";
  EXPECT_EQ(file_lock(a, 10, 1, 0), 1);
  EXPECT_EQ(file_close(b), 0);
  EXPECT_EQ(file_close(a), 0);
}

// A base opened before fork() keeps its handle number in the child: the
// child's own opens get other numbers, so a cleanup through the inherited
// number (a header write, a close) can never land in a file the child made.
// The number is refused for every call until the child closes it.
TEST_F(InterProcess, InheritedHandleNumbersStayReservedInTheChild) {
  const fhandle a = open(kSharedRW);
  ASSERT_GE(a, 0);
  const std::string mine = dir_.file("CHILD.DAT"), later = dir_.file("LATER.DAT");
  EXPECT_EQ(in_child([&] {
              const fhandle b = file_create(mine.c_str());
              if (b < 0 || b == a) return 1;
              const char header[4] = {'n', 'e', 'x', 't'};
              char c;
              if (file_seek(a, 0, 0) != -1 || file_write(a, 4, header) != 0) return 2;
              if (file_read(a, 1, &c) != 0 || file_ateof(a) != 0) return 3;
              if (file_lock(a, 0, 1, 0) != 0 || file_islocked(a, 0, 1) != 0) return 4;
              if (file_unlock(a, 0, 1) != 0) return 5;
              if (file_close(a) != -1) return 6;  // nothing of the child's was open there
              if (file_size(mine.c_str()) != 0) return 7;
              // Closed by the child, the number is free again; once.
              if (file_close(a) != -1) return 8;
              const fhandle d = file_create(later.c_str());
              if (d != a) return 9;
              if (file_write(d, 4, header) != 4 || file_close(d) != 0) return 10;
              return file_write(b, 4, header) == 4 && file_close(b) == 0 ? 0 : 11;
            }),
            0);
  EXPECT_EQ(file_bytes(path_), std::vector<uint8_t>(4096, 0)) << "the parent's file is untouched";
  EXPECT_EQ(file_size(mine.c_str()), 4);
  char c = 'x';
  EXPECT_EQ(file_read(a, 1, &c), 1) << "the parent's handle still works";
  EXPECT_EQ(file_close(a), 0);
}

TEST_F(InterProcess, ClosingFreesTheLocksWhileAForkedChildLives) {
  const fhandle a = open(kExclRW);
  ASSERT_GE(a, 0);
  ASSERT_EQ(file_lock(a, 0, 2, 0), 1);
  int hold[2], ready[2];
  ASSERT_EQ(pipe(hold) | pipe(ready), 0);
  const pid_t kid = fork();
  if (kid == 0) {
    char c;
    (void)!write(ready[1], "r", 1);  // fork() has returned here
    (void)!read(hold[0], &c, 1);     // lives on until the parent has looked
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(file_close(a), 0);
  const fhandle b = open(kExclRW);
  EXPECT_GE(b, 0) << "the child kept no share mode of the closed handle";
  EXPECT_EQ(file_islocked(b, 0, 2), 0) << "nor its region lock";
  EXPECT_EQ(write(hold[1], "x", 1), 1);
  waitpid(kid, nullptr, 0);
  for (int fd : {hold[0], hold[1], ready[0], ready[1]}) close(fd);
  EXPECT_EQ(file_close(b), 0);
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
