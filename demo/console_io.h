// demo/console_io.h - the console's output and line input.
//
// Everything the console prints goes through con_printf, formatted as CP437
// and translated at the terminal's edge (terminal_codec.h); every line typed
// comes back as CP437.
#ifndef TARVELO_DEMO_CONSOLE_IO_H
#define TARVELO_DEMO_CONSOLE_IO_H

#include <cstdint>

#include "demo/terminal_codec.h"

void con_setencodings(console_encodings enc);

// printf-style output of CP437 text.
void con_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// con_readline: one line of standard input into BUFFER (SIZE bytes, cut to
// fit; the rest of an over-long line is dropped), without its line end.
// False at end of input, with BUFFER empty.
bool con_readline(char *buffer, int32_t size);

// True once standard input has ended.
bool con_inputended();

#endif
