// tools/common/json_text.h - the pieces of JSON the tools write: a CP437
// text as a JSON string (UTF-8, escaped). Their output is flat (objects
// and arrays of numbers and names), so no JSON library is needed to write
// it.
#ifndef TARVELO_TOOLS_COMMON_JSON_TEXT_H
#define TARVELO_TOOLS_COMMON_JSON_TEXT_H

#include <string>

// json_string: TEXT (CP437, zero-ended) as a quoted JSON string.
std::string json_string(const char *text);

#endif
