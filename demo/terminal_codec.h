// demo/terminal_codec.h - CP437 at the terminal's edge.
//
// The console's texts and everything the engine sees are CP437 bytes. Input
// and output choose their encoding apart: standard input decodes UTF-8 when
// it is a terminal whose locale uses UTF-8, and standard output writes UTF-8
// under the same condition for itself. So `tarvelo-demo | tee log` still
// takes typed umlauts as one character each, and a CP437 file fed to a
// console on a UTF-8 terminal keeps its bytes. Characters without a CP437
// form become '?'; in CP437 mode (pipes, files, scripts) bytes pass
// unchanged.
#ifndef TARVELO_DEMO_TERMINAL_CODEC_H
#define TARVELO_DEMO_TERMINAL_CODEC_H

#include <string>

enum class console_encoding { cp437, utf8 };

struct console_encodings {
  console_encoding input = console_encoding::cp437;
  console_encoding output = console_encoding::cp437;
};

// The encodings of standard input and output as they are connected now.
console_encodings detect_console_encodings();

// CP437 bytes to UTF-8.
std::string cp437_to_utf8(const std::string &cp437);
// UTF-8 to CP437; unmappable characters and invalid sequences become '?'.
std::string utf8_to_cp437(const std::string &utf8);

#endif
