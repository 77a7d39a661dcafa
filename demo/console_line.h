// demo/console_line.h - one typed line into a fixed buffer.
#ifndef TARVELO_DEMO_CONSOLE_LINE_H
#define TARVELO_DEMO_CONSOLE_LINE_H

#include <cstdint>
#include <cstdio>

#include "demo/terminal_codec.h"

struct console_line {
  bool read;         // a line was read (false: input had ended before it)
  bool input_ended;  // the end of input was met
};

// read_console_line: the next line of IN, decoded as ENC to CP437, into
// BUFFER (SIZE bytes, zero-ended), without its line end ("\n", or "\r\n").
// The first SIZE-1 characters are kept; the rest of a longer line is read
// and dropped as it arrives, so memory stays bounded by the buffer however
// long the line is, and time linear in it.
console_line read_console_line(std::FILE *in, console_encoding enc, char *buffer, int32_t size);

#endif
