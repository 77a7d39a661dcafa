// The console's input edge, in process.
//
// Groups:
//   LineInput  - one line into a fixed buffer: cut to fit (by characters in
//                UTF-8), "\r\n" line ends, the end of input.
//   LongLine   - a line far longer than the buffer is dropped as it arrives:
//                no memory grows with it, in either encoding, and the next
//                line comes back whole.
//   Encodings  - input and output choose UTF-8 apart, from where standard
//                input and standard output lead and the locale.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "demo/console_line.h"
#include "demo/terminal_codec.h"
#include "tests/support/env_var.h"

// Bytes taken through operator new since the start, so a test can see how
// much memory a call asked for. The program's other allocations pass through
// unchanged.
namespace {
size_t g_new_bytes = 0;
}  // namespace

void *operator new(size_t n) {
  g_new_bytes += n;
  if (void *p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void *operator new[](size_t n) { return operator new(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }

namespace {

// Every line of INPUT as read_console_line gives it with a SIZE-byte buffer.
std::vector<std::string> read_all(const std::string &input, console_encoding enc, int32_t size) {
  std::vector<std::string> lines;
  FILE *in = fmemopen(const_cast<char *>(input.data()), input.size(), "r");
  if (!in) return lines;
  std::vector<char> buffer(static_cast<size_t>(size));
  for (;;) {
    const console_line r = read_console_line(in, enc, buffer.data(), size);
    if (!r.read) break;
    lines.emplace_back(buffer.data());
    if (r.input_ended) break;
  }
  std::fclose(in);
  return lines;
}

constexpr console_encoding kCp437 = console_encoding::cp437;
constexpr console_encoding kUtf8 = console_encoding::utf8;

TEST(LineInput, CutsLineEndsAndEnd) {
  using lines = std::vector<std::string>;
  struct {
    const char *what;
    std::string input;
    console_encoding enc;
    int32_t size;
    lines expected;
  } cases[] = {
      {"cut to fit, rest dropped", "abcdefgh\nxy\n", kCp437, 6, {"abcde", "xy"}},
      {"exactly full", "abcde\n", kCp437, 6, {"abcde"}},
      {"crlf", "ab\r\ncd\r\n", kCp437, 6, {"ab", "cd"}},
      {"cr just fits, is the line end", "abcd\r\n", kCp437, 6, {"abcd"}},
      {"cr beyond the cut", "abcde\r\n", kCp437, 6, {"abcde"}},
      {"inner cr kept at the cut", "abcd\rxy\r\n", kCp437, 6, {"abcd\r"}},
      {"last line without end", "ab\ncd", kCp437, 6, {"ab", "cd"}},
      {"last line ends in cr", "cd\r", kCp437, 6, {"cd"}},
      {"empty lines", "\n\n", kCp437, 6, {"", ""}},
      {"cp437 bytes pass", "L\x84nge\n", kCp437, 32, {"L\x84nge"}},
      {"utf8 decoded", "L\xC3\xA4nge\r\n", kUtf8, 32, {"L\x84nge"}},
      {"utf8 cut by characters", "\xC3\xA4\xC3\xA4\xC3\xA4\n", kUtf8, 3, {"\x84\x84"}},
      {"utf8 cut sequence before cr", "ab\xC3\r\n", kUtf8, 32, {"ab?"}},
      {"utf8 cut sequence at the end", "ab\xE2\x82", kUtf8, 32, {"ab?"}},
      {"utf8 bad bytes", "\xFF\xFE\x80x\n", kUtf8, 32, {"??x"}},
      {"utf8 bad byte at the cut", "abcd\xFFxyz\n", kUtf8, 6, {"abcd?"}},
      {"no input", "", kCp437, 6, {}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(read_all(c.input, c.enc, c.size), c.expected) << c.what;
  }
}

// `tarvelo-demo < /dev/zero` once grew until the allocation failed: the
// whole line was collected before it was cut. 4 MiB of one line must cost
// no more memory than a short one.
TEST(LongLine, IsDroppedAsItArrives) {
  constexpr int32_t kSize = 32768;  // the console's line buffer
  constexpr size_t kLong = size_t{4} << 20;
  struct {
    console_encoding enc;
    char fill, kept;
  } cases[] = {{kCp437, 'a', 'a'}, {kCp437, '\0', '\0'}, {kUtf8, 'a', 'a'}, {kUtf8, '\xFF', '?'}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.enc == kUtf8 ? "utf8 " : "cp437 ") << int(c.fill));
    std::string input(kLong, c.fill);
    input += "\nnext\n";
    std::vector<char> buffer(kSize);
    FILE *in = fmemopen(input.data(), input.size(), "r");
    ASSERT_NE(in, nullptr);
    (void)utf8_to_cp437("\xC3\xA4");  // the decoder's tables are built once, beforehand
    const size_t before = g_new_bytes;
    const console_line first = read_console_line(in, c.enc, buffer.data(), kSize);
    const size_t taken = g_new_bytes - before;
    EXPECT_TRUE(first.read);
    EXPECT_FALSE(first.input_ended);
    EXPECT_EQ(std::string(buffer.data(), kSize - 1), std::string(kSize - 1, c.kept));
    EXPECT_EQ(buffer[kSize - 1], '\0');
    EXPECT_LT(taken, size_t{4096}) << "memory grew with the line";
    ASSERT_TRUE(read_console_line(in, c.enc, buffer.data(), kSize).read);
    EXPECT_STREQ(buffer.data(), "next");
    std::fclose(in);
  }
}

// Puts FD on another descriptor for one scope (standard input or output
// onto a terminal, a pipe or a file).
class fd_redirect {
 public:
  fd_redirect(int fd, int onto) : fd_(fd), saved_(dup(fd)) {
    std::fflush(stdout);
    dup2(onto, fd);
  }
  ~fd_redirect() {
    std::fflush(stdout);
    dup2(saved_, fd_);
    close(saved_);
  }
  fd_redirect(const fd_redirect &) = delete;
  fd_redirect &operator=(const fd_redirect &) = delete;

 private:
  int fd_, saved_;
};


enum class lead { terminal, pipe, file };

TEST(Encodings, InputAndOutputChooseApart) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int tty = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  auto fd_of = [&](lead l) {
    return l == lead::terminal ? tty : l == lead::pipe ? pipe_fds[1] : fileno(file);
  };

  const console_encoding c = console_encoding::cp437, u = console_encoding::utf8;
  struct {
    const char *what;
    lead in, out;
    const char *lc_all;
    console_encoding input, output;
  } cases[] = {
      {"typed, output to a pipe (| tee log)", lead::terminal, lead::pipe, "C.UTF-8", u, c},
      {"cp437 file in, terminal out", lead::file, lead::terminal, "C.UTF-8", c, u},
      {"locale not installed", lead::terminal, lead::terminal, "zz_ZZ.UTF-8", u, u},
      {"locale not UTF-8", lead::terminal, lead::terminal, "C", c, c},
      {"no terminal", lead::file, lead::pipe, "C.UTF-8", c, c},
  };
  for (const auto &k : cases) {
    console_encodings got;
    {
      const env_var all("LC_ALL", k.lc_all);
      const fd_redirect in(STDIN_FILENO, fd_of(k.in)), out(STDOUT_FILENO, fd_of(k.out));
      got = detect_console_encodings();
    }
    EXPECT_EQ(got.input, k.input) << k.what;
    EXPECT_EQ(got.output, k.output) << k.what;
  }
  std::fclose(file);
  for (int fd : {pipe_fds[0], pipe_fds[1], tty, master}) close(fd);
}

}  // namespace
