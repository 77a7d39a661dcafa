// tools/tarvelo-load.cpp - a dump file (tarvelo-dump) made into a new
// base: tarvelo-load [--replace] FILE NAME [PATH]. The whole file is read
// and checked before anything is created. The format:
// tools/dump/dump_read.cpp.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/common/text_codec.h"
#include "tools/dump/dump_format.h"

namespace {

const char kTool[] = "tarvelo-load";

const char kHelp[] =
    "NAME\n"
    "    tarvelo-load - make a Tarvelo base of a dump file\n"
    "\n"
    "SYNOPSIS\n"
    "    tarvelo-load [--replace] [--utf8] FILE NAME [PATH]\n"
    "    tarvelo-load --help\n"
    "\n"
    "DESCRIPTION\n"
    "    Reads the dump FILE (as tarvelo-dump writes it, or written by hand; \"-\"\n"
    "    is standard input) and makes of it the new base NAME (the files\n"
    "    NAME.DAT and NAME.IND) in the directory PATH, or in the current\n"
    "    directory: its tables, columns, indexes and relations, then its\n"
    "    records. It is also the easy way to define tables: write them in a\n"
    "    dump file and load it.\n"
    "\n"
    "    The whole file is read and checked first; a file with a mistake is\n"
    "    named with its line and nothing is created. The records are inserted\n"
    "    with the engine's checks (unique indexes, required columns); the\n"
    "    relations are defined after the records, so no rule runs while they\n"
    "    arrive. The base is built under a temporary name (~LDnnnn) in the same\n"
    "    directory and renamed only when everything is in: a load that fails\n"
    "    leaves nothing behind. On a terminal, progress is shown on standard\n"
    "    error.\n"
    "\n"
    "    The format is described in the README (\"Dump and load\").\n"
    "\n"
    "OPTIONS\n"
    "    --replace\n"
    "        Replace the base NAME when it exists (without it, an existing base\n"
    "        is an error and stays as it is).\n"
    "    --utf8\n"
    "        Read FILE as UTF-8 instead of code page 437; characters that code\n"
    "        page 437 lacks become '?'.\n"
    TOOL_HELP_HELP
    "\n"
    "EXIT STATUS\n"
    "    0   the base was made\n"
    "    1   the file has a mistake (its line is named), or the base could not\n"
    "        be made; the error is printed on standard error, with the engine's\n"
    "        code and text where the engine refused\n"
    "    2   the command line was not understood\n";

// The short form of the synopsis in kHelp; the two have to change together.
const tool_command kCommand = {kTool, kHelp, "[--replace] [--utf8] FILE NAME [PATH]", false, 1};

}  // namespace

// Works in two stages: dump_read turns the text into a dump_file in memory, and dump_load makes
// the base from it. A mistake in the file ends the run between them, before anything is created.
int main(int argc, char **argv) {
  bool replace = false;
  bool utf8 = false;
  tool_basename base;
  std::vector<const char *> args;  // FILE NAME [PATH]
  // The plain arguments are also collected in ARGS, where the dump's name comes first; the base's
  // name and path arrive in BASE.
  const int line = tool_readline(argc, argv, kCommand,
                                 {{"replace", 0, &replace, nullptr}, {"utf8", 0, &utf8, nullptr}},
                                 &base, &args);
  if (line != TOOL_CONTINUE) return line;

  // A file that is really called "-" can be given as "./-".
  const bool from_stdin = std::strcmp(args[0], "-") == 0;
  // Binary mode hands the bytes over unchanged, so that line ends are left to the reader.
  std::FILE *in = from_stdin ? stdin : std::fopen(args[0], "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool, args[0], std::strerror(errno));
    return 1;
  }
  // From UTF-8 the file is translated into a scratch file first.
  std::FILE *source = in;
  if (utf8) {
    source = std::tmpfile();
    // The order matters: the scratch file must exist before the translation, and it must be
    // rewound afterwards, or dump_read would start at its end and find nothing.
    if (source == nullptr || !tool_utf8_to_cp437(in, source) || std::fseek(source, 0, SEEK_SET) != 0) {
      std::fprintf(stderr, "%s: %s: the file cannot be read\n", kTool, args[0]);
      return 1;
    }
  }
  dump_file dump;
  std::string error;
  // The second argument is how messages name the source; "-" would tell the user little.
  const bool read = dump_read(source, from_stdin ? "standard input" : args[0], &dump, &error);
  // Without --utf8, SOURCE and IN are the same stream and it may be closed just once, so this line
  // closes the scratch file alone and the next one the file itself. Both can go now, since the
  // dump is in memory.
  if (utf8) std::fclose(source);
  if (!from_stdin) std::fclose(in);
  if (!read) {
    std::fprintf(stderr, "%s: %s\n", kTool, error.c_str());
    return 1;
  }
  tool_progress progress(tool_terminalprogress());
  // Stays 0 unless dump_load sets it, which is what separates the two kinds of message below.
  int16_t code = 0;
  // REPLACE is passed on as given: without --replace it is false, and an existing base is then an
  // error.
  if (!dump_load(dump, base.name, base.path, replace, &progress, &error, &code)) {
    // With a code the engine refused, and tool_error gets the code along with the message. Without
    // one, the text in ERROR has to explain the failure by itself.
    if (code != 0)
      tool_error(kTool, tool_basetext(base) + ": " + error, code);
    else
      tool_fail(kTool, tool_basetext(base) + ": " + error);
    // Both kinds of failure end with status 1, the same as a mistake in the file.
    return 1;
  }
  return 0;
}
