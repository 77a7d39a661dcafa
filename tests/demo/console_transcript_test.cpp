// Console transcripts.
//
// Groups:
//   Transcript  - the console fed a script on standard input; its output is
//                 compared byte for byte with transcripts/NAME.out (CP437),
//                 the free-memory figure and the creation and last-use
//                 times masked as '#'. A case may first build a base with a
//                 set-up script from transcripts/files (its output is only
//                 checked for errors), and may go on with a second session,
//                 NAME.then.in, whose output follows in NAME.out.
//   EndOfInput  - input that ends inside a command: the console leaves at
//                 once and the command has done nothing.
//   Terminal    - the console with its output on a terminal.
//   Codec       - CP437 <-> UTF-8 translation at the terminal's edge.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "demo/terminal_codec.h"
#include "tests/demo/console_run.h"

namespace {

const std::string kTranscripts = TARVELO_TRANSCRIPTS;

struct transcript_case {
  const char *name;
  const char *setup;  // a script in transcripts/files, or ""
  std::vector<std::string> args;
};

// Every transcript, with what it pins.
const transcript_case kCases[] = {
    // The menu loop.
    {"quit", "", {}},
    {"end_of_input", "", {}},
    {"out_of_range", "", {}},
    {"non_numeric_ends", "", {}},
    {"leading_digits_count", "", {}},
    {"empty_line_takes_default", "", {}},  // runs command 2, whose input then ends
    {"crlf_line_end", "", {}},
    {"last_line_without_end", "", {}},  // the last answer counts without its line end
    // Base commands.
    {"create_info_close", "", {}},       // 1, status lines, 4, 14, 15 after create, 16, 3
    {"needs_a_base", "", {}},            // 3..17 without a base, 1 and 2 with one
    {"sizes_and_flags_afresh", "", {}},  // sizes and flags start at 8, 8, 0 each time
    {"open_failures", "", {}},           // failed open twice reported, default stays 2
    {"open_cache_and_cursors", "setup_items", {}},  // cache and cursors reach the base
    {"table_by_name", "", {}},                      // 5 with -1, then 14 by name
    {"bad_index_status", "", {}},                   // an index the table lacks
    {"exit_closes_base", "setup_leave_open", {}},   // leaving with a base open closes it
    {"delete_tree", "setup_items", {}},             // 17 empties one index, the records stay
    {"big_table_refused", "", {}},                  // a row larger than the record buffer
    // Record commands.
    {"list_lines", "setup_items", {}},       // 12: steps, directions, NULL and NOT PRINTABLE
    {"list_blocks", "setup_items", {}},      // 13 along a WORD index
    {"no_free_cursor", "setup_items", {}},   // 8, 9, 10, 12, 13 end silently
    {"insert_keyboard", "setup_items", {}},  // 7: cut texts, a unique key refused
    // 6: partial record, long line, missing file, stop at failure, a table
    // without columns.
    {"import_file", "setup_items", {}},
    {"import_inxcols", "", {}},            // SYS_INDEX rows, more than 16 key columns
    {"blob_size_cut", "", {}},             // a SYS_BLOB Size beyond the record buffer
    {"search_record", "setup_items", {}},  // 10: exact, wildcard, not found
    // 9: changed fields, cut answers, empty answers, the lock released.
    {"change_record", "setup_items", {}},
    {"delete_undelete", "setup_items", {}},       // 8 and 11
    // Typed and shown in UTF-8, stored CP437; an import file is CP437 all the
    // same.
    {"utf8_answers", "setup_items", {"--utf8"}},
};

// Failures name the transcript.
void PrintTo(const transcript_case &c, std::ostream *os) { *os << c.name; }

class Transcript : public testing::TestWithParam<transcript_case> {};

TEST_P(Transcript, MatchesByteForByte) {
  const transcript_case &c = GetParam();
  const std::string base = kTranscripts + "/" + c.name;
  console_dir dir;
  if (c.setup[0] != '\0') {
    const run_result setup = dir.run(read_file(kTranscripts + "/files/" + c.setup + ".in"));
    ASSERT_EQ(setup.status, 0);
    ASSERT_EQ(setup.out.find("error "), std::string::npos) << setup.out;
  }
  run_result r = dir.run(read_file(base + ".in"), c.args);
  EXPECT_EQ(r.status, 0);
  if (std::filesystem::exists(base + ".then.in")) {
    const run_result then = dir.run(read_file(base + ".then.in"));
    EXPECT_EQ(then.status, 0);
    r.out += then.out;
  }
  EXPECT_EQ(mask_output(r.out), read_file(base + ".out"));
}

INSTANTIATE_TEST_SUITE_P(Console, Transcript, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<transcript_case> &info) {
                           return std::string(info.param.name);
                         });

// A transcript file that no case names would never run.
TEST(Transcript, EveryScriptIsListed) {
  std::set<std::string> listed;
  for (const auto &c : kCases) listed.insert(c.name);
  for (const auto &entry : std::filesystem::directory_iterator(kTranscripts)) {
    const std::string file = entry.path().filename().string();
    if (entry.path().extension() != ".in") continue;
    std::string name = file.substr(0, file.size() - 3);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".then") == 0)
      name.resize(name.size() - 5);
    EXPECT_TRUE(listed.count(name)) << file;
    EXPECT_TRUE(std::filesystem::exists(kTranscripts + "/" + name + ".out")) << file;
  }
}

TEST(Transcript, ForcedUtf8TranslatesTheMenu) {
  console_dir dir;
  const run_result r = dir.run("0\n", {"--utf8"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(" 2 - \xC3\x96"
                       "ffnen"),
            std::string::npos);                                 // Ö in UTF-8
  EXPECT_NE(r.out.find("Einf\xC3\xBCgen"), std::string::npos);  // ü in UTF-8
}

TEST(Transcript, ForcedCp437KeepsBytes) {
  console_dir dir;
  const run_result r = dir.run("0\n", {"--cp437"});
  EXPECT_NE(r.out.find(" 2 - \x99"
                       "ffnen"),
            std::string::npos);
}

TEST(Transcript, UnknownOptionIsRefused) {
  console_dir dir;
  const run_result r = dir.run("0\n", {"--bogus", "2>/dev/null"});
  EXPECT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 2);
  EXPECT_EQ(r.out, "");
}

// Input that ends inside a command: the command acts on no answer it did
// not get. Each case runs in a fresh directory; the second session shows
// what the first left.
TEST(EndOfInput, InsideACommandDoesNothing) {
  const std::string open_items = "2\nITEMS\n\n\n\n\n\n\n5\n20\n1\n";
  struct {
    const char *what;
    std::string input;
    std::string check;     // a later session's input
    std::string expected;  // what the check's output must hold
  } cases[] = {
      {"create: no base made", "1\nNEWBASE\n\n", "2\nNEWBASE\n\n\n\n\n\n\n", "error 29 !!!"},
      {"create keeps an existing base", "1\nITEMS\n\n\n", open_items + "4\n", "num_keys: 5"},
      {"insert: no record", open_items + "7\nPflaume\n3\n", open_items, "num_keys: 5"},
      {"delete: nothing deleted", open_items + "8\n", open_items, "num_keys: 5"},
      {"change: the record stays", open_items + "9\nApfel\n\n99\n", open_items + "10\nApfel\n",
       "Count               : 3\n"},
      {"import: nothing read", open_items + "6\n", open_items, "num_keys: 5"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    console_dir dir;
    ASSERT_EQ(dir.run(read_file(kTranscripts + "/files/setup_items.in")).status, 0);
    const run_result r = dir.run(c.input);
    EXPECT_EQ(r.status, 0);  // ended, and not by the time limit
    // The last thing printed is the menu's prompt: nothing ran after it.
    const std::string tail = "\nWahl [";
    const size_t at = r.out.rfind(tail);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(r.out.find('\n', at + tail.size()), r.out.size() - 1) << r.out.substr(at);
    const run_result check = dir.run(c.check);
    EXPECT_NE(check.out.find(c.expected), std::string::npos) << check.out;
  }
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
  EXPECT_NE(out.find(" 2 - \xC3\x96"
                     "ffnen"),
            std::string::npos)
      << out;
}

TEST(Terminal, OtherLocaleKeepsCp437) {
  const std::string out = run_on_terminal("0\n", "C");
  EXPECT_NE(out.find(" 2 - \x99"
                     "ffnen"),
            std::string::npos)
      << out;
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
      {"L\xC3\xA4nge", "L\x84nge"},  // ä
      {"\xC3\x9F", "\xE1"},          // ß
      {"\xE2\x82\xAC 5", "? 5"},     // € has no CP437 form
      {"a\xFF"
       "b",
       "a?b"},          // invalid byte
      {"x\xC3", "x?"},  // cut sequence at the end
      {"\xE2\x82"
       "a",
       "?a"},  // cut sequence before a character
      {"\xFF\x80\x80"
       "b",
       "?b"},                       // bad byte and its continuation bytes
      {"\xF0\x9F\x98\x80!", "?!"},  // outside the BMP: no CP437 form
      {"\xC0\xAF", "?"},            // overlong form
      {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(utf8_to_cp437(c.utf8), c.cp437) << c.utf8;
}

}  // namespace
