// tools/tarvelo-reorg.cpp - rebuilds a base from its data file and prints
// what the reorganisation did: tarvelo-reorg [--scramble] NAME [PATH].
//
// A program of the library's users: it calls db_reorg through the public
// header alone and links the shared library.
#include <cstdio>
#include <cstring>
#include <string>

#include "tarvelo.h"

namespace {

constexpr int32_t kCacheKb = 64;  // page cache of the new base while it is filled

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
    "    --help\n"
    "        Print this text and exit.\n"
    "\n"
    "EXIT STATUS\n"
    "    0   the base was rebuilt and its new files are in place\n"
    "    1   the reorganisation failed; the error code and its text are printed\n"
    "        on standard error, and the base is unchanged\n"
    "    2   the command line was not understood\n";

int usage() {
  std::fputs(
      "usage: tarvelo-reorg [--scramble] NAME [PATH]\n"
      "       tarvelo-reorg --help\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  bool scramble = false;
  const char *args[2] = {nullptr, nullptr};
  int nargs = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--scramble") == 0) {
      scramble = true;
    } else if (argv[i][0] == '-' && argv[i][1] != 0) {
      std::fprintf(stderr, "tarvelo-reorg: unknown option %s\n", argv[i]);
      return usage();
    } else if (nargs < 2) {
      args[nargs++] = argv[i];
    } else {
      return usage();
    }
  }
  if (nargs == 0 || args[0][0] == 0) return usage();

  std::string name = args[0];
  std::string path = nargs > 1 ? args[1] : "";
  const size_t slash = name.rfind('/');
  if (nargs == 1 && slash != std::string::npos) {
    path = name.substr(0, slash + 1);
    name = name.substr(slash + 1);
  }
  // The engine takes the path as a prefix of the file names.
  if (!path.empty() && path.back() != '/') path += '/';
  if (name.empty()) return usage();

  char base[256] = {};
  std::snprintf(base, sizeof base, "%s", name.c_str());
  reorginfo info{};
  if (db_reorg(base, path.c_str(), kCacheKb, scramble ? 1 : 0, &info) != 1) {
    const int16_t code = db_error(nullptr);
    std::fprintf(stderr, "tarvelo-reorg: %s%s: error %d: %s\n", path.c_str(), base, code,
                 db_errortext(code));
    return 1;
  }
  std::printf("%s%s: reorganised\n", path.c_str(), base);
  std::printf("copied:   %ld catalog rows and records\n", static_cast<long>(info.copied));
  std::printf("lost:     %ld records\n", static_cast<long>(info.lost));
  std::printf("deleted:  %ld SYS_DELETED rows dropped\n", static_cast<long>(info.deleted));
  std::printf("scanned:  %ld bytes of the old data file\n", static_cast<long>(info.scanned));
  std::printf("new size: %ld bytes of data\n", static_cast<long>(info.new_size));
  return 0;
}
