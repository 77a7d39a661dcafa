// Reads of exclusively held files from a mapping.
//
// Groups:
//   Mapped - which share modes read without a system call; the handle's own
//            writes, extensions and holes read back at once; reads that
//            reach past the end come back short as with pread and never
//            touch a page beyond the end, also after another program cut
//            the file and the handle asked for its length; failures
//            injected into reads still strike; the mapping goes at close
//            and in a fork() child.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "platform/fault_inject.h"
#include "platform/file_io.h"
#include "platform/syscall_count.h"
#include "support/scratch_dir.h"

namespace {

uint64_t reads_so_far() {
  return syscall_snapshot().by_kind[static_cast<int>(sys_call::read)];
}

std::vector<char> pattern(int32_t size, int seed = 0) {
  std::vector<char> data(static_cast<size_t>(size));
  std::iota(data.begin(), data.end(), static_cast<char>(seed));
  return data;
}

// Creates PATH holding DATA and closes it.
void write_file(const std::string &path, const std::vector<char> &data) {
  const fhandle h = file_create(path.c_str());
  ASSERT_GE(h, 0);
  const auto size = static_cast<int32_t>(data.size());
  ASSERT_EQ(file_write(h, size, data.data()), size);
  ASSERT_EQ(file_close(h), 0);
}

// COUNT bytes at OFFSET through H; a byte of the buffer beyond what was
// read stays 'x'.
std::vector<char> read_at(fhandle h, int32_t offset, int32_t count, int32_t *moved) {
  std::vector<char> buf(static_cast<size_t>(count), 'x');
  *moved = file_seek(h, offset, 0) == offset ? file_read(h, count, buf.data()) : -1;
  return buf;
}

// True when this process maps PATH.
bool mapped_here(const std::string &path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(path) != std::string::npos) return true;
  return false;
}

TEST(Mapped, OnlyExclusiveHandlesReadWithoutASystemCall) {
  scratch_dir dir;
  const std::string path = dir.file("A.DAT");
  const std::vector<char> data = pattern(20000);
  write_file(path, data);
  struct {
    const char *what;
    bool create;
    uint16_t mode;
    bool preads;
  } cases[] = {
      {"created", true, 0, false},
      {"exclusive read-write", false, FILE_READWRITE, false},
      {"exclusive read-only", false, FILE_READ, false},
      {"shared read-write", false, FILE_SHARED | FILE_READWRITE, true},
      {"shared read-only", false, FILE_SHARED | FILE_READ, true},
  };
  for (const auto &c : cases) {
    fhandle h = -1;
    if (c.create) {
      h = file_create(path.c_str());
      ASSERT_EQ(file_write(h, 20000, data.data()), 20000) << c.what;
    } else {
      h = file_open(path.c_str(), c.mode);
    }
    ASSERT_GE(h, 0) << c.what;
    const uint64_t before = reads_so_far();
    int32_t moved = 0;
    // Within one page, and across pages and a 16 KiB piece boundary.
    for (auto [offset, count] : {std::pair{100, 200}, std::pair{3000, 17000}}) {
      const std::vector<char> got = read_at(h, offset, count, &moved);
      EXPECT_EQ(moved, count) << c.what;
      EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + offset)) << c.what;
    }
    // The second read is two pieces: three reads in all.
    EXPECT_EQ(reads_so_far() - before, c.preads ? 3u : 0u) << c.what;
    ASSERT_EQ(file_close(h), 0);
  }
}

TEST(Mapped, OwnWritesExtensionsAndHolesReadBackAtOnce) {
  scratch_dir dir;
  const std::string path = dir.file("A.DAT");
  write_file(path, pattern(5000));
  const fhandle h = file_open(path.c_str(), FILE_READWRITE);
  ASSERT_GE(h, 0);
  std::vector<char> model = pattern(5000);
  int32_t moved = 0;
  read_at(h, 0, 100, &moved);  // maps the file at its first length
  ASSERT_EQ(moved, 100);

  const std::vector<char> patch(10, 'P');
  ASSERT_EQ(file_seek(h, 50, 0), 50);
  ASSERT_EQ(file_write(h, 10, patch.data()), 10);
  std::copy(patch.begin(), patch.end(), model.begin() + 50);

  // Grown by whole pages and a part of one, far beyond the first length.
  const std::vector<char> tail = pattern(70000, 7);
  ASSERT_EQ(file_seek(h, 0, 2), 5000);
  ASSERT_EQ(file_write(h, 70000, tail.data()), 70000);
  model.insert(model.end(), tail.begin(), tail.end());

  // A write beyond the end leaves a hole that reads as zeros.
  ASSERT_EQ(file_seek(h, 100000, 0), 100000);
  ASSERT_EQ(file_write(h, 10, patch.data()), 10);
  model.resize(100000, 0);
  model.insert(model.end(), patch.begin(), patch.end());

  const uint64_t before = reads_so_far();
  const auto size = static_cast<int32_t>(model.size());
  const std::vector<char> got = read_at(h, 0, size, &moved);
  EXPECT_EQ(moved, size);
  EXPECT_EQ(got, model);
  EXPECT_EQ(reads_so_far() - before, 0u) << "every byte is known to be in the file";
  ASSERT_EQ(file_close(h), 0);
}

TEST(Mapped, ReadsPastTheEndComeBackShort) {
  scratch_dir dir;
  const std::string path = dir.file("A.DAT");
  constexpr int32_t kSize = 8192 + 100;  // two pages and a part of a third
  const std::vector<char> data = pattern(kSize);
  write_file(path, data);
  struct {
    const char *what;
    int32_t offset, count, moved;
    bool preads;
  } cases[] = {
      {"up to the last byte", 0, kSize, kSize, false},
      {"the end of the last page", 8000, 292, 292, false},
      {"past the end inside the last page", 8000, 1000, 292, true},
      {"at the end", kSize, 10, 0, true},
      {"a page wholly beyond the end", 12288, 10, 0, true},
      {"pieces, the last past the end", 0, 40000, kSize, true},
  };
  for (uint16_t mode : {FILE_READWRITE, FILE_READ}) {
    const fhandle h = file_open(path.c_str(), mode);
    ASSERT_GE(h, 0);
    for (const auto &c : cases) {
      const uint64_t before = reads_so_far();
      int32_t moved = 0;
      const std::vector<char> got = read_at(h, c.offset, c.count, &moved);
      EXPECT_EQ(moved, c.moved) << c.what;
      if (moved < 0) continue;
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + moved, data.begin() + c.offset))
          << c.what;
      EXPECT_TRUE(std::all_of(got.begin() + moved, got.end(), [](char b) { return b == 'x'; }))
          << c.what;
      EXPECT_EQ(reads_so_far() > before, c.preads) << c.what;
      EXPECT_EQ(file_seek(h, 0, 1), c.offset + c.moved) << c.what;
    }
    ASSERT_EQ(file_close(h), 0);
  }
}

// Another program that ignores the share mode may still cut the file. A
// mapped read of the lost bytes would raise SIGBUS; once the handle has
// asked for the file's length, it knows where the end is.
TEST(Mapped, LengthAskedForBoundsTheMappedReads) {
  scratch_dir dir;
  const std::string path = dir.file("A.DAT");
  struct {
    const char *what;
    int32_t (*ask)(fhandle);
    int32_t answer;
  } cases[] = {
      {"at the end", [](fhandle h) -> int32_t { return file_ateof(h); }, 0},
      {"seek to the end", [](fhandle h) { return file_seek(h, 0, 2); }, 5000},
  };
  for (const auto &c : cases) {
    write_file(path, pattern(20000));
    const fhandle h = file_open(path.c_str(), FILE_READ);
    ASSERT_GE(h, 0);
    int32_t moved = 0;
    read_at(h, 0, 100, &moved);
    ASSERT_EQ(moved, 100);
    ASSERT_EQ(truncate(path.c_str(), 5000), 0);
    EXPECT_EQ(c.ask(h), c.answer) << c.what;
    read_at(h, 4000, 10000, &moved);
    EXPECT_EQ(moved, 1000) << c.what;
    ASSERT_EQ(file_close(h), 0);
  }
}

int32_t fail_second_read_piece(file_op op, fhandle, int32_t, int32_t count, void *ctx) {
  if (op != file_op::read) return count;
  return ++*static_cast<int *>(ctx) == 2 ? -1 : count;
}

TEST(Mapped, FaultHookSeesEveryPiece) {
  scratch_dir dir;
  const std::string path = dir.file("A.DAT");
  write_file(path, pattern(50000));
  const fhandle h = file_open(path.c_str(), FILE_READWRITE);
  ASSERT_GE(h, 0);
  int pieces = 0;
  file_setfault(fail_second_read_piece, &pieces);
  int32_t moved = 0;
  read_at(h, 0, 40000, &moved);
  file_setfault(nullptr, nullptr);
  EXPECT_EQ(moved, 16384) << "the second piece failed";
  EXPECT_EQ(pieces, 2);
  ASSERT_EQ(file_close(h), 0);
}

#ifdef TARVELO_FAULT_INJECTION
TEST(Mapped, InjectedReadFailureStrikes) {
  scratch_dir dir;
  const std::string path = dir.file("A.DAT");
  write_file(path, pattern(1000));
  const fhandle h = file_open(path.c_str(), FILE_READ);
  ASSERT_GE(h, 0);
  fault_reset();
  fault_arm(fault_kind::read, 2);
  int32_t moved[3];
  for (int32_t &m : moved) read_at(h, 0, 100, &m);
  EXPECT_EQ(moved[0], 100);
  EXPECT_EQ(moved[1], 0) << "the second read fails";
  EXPECT_EQ(moved[2], 100);
  EXPECT_EQ(fault_calls(fault_kind::read), 3);
  EXPECT_EQ(fault_failures(fault_kind::read), 1);
  fault_reset();
  ASSERT_EQ(file_close(h), 0);
}
#endif

// The mapping lives as long as the handle in the program that opened it. A
// mapping keeps the open file description, and with it the share mode's
// locks, alive: one left in a child made by fork() would keep the file held
// after the parent closed it, as long as the child lives.
TEST(Mapped, MappingGoesAtCloseAndInAForkChild) {
  scratch_dir dir;
  const std::string path = dir.file("A.DAT");
  write_file(path, pattern(5000));
  const fhandle h = file_open(path.c_str(), FILE_READWRITE);
  ASSERT_GE(h, 0);
  int32_t moved = 0;
  read_at(h, 0, 100, &moved);
  ASSERT_EQ(moved, 100);
  ASSERT_TRUE(mapped_here(path));

  int checked[2], done[2];
  ASSERT_EQ(pipe(checked), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    char buf[100], c = '0';
    if (file_read(h, 100, buf) != 0) c = 'r';
    if (mapped_here(path)) c = 'm';
    if (write(checked[1], &c, 1) != 1) _exit(9);
    if (read(done[0], &c, 1) != 1) _exit(9);  // live on until the parent is done
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  char verdict = '?';
  ASSERT_EQ(read(checked[0], &verdict, 1), 1);
  EXPECT_EQ(verdict, '0') << "r: read through the inherited handle, m: still mapped";

  const uint64_t before = reads_so_far();
  const std::vector<char> got = read_at(h, 1000, 100, &moved);
  EXPECT_EQ(moved, 100);
  EXPECT_EQ(got[0], pattern(5000)[1000]);
  EXPECT_EQ(reads_so_far(), before) << "the parent's mapping stays";
  ASSERT_EQ(file_close(h), 0);
  EXPECT_FALSE(mapped_here(path));
  const fhandle again = file_open(path.c_str(), FILE_READWRITE);
  EXPECT_GE(again, 0) << "the file is free while the child lives";
  if (again >= 0) {
    EXPECT_EQ(file_close(again), 0);
  }

  EXPECT_EQ(write(done[1], "x", 1), 1);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {checked[0], checked[1], done[0], done[1]}) close(fd);
}

}  // namespace
