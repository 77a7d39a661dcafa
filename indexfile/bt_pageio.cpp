// indexfile/bt_pageio.cpp - the B-tree's page reads and writes through the
// cache, with the check that a page read can be walked safely, and the key
// helpers every B-tree file uses. Layer: indexfile. Page layout:
// indexfile/ind_file.cpp.
#include <cstring>

#include "indexfile/ind_internal.h"

namespace {

// 1 when every entry of IMAGE lies within used_bytes and, for the text-like
// types, ends its text there, and no key is longer than a key buffer
// (IND_MAXKEY): the walks of page_ops.cpp then stay inside the image
// whatever the file held, and every key read from it fits the buffers it
// is copied into.
bool page_walkable(const uint8_t *image, uint16_t type) {
  int32_t used = pg_used(image);
  int32_t count = pg_count(image);
  if (used < IND_PAGEHEAD + IND_ENTRYHEAD || used > IND_PAGESIZE || count < 0) return false;
  if (!bt_varsize(type)) {
    return bt_zerokeysize(type) <= IND_MAXKEY &&
           used == IND_PAGEHEAD + (count + 1) * (IND_ENTRYHEAD + bt_zerokeysize(type));
  }
  int32_t off = IND_PAGEHEAD;
  for (int32_t i = 0; i <= count; ++i) {
    int32_t key = off + IND_ENTRYHEAD;
    if (key >= used) return false;
    if (std::memchr(image + key, 0, static_cast<size_t>(used - key)) == nullptr) return false;
    if (bt_keysize(type, image + key) > IND_MAXKEY) return false;
    off += bt_entrysize(type, image + off);
    if (off > used) return false;
  }
  return off == used;
}

}  // namespace

int bt_readpage(db_indexfile *f, int32_t page, uint8_t *image, uint16_t type) {
  return ind_getchecked(f, page, image, type, page_walkable);
}

int bt_writepage(db_indexfile *f, int32_t page, const uint8_t *image) {
  return ind_putpage(f, page, image, 0, pg_used(image));
}

int bt_compareentry(uint16_t type, const uint8_t *key_a, int32_t addr_a, const uint8_t *key_b,
                    int32_t addr_b) {
  int c = db_compare(static_cast<uint16_t>(type & 0x7FFF), key_a, key_b);
  if (c != 0) return c < 0 ? -1 : 1;
  return addr_a < addr_b ? -1 : addr_a > addr_b ? 1 : 0;
}

void bt_copykey(uint8_t *dest, uint16_t type, const void *key) {
  const auto *src = static_cast<const uint8_t *>(key);
  if (bt_varsize(type)) {
    // Texts: up to IND_MAXKEY - 1 characters and a zero.
    int32_t n = 0;
    while (n < IND_MAXKEY - 1 && src[n] != 0) ++n;
    std::memcpy(dest, src, static_cast<size_t>(n));
    std::memset(dest + n, 0, static_cast<size_t>(IND_MAXKEY - n));
    return;
  }
  int32_t size = bt_keysize(type, key);
  if (size > IND_MAXKEY) size = IND_MAXKEY;
  if (size < 0) size = 0;
  std::memcpy(dest, src, static_cast<size_t>(size));
  std::memset(dest + size, 0, static_cast<size_t>(IND_MAXKEY - size));
}
