// tools/dump/dump_values.cpp - values as dump texts and back.
#include "tools/dump/dump_values.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "types/le_bytes.h"

namespace {

bool all_digits(const std::string &s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Reads a decimal number with an optional sign, LO and HI included. *OUT is set only on success.
bool parse_integer(const std::string &s, int64_t lo, int64_t hi, int64_t *out) {
  const size_t start = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
  // Twelve characters, sign included, hold any 32-bit number and keep strtoll far from overflow.
  if (!all_digits(s.substr(start)) || s.size() > 12) return false;
  const long long v = std::strtoll(s.c_str(), nullptr, 10);
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// 0x followed by the hexadecimal digits of exactly SIZE bytes.
bool parse_hex(const std::string &s, int32_t size, uint8_t *out) {
  // The length must match exactly: a WORD takes 0x and four digits, six characters in all.
  if (s.size() != 2 + 2 * static_cast<size_t>(size) || s[0] != '0' || (s[1] != 'x' && s[1] != 'X'))
    return false;
  for (int32_t i = 0; i < size; ++i) {
    char pair[3] = {s[2 + 2 * i], s[3 + 2 * i], 0};
    char *end = nullptr;
    const long b = std::strtol(pair, &end, 16);
    if (end != pair + 2) return false;
    // The pairs stand in the order of the stored bytes, as hex_text prints them: the little-endian
    // WORD 1 is 0x0100, not 0x0001.
    out[i] = static_cast<uint8_t>(b);
  }
  return true;
}

std::string hex_text(const uint8_t *value, int32_t size) {
  std::string out = "0x";
  char pair[3];
  for (int32_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", value[i]);
    out += pair;
  }
  return out;
}

// The bytes of a value of a fixed-size type that carry it: the reserved
// byte of a TIME (also inside a TSTMP) carries nothing.
bool same_value(int16_t type, const uint8_t *a, const uint8_t *b) {
  const int32_t size = dump_fixedsize(type);
  for (int32_t i = 0; i < size; ++i) {
    // A TSTMP holds four bytes of date before its TIME, so the reserved byte 3 moves to 7.
    if ((type == DB_TIME && i == 3) || (type == DB_TSTMP && i == 7)) continue;
    if (a[i] != b[i]) return false;
  }
  return true;
}

// A BLOBREF has a fixed size but is written as a name, so it does not count here.
bool fixed_type(int16_t type) { return dump_fixedsize(type) > 0 && type != DB_BLOBREF; }

}  // namespace

std::string dump_formatvalue(const dump_field &f, const uint8_t *value) {
  const int16_t t = f.type;
  if (t == DB_TEXT || t == DB_CFLOA || t == DB_FILE) {
    int32_t n = 0;
    while (n < f.size - 1 && value[n] != 0) ++n;  // a text that fills its room is cut there
    return std::string(reinterpret_cast<const char *>(value), static_cast<size_t>(n));
  }
  if (t >= DB_BLOB8 && t <= DB_PIC) {
    // The stored length is held within the room behind its four bytes: with a size of 20, a length
    // of 30 is cut to 16 and a negative one becomes 0.
    int32_t n = le32_geti(value);
    if (n < 0) n = 0;
    if (n > f.size - 4) n = f.size - 4;
    return std::string(reinterpret_cast<const char *>(value + 4), static_cast<size_t>(n));
  }
  // The name begins at byte 12 and has the remaining 64 of the 76 bytes, 63 characters and a
  // closing zero.
  if (t == DB_BLOBREF) {
    int32_t n = 0;
    while (n < 63 && value[12 + n] != 0) ++n;
    return std::string(reinterpret_cast<const char *>(value + 12), static_cast<size_t>(n));
  }
  if (!fixed_type(t)) return "";  // types of the application: nothing the tool can read
  // A null value is the empty text, which dump_parsevalue turns back into null.
  if (db_isnull(t, value)) return "";
  std::vector<uint8_t> back(static_cast<size_t>(f.size), 0);
  std::string error;
  // Parses a candidate text into a buffer of its own and compares the result with the value. A
  // text that does not parse counts as not reading back; its error message is dropped.
  auto reads_back = [&](const std::string &text) {
    return dump_parsevalue(f, dump_value{text, false}, back.data(), &error) &&
           same_value(t, value, back.data());
  };
  char text[DB_VALTEXT_ROOM];
  if (t == DB_FLOAT) {
    // The value text rounds to 16 digits (9.95 becomes 9.949999999999999);
    // 15 digits give most values back as they were typed.
    std::snprintf(text, sizeof text, "%.15g", le64_getdouble(value));
    // A text with an exponent is not taken here: 1e20 prints as 1e+20 and goes on to db_val2str.
    if (std::strchr(text, 'e') == nullptr && reads_back(text)) return text;
  }
  db_val2str(t, value, text);
  // The text must read back as the same value; else a longer one, or bytes.
  if (reads_back(text)) return text;
  if (t == DB_FLOAT) {
    // Seventeen digits tell any two finite doubles apart. A number that strtod reports as out of
    // range is still refused by dump_parsevalue and ends as bytes.
    std::snprintf(text, sizeof text, "%.17g", le64_getdouble(value));
    if (reads_back(text)) return text;
  }
  // The last resort for a bit pattern that no value text reproduces; dump_parsevalue tries an
  // unquoted text as hexadecimal before the type's own form.
  return hex_text(value, dump_fixedsize(t));
}

bool dump_parsevalue(const dump_field &f, const dump_value &v, uint8_t *room, std::string *error) {
  const int16_t t = f.type;
  const std::string &s = v.text;
  // Clears the whole room first, so that nothing of an earlier value stays in bytes the new one
  // does not set.
  std::memset(room, 0, static_cast<size_t>(f.size));
  if (t > DB_BLOBREF) {
    if (!s.empty()) *error = "a column of type " + dump_typename(t) + " takes no value";
    return s.empty();
  }
  // Null is set before the text is looked at, so an empty text is finished here. After a failure
  // the room holds no value to use.
  db_setnull(t, room);
  if (s.empty()) return true;
  if (t == DB_TEXT || t == DB_CFLOA || t == DB_FILE) {
    if (s.find('\0') != std::string::npos) {
      *error = "a text cannot hold the byte 0";
      return false;
    }
    // One byte stays free for the closing zero: a column of size 20 takes 19 characters.
    if (static_cast<int32_t>(s.size()) > f.size - 1) {
      *error = "the text is longer than its column's " + std::to_string(f.size - 1) +
               " characters";
      return false;
    }
    std::memcpy(room, s.data(), s.size());
    return true;
  }
  if (t >= DB_BLOB8 && t <= DB_PIC) {
    // The first four bytes of the room hold the length, so a column of size 20 takes 16 bytes.
    // Zero bytes are allowed, unlike in a text.
    if (static_cast<int32_t>(s.size()) > f.size - 4) {
      *error = "the blob is longer than its column's " + std::to_string(f.size - 4) + " bytes";
      return false;
    }
    le32_put(room, static_cast<uint32_t>(s.size()));
    std::memcpy(room + 4, s.data(), s.size());
    return true;
  }
  if (t == DB_BLOBREF) {
    if (s.size() > 63 || s.find('\0') != std::string::npos) {
      *error = "a blob reference's name has at most 63 characters";
      return false;
    }
    return db_str2val(t, s.c_str(), room) == 1;
  }
  // Fixed-size types: their value text, or their bytes in hexadecimal.
  if (!v.quoted && parse_hex(s, dump_fixedsize(t), room)) return true;
  int64_t n = 0;
  switch (t) {
    case DB_WORD:
      if (!parse_integer(s, -32768, 32767, &n)) break;
      le16_put(room, static_cast<uint16_t>(n));
      return true;
    case DB_LONG:
    case DB_DBADR:
      if (!parse_integer(s, INT32_MIN, INT32_MAX, &n)) break;
      le32_put(room, static_cast<uint32_t>(n));
      return true;
    case DB_FLOAT: {
      char *end = nullptr;
      // strtod sets errno on a range error but does not clear it on success, so an old ERANGE
      // would refuse a good number.
      errno = 0;
      const double d = std::strtod(s.c_str(), &end);
      // END must be at the end of the text, else "1.5x" would pass as 1.5.
      if (end != s.c_str() + s.size() || errno == ERANGE) break;
      le64_putdouble(room, d);
      return true;
    }
    case DB_DATE:
    case DB_TIME:
    case DB_TSTMP:
      // The limits are 8 digits for a date, 12 for a time and 8 + 12 = 20 for both; whether a
      // shorter text is a value is left to db_str2val.
      if (!all_digits(s) || s.size() > (t == DB_DATE ? 8u : t == DB_TIME ? 12u : 20u)) break;
      if (db_str2val(t, s.c_str(), room) == 1) return true;
      break;
    default:
      break;
  }
  *error = "'" + s + "' is no " + dump_typename(t) + " value";
  return false;
}
