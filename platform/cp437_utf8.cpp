// platform/cp437_utf8.cpp - CP437 <-> UTF-8 through the C library's iconv.
//
// The CP437 table comes from iconv ("CP437" to UTF-32LE) once; output maps
// each byte through it, input decodes UTF-8 to code points with iconv and
// maps each back through the inverse table. A decoder keeps at most one open
// sequence (4 bytes), so a line costs one short conversion per byte however
// many bad bytes it holds.
#include <errno.h>
#include <iconv.h>

#include <array>
#include <cstring>
#include <unordered_map>

#include "platform/terminal.h"

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

uint32_t read_utf32le(const unsigned char *p) {
  return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// CP437 byte -> code point for all 256 bytes; '?' where iconv has none.
const std::array<uint32_t, 256> &cp437_codepoints() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = i < 0x80 ? static_cast<uint32_t>(i) : '?';
    iconv_t cd = iconv_open("UTF-32LE", "CP437");
    if (cd == kNoConverter) return t;
    for (int i = 0x80; i < 256; ++i) {
      char in = static_cast<char>(i);
      unsigned char out[4];
      char *src = &in, *dst = reinterpret_cast<char *>(out);
      size_t src_left = 1, dst_left = sizeof out;
      if (iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1) && dst_left == 0)
        t[i] = read_utf32le(out);
    }
    iconv_close(cd);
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

char cp437_of(uint32_t cp) {
  const auto &inverse = cp437_inverse();
  const auto it = inverse.find(cp);
  return it == inverse.end() ? '?' : it->second;
}

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

int32_t cp437_utf8(uint8_t c, char *out) {
  const uint32_t cp = c < 0x80 ? c : cp437_codepoints()[c];
  if (cp < 0x80) {  // ASCII, or the '?' of a character iconv does not know
    out[0] = static_cast<char>(cp);
    return 1;
  }
  // Every CP437 character lies in the Basic Multilingual Plane.
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | cp >> 6);
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | cp >> 12);
  out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp & 0x3F));
  return 3;
}

utf8_decoder::utf8_decoder() {
  cp437_inverse();  // built once, before the first line
  const iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  cd_ = cd == kNoConverter ? nullptr : cd;
}

utf8_decoder::~utf8_decoder() {
  if (cd_) iconv_close(static_cast<iconv_t>(cd_));
}

// Converts the open sequence: a whole character leaves it empty; a sequence
// iconv rejects gives '?' and its first byte is dropped, the rest being
// looked at again; a sequence still incomplete stays open.
int utf8_decoder::decode_pending(char *out) {
  int n = 0;
  while (npending_ > 0) {
    if (skipping_ && is_continuation(pending_[0])) {
      std::memmove(pending_, pending_ + 1, --npending_);
      continue;
    }
    skipping_ = false;
    if (!cd_) {  // no converter: ASCII passes, anything else is '?'
      out[n++] = static_cast<unsigned char>(pending_[0]) < 0x80 ? pending_[0] : '?';
      std::memmove(pending_, pending_ + 1, --npending_);
      skipping_ = out[n - 1] == '?';
      continue;
    }
    unsigned char cp[4];
    char *src = pending_, *dst = reinterpret_cast<char *>(cp);
    size_t src_left = static_cast<size_t>(npending_), dst_left = sizeof cp;
    const size_t r = iconv(static_cast<iconv_t>(cd_), &src, &src_left, &dst, &dst_left);
    if (dst_left == 0) {  // one character
      out[n++] = cp437_of(read_utf32le(cp));
      const int used = npending_ - static_cast<int>(src_left);
      npending_ -= used;
      std::memmove(pending_, pending_ + used, npending_);
      continue;
    }
    if (r == static_cast<size_t>(-1) && errno == EINVAL && npending_ < 4) break;  // open
    // Invalid: one '?' for it, then go on after its first byte.
    iconv(static_cast<iconv_t>(cd_), nullptr, nullptr, nullptr, nullptr);
    out[n++] = '?';
    std::memmove(pending_, pending_ + 1, --npending_);
    skipping_ = true;
  }
  return n;
}

int utf8_decoder::put(char byte, char *out) {
  if (skipping_ && npending_ == 0 && is_continuation(byte)) return 0;
  pending_[npending_++] = byte;
  return decode_pending(out);
}

int utf8_decoder::finish(char *out) {
  const int n = npending_ > 0 ? 1 : 0;
  if (n) out[0] = '?';
  npending_ = 0;
  skipping_ = false;
  return n;
}
