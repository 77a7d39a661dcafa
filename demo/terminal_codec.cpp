// demo/terminal_codec.cpp - CP437 <-> UTF-8 through iconv.
//
// The conversion tables come from the C library's iconv ("CP437"); the
// reverse direction decodes UTF-8 to code points with iconv and maps each
// back through the inverse of the 256-entry CP437 table, so a character with
// no CP437 form turns into '?' instead of failing the line.
#include "demo/terminal_codec.h"

#include "platform/terminal.h"

#include <iconv.h>
#include <langinfo.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace {

// iconv over a whole buffer. Stops at the first sequence it cannot convert
// and reports how much input was consumed.
struct iconv_result {
  std::string out;
  size_t consumed;
};

iconv_result convert(const char *to, const char *from, const std::string &in) {
  iconv_result r{{}, 0};
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return r;
  std::string out(in.size() * 4 + 16, '\0');
  char *src = const_cast<char *>(in.data());
  size_t src_left = in.size();
  char *dst = out.data();
  size_t dst_left = out.size();
  iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  out.resize(out.size() - dst_left);
  r.out = std::move(out);
  r.consumed = in.size() - src_left;
  return r;
}

// CP437 byte -> Unicode code point, for all 256 bytes.
const std::array<uint32_t, 256> &cp437_codepoints() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
    const iconv_result r = convert("UTF-32LE", "CP437", all);
    for (int i = 0; i < 256; ++i) {
      uint32_t cp = '?';
      if (r.out.size() >= static_cast<size_t>(i + 1) * 4) std::memcpy(&cp, r.out.data() + i * 4, 4);
      t[i] = cp;
    }
    return t;
  }();
  return table;
}

const std::unordered_map<uint32_t, char> &cp437_inverse() {
  static const std::unordered_map<uint32_t, char> inverse = [] {
    std::unordered_map<uint32_t, char> m;
    const auto &t = cp437_codepoints();
    for (int i = 0; i < 256; ++i) m.emplace(t[i], static_cast<char>(i));
    return m;
  }();
  return inverse;
}

}  // namespace

console_encoding detect_console_encoding() {
  std::setlocale(LC_CTYPE, "");
  if (!stdout_isterminal()) return console_encoding::cp437;
  const char *codeset = nl_langinfo(CODESET);
  return codeset && std::strcmp(codeset, "UTF-8") == 0 ? console_encoding::utf8
                                                        : console_encoding::cp437;
}

std::string cp437_to_utf8(const std::string &cp437) { return convert("UTF-8", "CP437", cp437).out; }

std::string utf8_to_cp437(const std::string &utf8) {
  const auto &inverse = cp437_inverse();
  std::string out;
  std::string rest = utf8;
  while (!rest.empty()) {
    const iconv_result r = convert("UTF-32LE", "UTF-8", rest);
    for (size_t i = 0; i + 4 <= r.out.size(); i += 4) {
      uint32_t cp;
      std::memcpy(&cp, r.out.data() + i, 4);
      const auto it = inverse.find(cp);
      out += it == inverse.end() ? '?' : it->second;
    }
    if (r.consumed >= rest.size()) break;
    // An invalid or cut sequence: one '?' for it, then go on after its byte.
    out += '?';
    rest.erase(0, r.consumed + 1);
    while (!rest.empty() && (static_cast<unsigned char>(rest[0]) & 0xC0) == 0x80) rest.erase(0, 1);
  }
  return out;
}
