// Console transcripts.
//
// Groups:
//   Transcript  - the console fed a script on standard input; its output is
//                 compared byte for byte with transcripts/NAME.out (CP437),
//                 the free-memory figure masked as '#'.
//   Terminal    - the console with its output on a terminal.
//   Codec       - CP437 <-> UTF-8 translation at the terminal's edge.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "demo/terminal_codec.h"

namespace {

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct run_result {
  std::string out;
  int status;
};

// Runs the console with INPUT on standard input in a scratch directory.
run_result run_console(const std::string &input, const std::vector<std::string> &args = {}) {
  std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char &c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  const std::string dir = testing::TempDir() + "/demo-" + std::to_string(getpid()) + "-" + name;
  std::string cmd = "mkdir -p '" + dir + "' && cd '" + dir + "' && '" TARVELO_DEMO_PATH "'";
  for (const auto &a : args) cmd += " " + a;
  const std::string in_path = dir + ".in";
  std::ofstream(in_path, std::ios::binary) << input;
  cmd += " < '" + in_path + "'";
  run_result r{{}, -1};
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = pclose(p);
  return r;
}

// Replaces each free-memory figure ("Speicher: N bytes") by '#'.
std::string mask_memory(std::string out) {
  const std::string head = "Speicher: ";
  for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
    const size_t digits = at + head.size();
    size_t end = digits;
    while (end < out.size() && (isdigit(static_cast<unsigned char>(out[end])) || out[end] == '-'))
      ++end;
    out.replace(digits, end - digits, "#");
  }
  return out;
}

class Transcript : public testing::TestWithParam<const char *> {};

TEST_P(Transcript, MatchesByteForByte) {
  const std::string base = std::string(TARVELO_TRANSCRIPTS) + "/" + GetParam();
  const run_result r = run_console(read_file(base + ".in"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(mask_memory(r.out), read_file(base + ".out"));
}

INSTANTIATE_TEST_SUITE_P(Console, Transcript,
                         testing::Values("quit", "end_of_input", "out_of_range",
                                         "non_numeric_ends", "leading_digits_count",
                                         "empty_line_takes_default", "crlf_line_end",
                                         "last_line_without_end"));

TEST(Transcript, ForcedUtf8TranslatesTheMenu) {
  const run_result r = run_console("0\n", {"--utf8"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(" 2 - \xC3\x96" "ffnen"), std::string::npos);  // Ö in UTF-8
  EXPECT_NE(r.out.find("Einf\xC3\xBCgen"), std::string::npos);        // ü in UTF-8
}

TEST(Transcript, ForcedCp437KeepsBytes) {
  const run_result r = run_console("0\n", {"--cp437"});
  EXPECT_NE(r.out.find(" 2 - \x99" "ffnen"), std::string::npos);
}

TEST(Transcript, UnknownOptionIsRefused) {
  const run_result r = run_console("0\n", {"--bogus", "2>/dev/null"});
  EXPECT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 2);
  EXPECT_EQ(r.out, "");
}

// Runs the console with INPUT on standard input and its output on a
// terminal, with LC_ALL set to LOCALE; what the terminal received.
std::string run_on_terminal(const std::string &input, const char *locale) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no terminal";
  const int tty = open(ptsname(master), O_RDWR | O_NOCTTY);
  FILE *in = std::tmpfile();
  if (tty < 0 || !in) return "no terminal";
  std::fputs(input.c_str(), in);
  std::rewind(in);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fileno(in), STDIN_FILENO);
    dup2(tty, STDOUT_FILENO);
    setenv("LC_ALL", locale, 1);
    execl(TARVELO_DEMO_PATH, TARVELO_DEMO_PATH, static_cast<char *>(nullptr));
    _exit(127);
  }
  close(tty);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(master, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  waitpid(pid, nullptr, 0);
  close(master);
  std::fclose(in);
  return out;
}

// A UTF-8 locale that is not installed (common in containers) still means a
// UTF-8 terminal.
TEST(Terminal, Utf8LocaleNotInstalledGivesAUtf8Menu) {
  const std::string out = run_on_terminal("0\n", "zz_ZZ.UTF-8");
  EXPECT_NE(out.find(" 2 - \xC3\x96" "ffnen"), std::string::npos) << out;
}

TEST(Terminal, OtherLocaleKeepsCp437) {
  const std::string out = run_on_terminal("0\n", "C");
  EXPECT_NE(out.find(" 2 - \x99" "ffnen"), std::string::npos) << out;
}

TEST(Codec, RoundTripsEveryCp437Character) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(all)), all);
}

TEST(Codec, Utf8ToCp437) {
  struct {
    const char *utf8, *cp437;
  } cases[] = {
      {"L\xC3\xA4nge", "L\x84nge"},         // ä
      {"\xC3\x9F", "\xE1"},                 // ß
      {"\xE2\x82\xAC 5", "? 5"},            // € has no CP437 form
      {"a\xFF" "b", "a?b"},                 // invalid byte
      {"x\xC3", "x?"},                      // cut sequence at the end
      {"\xE2\x82" "a", "?a"},                // cut sequence before a character
      {"\xFF\x80\x80" "b", "?b"},             // bad byte and its continuation bytes
      {"\xF0\x9F\x98\x80!", "?!"},           // outside the BMP: no CP437 form
      {"\xC0\xAF", "?"},                     // overlong form
      {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(utf8_to_cp437(c.utf8), c.cp437) << c.utf8;
}

}  // namespace
