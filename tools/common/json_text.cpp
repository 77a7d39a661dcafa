// tools/common/json_text.cpp - CP437 texts as JSON strings.
#include "tools/common/json_text.h"

#include <cstdio>

#include "platform/terminal.h"

std::string json_string(const char *text) {
  std::string out = "\"";
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
    if (*p == '"' || *p == '\\') {
      out += '\\';
      out += static_cast<char>(*p);
    } else if (*p < 0x20 || *p == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", *p);
      out += escape;
    } else {
      char utf8[4];
      out.append(utf8, static_cast<size_t>(cp437_utf8(*p, utf8)));
    }
  }
  return out + "\"";
}
