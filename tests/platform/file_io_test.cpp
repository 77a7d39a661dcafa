// File transfers, positions, paths and lines.
//
// Groups:
//   Transfer  - reads and writes in 16 KiB pieces, short reads, count 0,
//               injected failures, positions beyond 32 bits refused.
//   Paths     - delete, rename, size, exists, path_split (outputs bounded for
//               over-long paths), directories.
//   Lines     - line_read with and without line ends, long lines, CRLF
//               (also when a piece ends between its two characters).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "platform/file_io.h"
#include "support/scratch_dir.h"

namespace {

// Piece sizes logged by record_pieces. It outlives each test, so a test clears it before
// installing the hook.
std::vector<int32_t> g_pieces;

// Fault hook that injects nothing: handing back count unchanged lets the piece go ahead. It logs
// the size asked for, not the size moved, so a short read at the end of the file still shows its
// full request.
int32_t record_pieces(file_op op, fhandle, int32_t, int32_t count, void *) {
  if (op == file_op::read) g_pieces.push_back(count);
  return count;
}

fhandle make_file(const std::string &path, int32_t size) {
  const fhandle h = file_create(path.c_str());
  std::vector<char> data(static_cast<size_t>(size));
  // Each byte holds its own offset modulo 256, so a piece that lands in the wrong place can show
  // up as a wrong value.
  std::iota(data.begin(), data.end(), 0);
  if (h >= 0 && size > 0 && file_write(h, size, data.data()) != size) return -1;
  return h;
}

TEST(Transfer, ReadStopsAtTheEndInPieces) {
  scratch_dir dir;
  const fhandle h = make_file(dir.file("A"), 30000);
  ASSERT_GE(h, 0);
  // Writing the contents left the position at the end, where a read would find nothing.
  ASSERT_EQ(file_seek(h, 0, 0), 0);
  // The filler differs from the file's byte at offset 30000, which would be 48, so a read running
  // past the end is noticed.
  std::vector<char> buf(40000, 'x');
  g_pieces.clear();
  file_setfault(record_pieces, nullptr);
  EXPECT_EQ(file_read(h, 40000, buf.data()), 30000);
  // The hook stays installed across calls, so it is removed before it can see the transfers of
  // later code.
  file_setfault(nullptr, nullptr);
  // Requests of at most 16384: the second moves only the 13616 left of the
  // file, the third asks for the 10000 still missing and finds the end.
  EXPECT_EQ(g_pieces, (std::vector<int32_t>{16384, 16384, 10000}));
  EXPECT_EQ(buf[29999], static_cast<char>(29999 % 256));
  EXPECT_EQ(buf[30000], 'x');
  EXPECT_EQ(file_ateof(h), 1);
  EXPECT_EQ(file_read(h, 0, buf.data()), 0);
  EXPECT_EQ(file_close(h), 0);
}

TEST(Transfer, CountZeroTouchesNothing) {
  scratch_dir dir;
  const fhandle h = make_file(dir.file("A"), 100);
  ASSERT_EQ(file_seek(h, 10, 0), 10);
  g_pieces.clear();
  file_setfault(record_pieces, nullptr);
  // A null buffer is allowed here because a count of 0 returns before the hook or the buffer is
  // used.
  EXPECT_EQ(file_read(h, 0, nullptr), 0);
  file_setfault(nullptr, nullptr);
  EXPECT_TRUE(g_pieces.empty());
  // Moving by 0 from origin 1, the current position, is how these tests ask where the handle
  // stands.
  EXPECT_EQ(file_seek(h, 0, 1), 10);
  EXPECT_EQ(file_ateof(h), 0);
  EXPECT_EQ(file_seek(h, 0, 1), 10) << "ateof keeps the position";
  EXPECT_EQ(file_close(h), 0);
}

// Refuses the second write only and lets later ones pass. ctx points to the caller's int, which
// counts writes across calls.
int32_t fail_second_write(file_op op, fhandle, int32_t, int32_t count, void *ctx) {
  if (op != file_op::write) return count;
  return ++*static_cast<int *>(ctx) == 2 ? -1 : count;
}

TEST(Transfer, FailedPieceGivesAShortCount) {
  scratch_dir dir;
  const fhandle h = file_create(dir.file("A").c_str());
  std::vector<char> data(40000, 'z');
  int calls = 0;
  file_setfault(fail_second_write, &calls);
  // 40000 bytes would go out as 16384, 16384 and 7232. The second piece fails, and since the hook
  // would let a third through, a result of 16384 also shows that the transfer stops at the first
  // failure.
  EXPECT_EQ(file_write(h, 40000, data.data()), 16384);
  file_setfault(nullptr, nullptr);
  EXPECT_EQ(file_seek(h, 0, 2), 16384);
  EXPECT_EQ(file_close(h), 0);
}

// Origin 0 counts from the start, 1 from the current position, 2 from the end. With 1000 bytes,
// -10 from the end gives 990; -2000 from there would be -1010 and is refused, as is the unknown
// origin 3.
TEST(Transfer, SeekOrigins) {
  scratch_dir dir;
  const fhandle h = make_file(dir.file("A"), 1000);
  EXPECT_EQ(file_seek(h, 100, 0), 100);
  EXPECT_EQ(file_seek(h, 50, 1), 150);
  EXPECT_EQ(file_seek(h, -10, 2), 990);
  EXPECT_EQ(file_seek(h, -2000, 1), -1);
  EXPECT_EQ(file_seek(h, INT32_MAX, 2), -1) << "beyond the 32-bit positions";
  EXPECT_EQ(file_seek(h, 0, 3), -1);
  EXPECT_EQ(file_seek(h, 0, 1), 990) << "refused seeks do not move";
  EXPECT_EQ(file_close(h), 0);
}

TEST(Transfer, CreateTruncates) {
  scratch_dir dir;
  // The first handle must be closed before the second create, because a created file is held
  // exclusively.
  ASSERT_EQ(file_close(make_file(dir.file("A"), 500)), 0);
  EXPECT_EQ(file_size(dir.file("A").c_str()), 500);
  ASSERT_EQ(file_close(file_create(dir.file("A").c_str())), 0);
  EXPECT_EQ(file_size(dir.file("A").c_str()), 0);
}

TEST(Paths, DeleteRenameSizeExists) {
  scratch_dir dir;
  const std::string a = dir.file("A.DAT"), b = dir.file("B.DAT");
  ASSERT_EQ(file_close(make_file(a, 123)), 0);
  EXPECT_EQ(file_exists(a.c_str()), 1);
  EXPECT_EQ(file_exists(dir.path().c_str()), 1) << "directories exist too";
  EXPECT_EQ(file_exists(dir.file("A.*").c_str()), 0) << "wildcards never exist";
  EXPECT_EQ(file_exists(dir.file("?.DAT").c_str()), 0);
  EXPECT_EQ(file_rename(a.c_str(), b.c_str()), 1);
  EXPECT_EQ(file_exists(a.c_str()), 0);
  EXPECT_EQ(file_size(b.c_str()), 123);
  // A missing file and an empty one both give size 0; only file_exists tells them apart.
  EXPECT_EQ(file_size(a.c_str()), 0) << "missing file";
  EXPECT_EQ(file_delete(b.c_str()), 1);
  EXPECT_EQ(file_delete(b.c_str()), 0);
  EXPECT_EQ(file_rename(a.c_str(), b.c_str()), 0);
  const std::string too_long(300, 'x');
  EXPECT_EQ(file_exists(too_long.c_str()), 0);
}

TEST(Paths, SplitOutputsAreOptional) {
  char cwd[256];
  ASSERT_EQ(dir_current(cwd), 1);
  char dirbuf[256] = "untouched", name[256] = "untouched", ext[256] = "untouched";
  // A nonzero start value proves that path_split really writes the 0 expected below.
  int16_t drive = 7;

  path_split("TEST.DAT", nullptr, nullptr, nullptr, ext);
  EXPECT_STREQ(ext, "DAT");

  path_split("/data/base/TEST.DAT", &drive, dirbuf, name, ext);
  EXPECT_EQ(drive, 0);
  EXPECT_STREQ(dirbuf, "/data/base/");
  EXPECT_STREQ(name, "TEST");
  EXPECT_STREQ(ext, "DAT");

  path_split("sub/x.y.z", nullptr, dirbuf, name, ext);
  // dir_current ends its answer with a slash, so a relative directory can be appended directly.
  EXPECT_EQ(std::string(dirbuf), std::string(cwd) + "sub/");
  EXPECT_STREQ(name, "x.y");
  EXPECT_STREQ(ext, "z");

  path_split("NOEXT", nullptr, dirbuf, name, ext);
  EXPECT_STREQ(dirbuf, cwd);
  EXPECT_STREQ(name, "NOEXT");
  EXPECT_STREQ(ext, "");

  path_split("/a.b/NOEXT", nullptr, nullptr, name, nullptr);
  EXPECT_STREQ(name, "NOEXT") << "a dot in the directory is no extension";
}

TEST(Paths, SplitOfAnOverlongPathStaysInItsOutputs) {
  // Outputs of 256 bytes; ASan reports any byte written past them.
  struct {
    std::string path;
  } cases[] = {
      {"/" + std::string(300, 'd') + "/" + std::string(300, 'n') + "." + std::string(300, 'e')},
      {std::string(300, 'd') + "/N.E"},
      {std::string(400, 'n')},
  };
  for (const auto &c : cases) {
    // Heap blocks of exactly 256 bytes let ASan catch the first byte written too far. A length of
    // at most 255 leaves room for the terminating zero.
    auto dirbuf = std::make_unique<char[]>(256), name = std::make_unique<char[]>(256),
         ext = std::make_unique<char[]>(256);
    path_split(c.path.c_str(), nullptr, dirbuf.get(), name.get(), ext.get());
    EXPECT_LE(std::strlen(dirbuf.get()), 255u);
    EXPECT_LE(std::strlen(name.get()), 255u);
    EXPECT_LE(std::strlen(ext.get()), 255u);
    // Splits again with only the name wanted, since the bound must hold without the other buffers
    // too.
    path_split(c.path.c_str(), nullptr, nullptr, name.get(), nullptr);
    EXPECT_LE(std::strlen(name.get()), 255u);
  }
}

TEST(Paths, Directories) {
  scratch_dir dir;
  char here[256], there[256];
  ASSERT_EQ(dir_current(here), 1);
  EXPECT_EQ(here[std::strlen(here) - 1], '/');
  const std::string sub = dir.file("SUB");
  EXPECT_EQ(dir_make(sub.c_str()), 1);
  EXPECT_EQ(dir_make(sub.c_str()), 0);
  EXPECT_EQ(dir_exists((sub + "/").c_str()), 1);
  EXPECT_EQ(dir_exists(dir.file("NONE").c_str()), 0);
  EXPECT_EQ(dir_change((sub + "/").c_str()), 1);
  ASSERT_EQ(dir_ofdrive(drive_current(), there), 1);
  EXPECT_EQ(std::string(there).substr(std::string(there).size() - 5), "/SUB/");
  // Leaves SUB before removing it and restores the working directory, which the whole process
  // shares.
  EXPECT_EQ(dir_change(here), 1);
  EXPECT_EQ(dir_remove(sub.c_str()), 1);
  EXPECT_EQ(dir_exists(sub.c_str()), 0);
  EXPECT_EQ(drive_select(0), 1);
}

// Other directories get a slash appended, but the root already is one and must not become "//".
TEST(Paths, RootHasOneSlash) {
  char here[256], root[256];
  ASSERT_EQ(dir_current(here), 1);
  ASSERT_EQ(dir_change("/"), 1);
  EXPECT_EQ(dir_current(root), 1);
  EXPECT_STREQ(root, "/");
  ASSERT_EQ(dir_change(here), 1);
}

std::FILE *stream_of(const std::string &text) {
  std::FILE *f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  // A stream needs repositioning between writing and reading, and line_read has to start at the
  // first byte.
  std::rewind(f);
  return f;
}

// Every line line_read gives for INPUT with a buffer of SIZE bytes, until
// it answers 0.
std::vector<std::string> lines_of(const std::string &input, int32_t size) {
  std::FILE *f = stream_of(input);
  std::vector<std::string> lines;
  std::vector<char> buf(static_cast<size_t>(size));
  while (line_read(f, buf.data(), size) == 1) lines.emplace_back(buf.data());
  std::fclose(f);
  return lines;
}

TEST(Lines, ReadLines) {
  using lines = std::vector<std::string>;
  struct {
    const char *what, *input;
    // Buffer size including the terminating zero: 4 yields pieces of three characters. With 5,
    // "last" fills the buffer, so the lone '\r' after it comes back as a line of its own.
    int32_t size;
    lines expected;
  } cases[] = {
      {"line ends, a DOS line end counts as one, an empty line, a last line without a line end",
       "first\nsecond\r\n\nlast", 64, lines{"first", "second", "", "last"}},
      {"long lines come in pieces", "abcdefgh\n", 4, lines{"abc", "def", "gh"}},
      // The buffer fills right after the '\r' of "abc\r\n": the "\r\n" still
      // ends that line and gives no empty one. A '\r' on its own is text.
      {"DOS line end across pieces", "abc\r\nx\rz\nlast\r", 5, lines{"abc", "x\rz", "last", "\r"}},
      {"nothing to read", "", 64, lines{}},
  };
  for (const auto &c : cases) EXPECT_EQ(lines_of(c.input, c.size), c.expected) << c.what;
}

TEST(Lines, WriteLines) {
  std::FILE *f = std::tmpfile();
  EXPECT_EQ(line_write(f, "one"), 1);
  // Unlike line_write, text_write adds no line end: four bytes plus three make the seven read
  // back.
  EXPECT_EQ(text_write(f, "two"), 1);
  std::rewind(f);
  // Zero filling, with one byte kept out of the read, leaves the text terminated for the string
  // comparison.
  char buf[16] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf - 1, f), 7u);
  EXPECT_STREQ(buf, "one\ntwo");
  std::fclose(f);
}

}  // namespace
