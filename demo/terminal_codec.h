// demo/terminal_codec.h - CP437 at the terminal's edge.
//
// The console's texts and everything the engine sees are CP437 bytes. On a
// UTF-8 terminal the console translates what it writes to UTF-8 and what is
// typed back to CP437; characters without a CP437 form become '?'. In CP437
// mode (pipes, files, scripts) bytes pass unchanged.
#ifndef TARVELO_DEMO_TERMINAL_CODEC_H
#define TARVELO_DEMO_TERMINAL_CODEC_H

#include <string>

enum class console_encoding { cp437, utf8 };

// UTF-8 when standard output is a terminal and the locale's character set
// is UTF-8 (setlocale is called here), else CP437.
console_encoding detect_console_encoding();

// CP437 bytes to UTF-8.
std::string cp437_to_utf8(const std::string &cp437);
// UTF-8 to CP437; unmappable characters and invalid sequences become '?'.
std::string utf8_to_cp437(const std::string &utf8);

#endif
