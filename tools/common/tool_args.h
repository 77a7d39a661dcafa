// tools/common/tool_args.h - the command line of the tools, read with
// getopt_long: the options a tool adds, --help, the --user/--password pair of
// the tools that log in, and the names that follow (NAME [PATH] last).
//
// Layer: tools. It needs nothing of the engine, so that tarvelo-reorg, a
// program of the library's users, shares it too.
#ifndef TARVELO_TOOLS_COMMON_TOOL_ARGS_H
#define TARVELO_TOOLS_COMMON_TOOL_ARGS_H

#include <initializer_list>
#include <string>
#include <vector>

// The base a tool works on, as given on its command line.
struct tool_basename {
  std::string name;      // without extension; upper-cased by the engine
  std::string path;      // directory prefix, empty or ending in '/'
  std::string user;      // login name (only needed when SYS_USER has rows)
  std::string password;  // --password, else $TARVELO_PASSWORD
};

// tool_setbase: NAME and PATH as the command line gave them (PATH may be
// null). A NAME with a directory part and no PATH is split into both; a
// PATH without a final '/' gets one. False when no name is left.
bool tool_setbase(tool_basename *base, const char *name, const char *path);

// An option of one tool, besides --help and the login pair.
struct tool_option {
  const char *name;    // long form without "--"; null: short form only
  char letter;         // short form; 0: long form only
  bool *flag;          // a switch: set when given (null for a value)
  const char **value;  // an option with a value: it lands here (null for a switch)
};

// What a tool's command line looks like.
struct tool_command {
  const char *tool;      // the program's name in messages
  const char *help;      // printed on standard output by --help or -h
  const char *synopsis;  // what follows the name in the usage line
  bool login;            // --user NAME and --password TEXT are accepted
  int leading;           // names before NAME [PATH] (tarvelo-load: its FILE)
};

// The paragraphs of the --help texts for the options tool_readline knows.
#define TOOL_HELP_LOGIN                                                       \
  "    --user NAME, --password TEXT\n"                                        \
  "        The login, for a base whose SYS_USER has rows. The password may\n" \
  "        also come from the environment variable TARVELO_PASSWORD.\n"
#define TOOL_HELP_HELP \
  "    --help\n"       \
  "        Print this text and exit.\n"

// Exit statuses of every tool.
constexpr int TOOL_EXIT_OK = 0;
constexpr int TOOL_EXIT_FAILED = 1;  // a failure, or problems found
constexpr int TOOL_EXIT_USAGE = 2;   // the command line was not understood

// tool_readline's result when the tool goes on with its work.
constexpr int TOOL_CONTINUE = -1;

// tool_readline: reads the command line ARGV of COMMAND with its OPTIONS.
// Options and names may be mixed; they are taken in their order, and "--"
// ends the options. The first of --help, an unknown option (or one lacking
// its value) and a name too many decides. Afterwards BASE holds NAME [PATH]
// and the login, and NAMES (may be null) every name in order.
// Returns TOOL_CONTINUE, else the exit status: TOOL_EXIT_OK after the help
// text, TOOL_EXIT_USAGE after the usage lines.
int tool_readline(int argc, char **argv, const tool_command &command,
                  std::initializer_list<tool_option> options, tool_basename *base,
                  std::vector<const char *> *names);

// tool_usage: the usage lines of COMMAND on standard error, "usage: TOOL
// SYNOPSIS" and "       TOOL --help"; TOOL_EXIT_USAGE.
int tool_usage(const tool_command &command);

#endif
