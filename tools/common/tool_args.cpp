// tools/common/tool_args.cpp - the tools' command line through getopt_long.
#include "tools/common/tool_args.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>

namespace {

// getopt_long's codes: 1 for a name (the leading '-' of the option string
// keeps names in their place among the options), ':' and '?' for a missing
// value and an unknown option. Long-only options get codes above every
// letter.
constexpr int kName = 1;
constexpr int kHelp = 'h';
constexpr int kUser = 0x100;
constexpr int kPassword = 0x101;
constexpr int kOwnLongOnly = 0x200;  // + the option's place in the tool's list

int code_of(const tool_option &o, int place) {
  return o.letter != 0 ? static_cast<unsigned char>(o.letter) : kOwnLongOnly + place;
}

}  // namespace

bool tool_setbase(tool_basename *base, const char *name, const char *path) {
  base->name = name != nullptr ? name : "";
  base->path = path != nullptr ? path : "";
  const size_t slash = base->name.rfind('/');
  if (path == nullptr && slash != std::string::npos) {
    base->path = base->name.substr(0, slash + 1);
    base->name = base->name.substr(slash + 1);
  }
  // The engine takes the path as a prefix of the file names.
  if (!base->path.empty() && base->path.back() != '/') base->path += '/';
  if (base->password.empty()) {
    if (const char *env = std::getenv("TARVELO_PASSWORD")) base->password = env;
  }
  return !base->name.empty();
}

int tool_usage(const tool_command &command) {
  std::fprintf(stderr, "usage: %s %s\n       %s --help\n", command.tool, command.synopsis,
               command.tool);
  return TOOL_EXIT_USAGE;
}

int tool_readline(int argc, char **argv, const tool_command &command,
                  std::initializer_list<tool_option> options, tool_basename *base,
                  std::vector<const char *> *names) {
  std::string letters = "-:h";
  std::vector<option> longs;
  longs.push_back({"help", no_argument, nullptr, kHelp});
  if (command.login) {
    longs.push_back({"user", required_argument, nullptr, kUser});
    longs.push_back({"password", required_argument, nullptr, kPassword});
  }
  int place = 0;
  for (const tool_option &o : options) {
    const int has_arg = o.value != nullptr ? required_argument : no_argument;
    if (o.letter != 0) {
      letters += o.letter;
      if (has_arg == required_argument) letters += ':';
    }
    if (o.name != nullptr) longs.push_back({o.name, has_arg, nullptr, code_of(o, place)});
    ++place;
  }
  longs.push_back({nullptr, 0, nullptr, 0});

  const size_t most = static_cast<size_t>(command.leading) + 2;  // ... NAME PATH
  std::vector<const char *> given;
  opterr = 0;  // the tool's own message, not getopt's
  optind = 0;  // start afresh
  for (;;) {
    // The argument getopt_long works on: in the given order, an option
    // lacking its value or a group of letters stays at optind until done.
    const int at = optind > 0 ? optind : 1;
    const char *current = at < argc ? argv[at] : "";
    const int c = getopt_long(argc, argv, letters.c_str(), longs.data(), nullptr);
    if (c == -1) break;
    if (c == kName) {
      if (given.size() == most) return tool_usage(command);
      given.push_back(optarg);
    } else if (c == kHelp) {
      std::fputs(command.help, stdout);
      return TOOL_EXIT_OK;
    } else if (c == kUser) {
      base->user = optarg;
    } else if (c == kPassword) {
      base->password = optarg;
    } else if (c == ':' || c == '?') {
      std::fprintf(stderr, "%s: unknown option %s\n", command.tool, current);
      return tool_usage(command);
    } else {
      place = 0;
      for (const tool_option &o : options) {
        if (code_of(o, place++) != c) continue;
        if (o.value != nullptr)
          *o.value = optarg;
        else
          *o.flag = true;
      }
    }
  }
  // After "--" the rest are names.
  for (int i = optind; i < argc; ++i) {
    if (given.size() == most) return tool_usage(command);
    given.push_back(argv[i]);
  }

  const size_t first = static_cast<size_t>(command.leading);
  if (given.size() <= first) return tool_usage(command);
  const char *path = given.size() > first + 1 ? given[first + 1] : nullptr;
  if (!tool_setbase(base, given[first], path)) return tool_usage(command);
  if (names != nullptr) *names = given;
  return TOOL_CONTINUE;
}
