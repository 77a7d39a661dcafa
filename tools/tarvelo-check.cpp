// tools/tarvelo-check.cpp - verifies both files of a base without changing
// a byte: tarvelo-check [--quiet] NAME [PATH]. The checks themselves are
// tools/check/base_check.h.
#include <cstdio>
#include <string>

#include "tools/check/base_check.h"

namespace {

const char kTool[] = "tarvelo-check";
constexpr int32_t kCacheKb = 256;

// TOOL_HELP_LOGIN and TOOL_HELP_HELP are joined with their neighbours into one string, so both
// must stay string literals.
const char kHelp[] =
    "NAME\n"
    "    tarvelo-check - verify both files of a Tarvelo base\n"
    "\n"
    "SYNOPSIS\n"
    "    tarvelo-check [--quiet] [--user NAME] [--password TEXT] NAME [PATH]\n"
    "    tarvelo-check --help\n"
    "\n"
    "DESCRIPTION\n"
    "    Reads the base NAME (the files NAME.DAT and NAME.IND) in the directory\n"
    "    PATH, or in the current directory, and verifies:\n"
    "\n"
    "    - the data file's header and its accounting (version, next_rec,\n"
    "      file_size, the in-call and open counts);\n"
    "    - every slot of the data file: allocations back to back, lengths,\n"
    "      moves, deletion marks, tables, and nothing written past next_rec;\n"
    "    - the catalog: columns and indexes against their tables, relations\n"
    "      and the tables' relation counts, the header's catalog anchors, the\n"
    "      rows of SYS_DELETED, and each table's record count;\n"
    "    - every tree of the index file: entry order, separators, level links,\n"
    "      leaves at one depth, NumKeys; the free chain and the pages in use;\n"
    "    - that every live record has exactly its key in every index of its\n"
    "      table, and that no index holds a key of a missing or deleted record.\n"
    "\n"
    "    Each problem is one line on standard output; a summary line comes last,\n"
    "    and before it a hint when a reorganisation (tarvelo-reorg) would repair\n"
    "    what was found: it rebuilds every index and the file's accounting from\n"
    "    the records of the data file.\n"
    "\n"
    "    The base is opened shared and read-only: the check works while other\n"
    "    programs have the base open shared and changes no byte of either file.\n"
    "    It holds the base's lock while it reads, so that nothing changes\n"
    "    half-way; programs sharing the base wait for it. A base open for\n"
    "    exclusive use elsewhere cannot be checked. On a terminal, progress is\n"
    "    shown on standard error.\n"
    "\n"
    "    A NAME with a directory part and no PATH is split into both.\n"
    "\n"
    "OPTIONS\n"
    "    --quiet\n"
    "        Print only the summary line.\n"
    TOOL_HELP_LOGIN
    TOOL_HELP_HELP
    "\n"
    "EXIT STATUS\n"
    "    0   the base was checked and no problem was found\n"
    "    1   problems were found, or the base could not be opened or read; an\n"
    "        error is printed on standard error with its code and text\n"
    "    2   the command line was not understood\n";

// The options stand here, in kHelp and in the list that main gives to tool_readline; a new one has
// to be added in all three.
const tool_command kCommand = {
    kTool, kHelp, "[--quiet] [--user NAME] [--password TEXT] NAME [PATH]", true, 0};

}  // namespace

// Opens the base, runs check_base and prints its findings. Problems go to standard output; a base
// that cannot be checked is an error with no summary line.
int main(int argc, char **argv) {
  bool quiet = false;
  tool_basename base;
  const int line = tool_readline(argc, argv, kCommand, {{"quiet", 'q', &quiet, nullptr}}, &base,
                                 nullptr);
  // Any other result is already the exit status, and the run ends before a base is opened.
  if (line != TOOL_CONTINUE) return line;

  db_base *b = tool_open(kTool, base, TOOL_OPEN_READONLY, kCacheKb, 4);
  if (b == nullptr) return 1;
  // The name as it appears in the error, the hint and the summary alike.
  const std::string shown = tool_basetext(base);
  check_report report;
  tool_progress progress(tool_terminalprogress());
  // False means that the check could not be carried through, not that it found something: problems
  // leave it true and are in the report. Whatever the report holds by then is not printed.
  if (!check_base(b, &report, &progress, nullptr)) {
    // The code is asked from the open base, so this has to come before db_close.
    tool_error(kTool, shown, db_error(b));
    (void)db_close(b);
    return 1;
  }
  (void)db_close(b);  // a read-only close writes nothing; its result changes no finding

  // --quiet drops the problem lines and the hint but not the summary, and it does not alter the
  // exit status.
  if (!quiet) {
    // The text is passed as an argument and not as the format, so a percent sign in it is printed
    // as it stands.
    for (const check_problem &p : report.problems()) std::printf("%s\n", p.text.c_str());
    if (report.reorg_helps())
      std::printf("hint: a reorganisation (tarvelo-reorg %s) rebuilds every index and the "
                  "accounting from the records and repairs such problems\n",
                  shown.c_str());
  }
  // The count decides both the wording and the exit status: 0 gives "no problems found", 1 "1
  // problem found", 3 "3 problems found".
  const size_t n = report.problems().size();
  if (n == 0)
    std::printf("%s: checked, no problems found\n", shown.c_str());
  else
    std::printf("%s: %zu problem%s found\n", shown.c_str(), n, n == 1 ? "" : "s");
  // Problems give the same status 1 as a failed open or check; a script can tell them apart by the
  // summary line, which appears just when the check ran to its end.
  return n == 0 ? 0 : 1;
}
