// tools/dump/dump_text.h - the lexical pieces of the dump format (see
// tools/dump/dump_read.cpp): names and values as tokens, quoting with
// escapes, the tokens of a statement line and the values of a record line.
#ifndef TARVELO_TOOLS_DUMP_DUMP_TEXT_H
#define TARVELO_TOOLS_DUMP_DUMP_TEXT_H

#include <string>
#include <vector>

#include "tools/dump/dump_format.h"

// dump_quote: TEXT in quotes, '"' and '\' escaped with '\', bytes below
// 0x20 and 0x7F as \xHH; CP437 bytes from 0x80 stay as they are.
std::string dump_quote(const std::string &text);
// dump_nametoken: a name bare when it is not empty, does not begin with
// '#' and holds only bytes above 0x20 other than " ( ) , : . = | \ and
// 0x7F; quoted otherwise.
std::string dump_nametoken(const std::string &name);
// dump_valuetoken: a value's text bare when a record line can hold it so
// (the empty text stays empty: the null value; no | " \ or control bytes, no blank at either end, not
// beginning with '#', and QUOTE_AT is false or it does not begin with @);
// quoted otherwise.
std::string dump_valuetoken(const std::string &text, bool quote_at);

// One token of a statement line.
struct dump_token {
  enum kind_t { word, quoted, punct } kind;
  std::string text;  // punct: the one character
};
// dump_tokens: LINE split into tokens; false with *ERROR for an unended
// quote or a bad escape.
bool dump_tokens(const std::string &line, std::vector<dump_token> *out, std::string *error);
// dump_values: a record line split at the | outside quotes, each value
// trimmed of blanks; false with *ERROR for a bad quote or escape.
bool dump_values(const std::string &line, std::vector<dump_value> *out, std::string *error);

#endif
