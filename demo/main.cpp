// demo/main.cpp - the console test program: runs the menu loop.
//
// Options: --utf8 / --cp437 force the terminal encoding; without them the
// console speaks UTF-8 on a UTF-8 terminal and CP437 bytes everywhere else.
#include <cstdio>
#include <cstring>

#include "demo/console_io.h"
#include "demo/menu_loop.h"
#include "demo/terminal_codec.h"

int main(int argc, char **argv) {
  console_encoding enc = detect_console_encoding();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--utf8") == 0) {
      enc = console_encoding::utf8;
    } else if (std::strcmp(argv[i], "--cp437") == 0) {
      enc = console_encoding::cp437;
    } else {
      std::fprintf(stderr, "usage: %s [--utf8 | --cp437]\n", argv[0]);
      return 2;
    }
  }
  con_setencoding(enc);
  return run_console();
}
