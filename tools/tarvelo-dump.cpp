// tools/tarvelo-dump.cpp - a base written as one text file that a person
// can read and write, and that tarvelo-load turns back into a base:
// tarvelo-dump NAME [PATH] [-o FILE]. The format: tools/dump/dump_read.cpp.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/common/text_codec.h"
#include "tools/dump/dump_format.h"

namespace {

const char kTool[] = "tarvelo-dump";
constexpr int32_t kCacheKb = 256;

const char kHelp[] =
    "NAME\n"
    "    tarvelo-dump - write a Tarvelo base as a text file\n"
    "\n"
    "SYNOPSIS\n"
    "    tarvelo-dump [--utf8] [--user NAME] [--password TEXT] NAME [PATH] [-o FILE]\n"
    "    tarvelo-dump --help\n"
    "\n"
    "DESCRIPTION\n"
    "    Writes the base NAME (the files NAME.DAT and NAME.IND) in the directory\n"
    "    PATH, or in the current directory, as one text file: first its own\n"
    "    tables with their columns and indexes, and its relations, then the\n"
    "    records of every table that holds data (the user tables and the system\n"
    "    tables SYS_USER, SYS_ICON ... SYS_BLOB), each value in the value text\n"
    "    of its type. Deleted records are not written. tarvelo-load makes a new\n"
    "    base of the file, and dumping that base gives the same file again.\n"
    "\n"
    "    The file is in code page 437, the engine's own text; the format is\n"
    "    described in the README (\"Dump and load\").\n"
    "\n"
    "    The base is opened shared and read-only: the dump works beside programs\n"
    "    that share the base, holds the base's lock while it reads, and changes\n"
    "    no byte. The user must be allowed to read every table and column. On a\n"
    "    terminal, progress is shown on standard error.\n"
    "\n"
    "OPTIONS\n"
    "    -o FILE\n"
    "        Write to FILE instead of standard output.\n"
    "    --utf8\n"
    "        Write the file in UTF-8 instead of code page 437 (tarvelo-load\n"
    "        --utf8 reads it back).\n"
    TOOL_HELP_LOGIN
    TOOL_HELP_HELP
    "\n"
    "EXIT STATUS\n"
    "    0   the dump was written\n"
    "    1   the base could not be opened or read, or the file not written; the\n"
    "        error is printed on standard error with its code and text\n"
    "    2   the command line was not understood\n";

// This short form repeats the synopsis in kHelp and has to change together with it.
const tool_command kCommand = {
    kTool, kHelp, "[--utf8] [--user NAME] [--password TEXT] NAME [PATH] [-o FILE]", true, 0};

}  // namespace

// Opens the base, lets dump_write produce the text and reports by its result: 1 is success, 0 an
// engine error with a code, -1 a failure of the output.
int main(int argc, char **argv) {
  tool_basename base;
  bool utf8 = false;
  const char *output = nullptr;
  // An option with a bool is a switch; one with a string pointer, such as -o, takes the word given
  // with it.
  const int line = tool_readline(argc, argv, kCommand,
                                 {{"utf8", 0, &utf8, nullptr}, {nullptr, 'o', nullptr, &output}},
                                 &base, nullptr);
  if (line != TOOL_CONTINUE) return line;

  db_base *b = tool_open(kTool, base, TOOL_OPEN_READONLY, kCacheKb, 4);
  if (b == nullptr) return 1;
  std::FILE *out = stdout;
  if (output != nullptr) {
    // Opening empties an existing file, so it waits until the base is open: a wrong base name
    // leaves an old dump as it was. Binary mode keeps line ends the same on all platforms.
    out = std::fopen(output, "wb");
    if (out == nullptr) {
      std::fprintf(stderr, "%s: %s: %s\n", kTool, output, std::strerror(errno));
      (void)db_close(b);
      return 1;
    }
  }
  tool_progress progress(tool_terminalprogress());
  // In UTF-8 the dump goes through a scratch file and is translated.
  std::FILE *target = utf8 ? std::tmpfile() : out;
  // Without a scratch file nothing is dumped, and -1 leads to the message about the output.
  int written = target != nullptr ? dump_write(b, target, &progress) : -1;
  // Taken before db_close, whose own outcome could otherwise replace the code of the dump.
  const int16_t code = db_error(nullptr);
  (void)db_close(b);  // read-only: nothing is written
  if (utf8 && target != nullptr) {
    // The scratch file stands at its end after the dump and must be rewound to be read. A dump
    // that failed is not translated, so none of it reaches the output.
    if (written == 1 && (std::fseek(target, 0, SEEK_SET) != 0 || !tool_cp437_to_utf8(target, out)))
      written = -1;
    // Closing a file from tmpfile also deletes it.
    std::fclose(target);
  }
  // Buffered bytes may fail to reach the disk as late as here, so the result of the close counts.
  // Standard output is flushed and left open.
  const bool closed = out == stdout ? std::fflush(out) == 0 : std::fclose(out) == 0;
  // An engine error is reported first, even if the close failed too, because it has a code and a
  // text to show.
  if (written == 0) {
    tool_error(kTool, tool_basetext(base), code);
    // A partial dump could be taken for a whole one, so the file is removed; it is closed by now,
    // which some platforms require.
    if (output != nullptr) std::remove(output);
    return 1;
  }
  // Covers a failed scratch file, write, translation or close. There is no engine code to show for
  // these.
  if (written < 0 || !closed) {
    std::fprintf(stderr, "%s: %s: the dump could not be written\n", kTool,
                 output != nullptr ? output : "standard output");
    if (output != nullptr) std::remove(output);
    return 1;
  }
  return 0;
}
