// tools/tarvelo-reorg.cpp - rebuilds a base from its data file and prints
// what the reorganisation did: tarvelo-reorg [--scramble] NAME [PATH].
//
// A program of the library's users: it calls db_reorg through the public
// header alone and links the shared library; of the tools it shares only
// the command line (tools/common/tool_args.h), which needs no engine.
#include <cstdio>
#include <string>

#include "tarvelo.h"
#include "tools/common/tool_args.h"

namespace {

// Takes a base name, an optional path and the scramble choice from the command line and makes a
// single db_reorg call with them. tool_readline fills the options first, and a result other than
// TOOL_CONTINUE ends the program with that result as exit status. After a successful rebuild the
// counts in reorginfo go to standard output; after a failure the error code and its text go to
// standard error.
constexpr int32_t kCacheKb = 64;  // page cache of the new base while it is filled

// TOOL_HELP_HELP is spliced in by joining adjacent string literals, so it must stay a macro that
// expands to a literal.
const char kHelp[] =
    "NAME\n"
    "    tarvelo-reorg - rebuild a Tarvelo base into compact new files\n"
    "\n"
    "SYNOPSIS\n"
    "    tarvelo-reorg [--scramble] NAME [PATH]\n"
    "    tarvelo-reorg --help\n"
    "\n"
    "DESCRIPTION\n"
    "    Rebuilds the base NAME (the files NAME.DAT and NAME.IND) in the directory\n"
    "    PATH, or in the current directory, and puts the new files in place of the\n"
    "    old ones. Every live record gets a new, compact slot and every index is\n"
    "    built anew; deleted records, their SYS_DELETED rows and blobs that no\n"
    "    record refers to are left behind, so nothing deleted can be brought back\n"
    "    afterwards. Record addresses kept in DBADR columns are changed to the new\n"
    "    addresses of the records they name.\n"
    "\n"
    "    Only the data file is read. This also recovers a base whose program died\n"
    "    while it had the base open, and one whose index file is lost.\n"
    "\n"
    "    The base must not be open in any program. The name is upper-cased, as\n"
    "    every program of the engine does; give it without extension. A NAME with\n"
    "    a directory part and no PATH is split into both. The copy is made in the\n"
    "    files ~TMPnnnn.DAT and ~TMPnnnn.IND of the same directory; if anything\n"
    "    fails they are deleted and the base stays as it was.\n"
    "\n"
    "    On success it prints the figures of the reorganisation: the catalog rows\n"
    "    and records copied, the records lost (unreadable, or counted by the old\n"
    "    catalog and not found), the SYS_DELETED rows dropped, the bytes of the\n"
    "    old data file scanned and the size of the data in the new data file.\n"
    "\n"
    "OPTIONS\n"
    "    --scramble\n"
    "        Store every record and every index page of the new base scrambled.\n"
    "        Without it the new base is stored plain.\n"
    TOOL_HELP_HELP
    "\n"
    "EXIT STATUS\n"
    "    0   the base was rebuilt and its new files are in place\n"
    "    1   the reorganisation failed; the error code and its text are printed\n"
    "        on standard error, and the base is unchanged\n"
    "    2   the command line was not understood\n";

// The synopsis is written here and again in kHelp; a new option has to be added to both and to the
// option list in main.
const tool_command kCommand = {"tarvelo-reorg", kHelp, "[--scramble] NAME [PATH]", false, 0};

}  // namespace

int main(int argc, char **argv) {
  bool scramble = false;
  tool_basename given;
  // The option entry carries the address of scramble, which stays false when --scramble is not
  // given.
  const int line = tool_readline(argc, argv, kCommand, {{"scramble", 0, &scramble, nullptr}},
                                 &given, nullptr);
  if (line != TOOL_CONTINUE) return line;
  const std::string &name = given.name;
  const std::string &path = given.path;

  // The name is passed in a writable array, and snprintf keeps at most 255 characters plus the
  // zero byte. The messages below print this array and not name, so they show any change the call
  // makes to it.
  char base[256] = {};
  std::snprintf(base, sizeof base, "%s", name.c_str());
  reorginfo info{};
  // Only a result of 1 counts as success; the figures in info are printed in that case alone.
  if (db_reorg(base, path.c_str(), kCacheKb, scramble ? 1 : 0, &info) != 1) {
    // The call is given a name and no open base, so there is no handle to ask for the error, and
    // null is passed instead.
    const int16_t code = db_error(nullptr);
    std::fprintf(stderr, "tarvelo-reorg: %s%s: error %d: %s\n", path.c_str(), base, code,
                 db_errortext(code));
    return 1;
  }
  // Nothing is put between path and name, here or in the error message, so a separator shows only
  // if the path ends in one.
  std::printf("%s%s: reorganised\n", path.c_str(), base);
  std::printf("copied:   %ld catalog rows and records\n", static_cast<long>(info.copied));
  std::printf("lost:     %ld records\n", static_cast<long>(info.lost));
  std::printf("deleted:  %ld SYS_DELETED rows dropped\n", static_cast<long>(info.deleted));
  std::printf("scanned:  %ld bytes of the old data file\n", static_cast<long>(info.scanned));
  std::printf("new size: %ld bytes of data\n", static_cast<long>(info.new_size));
  return 0;
}
