// demo/main.cpp - the console test program: runs the menu loop.
//
// Options: --utf8 / --cp437 force the encoding of both directions; without
// them standard input and standard output each speak UTF-8 when they are a
// terminal whose locale uses UTF-8, and CP437 bytes everywhere else.
#include <cstdio>
#include <cstring>

#include "demo/console_io.h"
#include "demo/menu_loop.h"
#include "demo/terminal_codec.h"

int main(int argc, char **argv) {
  console_encodings enc = detect_console_encodings();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--utf8") == 0) {
      enc = {console_encoding::utf8, console_encoding::utf8};
    } else if (std::strcmp(argv[i], "--cp437") == 0) {
      enc = {console_encoding::cp437, console_encoding::cp437};
    } else {
      std::fprintf(stderr, "usage: %s [--utf8 | --cp437]\n", argv[0]);
      return 2;
    }
  }
  con_setencodings(enc);
  return run_console();
}
