// tools/dump/dump_text.cpp - names, values and quotes of the dump format.
#include "tools/dump/dump_text.h"

#include <cstdio>
#include <cstring>

namespace {

// Reads and writes the small pieces of dump lines: statement lines become tokens, record lines
// become values. The writers choose between bare and quoted text and the readers undo that choice,
// with name_stop and control shared by both sides and read_quoted decoding the escapes of
// dump_quote. A change to what may stand bare has to be made on both sides, or written text no
// longer reads back the same. On failure the readers leave a message in ERROR and may have filled
// part of the output.
bool blank(char c) { return c == ' ' || c == '\t'; }
bool control(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool name_stop(unsigned char c) {
  // The range test comes first and so catches the zero byte, which strchr would find as the end of
  // its list.
  return c <= 0x20 || c == 0x7F || std::strchr("\"(),:.=|\\", c) != nullptr;
}

int hexdigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the quoted text that begins at LINE[*POS] (a '"') into OUT; *POS
// ends after the closing quote.
bool read_quoted(const std::string &line, size_t *pos, std::string *out, std::string *error) {
  size_t i = *pos + 1;
  out->clear();
  while (i < line.size() && line[i] != '"') {
    if (line[i] != '\\') {
      *out += line[i++];
      continue;
    }
    if (i + 1 >= line.size()) break;
    const char e = line[i + 1];
    if (e == '\\' || e == '"') {
      *out += e;
      i += 2;
    } else if (e == 'x' && i + 3 < line.size() && hexdigit(line[i + 2]) >= 0 &&
               hexdigit(line[i + 3]) >= 0) {
      *out += static_cast<char>(hexdigit(line[i + 2]) * 16 + hexdigit(line[i + 3]));
      // For \x41 the byte is 4 * 16 + 1 = 65, and all four characters are consumed.
      i += 4;
    } else {
      *error = "unknown escape \\" + std::string(1, e) + " (use \\\\, \\\" or \\xHH)";
      return false;
    }
  }
  if (i >= line.size()) {
    *error = "a quoted text is not ended";
    return false;
  }
  *pos = i + 1;
  return true;
}

}  // namespace

std::string dump_quote(const std::string &text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (control(c)) {
      // An escape takes four characters and the final zero, such as \x0A for a line feed.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string dump_nametoken(const std::string &name) {
  // A leading '#' would make the name look like a "#N" reference, and an empty name would leave no
  // token at all.
  bool bare = !name.empty() && name[0] != '#';
  for (unsigned char c : name) bare = bare && !name_stop(c);
  return bare ? name : dump_quote(name);
}

std::string dump_valuetoken(const std::string &text, bool quote_at) {
  // Quoting it would give "", which dump_values marks as quoted and so keeps apart from an empty
  // cell.
  if (text.empty()) return text;  // the null value
  // Blanks at the ends force quotes because dump_values trims bare text. front and back need the
  // text to be non-empty, which the return above ensures.
  bool bare = !text.empty() && text[0] != '#' && !blank(text.front()) && !blank(text.back()) &&
              !(quote_at && text[0] == '@');
  for (unsigned char c : text) bare = bare && !control(c) && c != '|' && c != '"' && c != '\\';
  return bare ? text : dump_quote(text);
}

bool dump_tokens(const std::string &line, std::vector<dump_token> *out, std::string *error) {
  out->clear();
  size_t i = 0;
  while (i < line.size()) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (blank(static_cast<char>(c))) {
      ++i;
    } else if (c == '"') {
      dump_token t{dump_token::quoted, ""};
      if (!read_quoted(line, &i, &t.text, error)) return false;
      out->push_back(t);
    } else if (std::strchr("(),:.=", c) != nullptr) {
      out->push_back(dump_token{dump_token::punct, std::string(1, static_cast<char>(c))});
      ++i;
    } else if (control(c) || c == '|' || c == '\\') {
      *error = "unexpected character";
      if (c >= 0x20) *error += std::string(" '") + static_cast<char>(c) + "'";
      return false;
    } else {
      // Every byte that name_stop accepts is handled by a branch above, so a word has at least one
      // character and the loop moves on. A new stop byte needs its own branch, or i would stay put
      // forever.
      size_t j = i;
      while (j < line.size() && !name_stop(static_cast<unsigned char>(line[j]))) ++j;
      out->push_back(dump_token{dump_token::word, line.substr(i, j - i)});
      i = j;
    }
  }
  return true;
}

bool dump_values(const std::string &line, std::vector<dump_value> *out, std::string *error) {
  out->clear();
  size_t i = 0;
  // The body runs at least once, so an empty line gives one empty value, and "a||b" gives three
  // values.
  while (true) {
    while (i < line.size() && blank(line[i])) ++i;
    dump_value v;
    if (i < line.size() && line[i] == '"') {
      v.quoted = true;
      if (!read_quoted(line, &i, &v.text, error)) return false;
      while (i < line.size() && blank(line[i])) ++i;
      // Only a | or the end of the line may follow the closing quote, so a value is either wholly
      // quoted or wholly bare.
      if (i < line.size() && line[i] != '|') {
        *error = "text after a quoted value (put the whole value in quotes)";
        return false;
      }
    } else {
      size_t j = i;
      while (j < line.size() && line[j] != '|') {
        const unsigned char c = static_cast<unsigned char>(line[j]);
        // A tab is let through in the middle of a bare value, though dump_valuetoken itself would
        // quote it.
        if (c == '"' || c == '\\' || (control(c) && c != '\t')) {
          *error = c == '"' || c == '\\'
                       ? std::string("a ") + (c == '"' ? "quote" : "backslash") +
                             " inside a value (put the whole value in quotes)"
                       : "a control character inside a value (write it as \\xHH in quotes)";
          return false;
        }
        ++j;
      }
      size_t end = j;
      while (end > i && blank(line[end - 1])) --end;
      v.text = line.substr(i, end - i);
      i = j;
    }
    out->push_back(v);
    if (i >= line.size()) return true;
    // After a final | the loop runs once more at the end of the line, so "a|" gives "a" and an
    // empty value.
    ++i;  // the |
  }
}
