// tools/common/text_codec.h - dump files in UTF-8: the engine's text is
// CP437, and --utf8 translates a whole file at the edge, byte for byte
// (CP437 to UTF-8 when writing, UTF-8 to CP437 when reading; a character
// without a CP437 form becomes '?').
#ifndef TARVELO_TOOLS_COMMON_TEXT_CODEC_H
#define TARVELO_TOOLS_COMMON_TEXT_CODEC_H

#include <cstdio>

// The rest of IN, from its position, written to OUT translated. False when
// a read or a write failed.
bool tool_cp437_to_utf8(std::FILE *in, std::FILE *out);
bool tool_utf8_to_cp437(std::FILE *in, std::FILE *out);

#endif
