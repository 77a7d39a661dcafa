// indexfile/ind_internal.h - private to the indexfile layer: field access
// on page images, key sizes and the helpers the B-tree files share. The
// page layout these accessors read is described at the top of
// indexfile/ind_file.cpp.
#ifndef TARVELO_INDEXFILE_IND_INTERNAL_H
#define TARVELO_INDEXFILE_IND_INTERNAL_H

#include <cstdint>
#include <cstring>

#include "indexfile/indexfile.h"
#include "types/types.h"

// Page header fields (little-endian at fixed offsets).
inline int32_t pg_nextpage(const uint8_t *p) { return le32_geti(p + 0); }
inline int32_t pg_prevpage(const uint8_t *p) { return le32_geti(p + 4); }
inline uint16_t pg_used(const uint8_t *p) { return le16_get(p + 8); }
inline int16_t pg_count(const uint8_t *p) { return le16_geti(p + 10); }
inline void pg_setnext(uint8_t *p, int32_t v) { le32_put(p + 0, static_cast<uint32_t>(v)); }
inline void pg_setprev(uint8_t *p, int32_t v) { le32_put(p + 4, static_cast<uint32_t>(v)); }
inline void pg_setused(uint8_t *p, uint16_t v) { le16_put(p + 8, v); }
inline void pg_setcount(uint8_t *p, int16_t v) { le16_put(p + 10, static_cast<uint16_t>(v)); }

// Entry fields.
inline int32_t en_child(const uint8_t *e) { return le32_geti(e + 0); }
inline int32_t en_addr(const uint8_t *e) { return le32_geti(e + 4); }
inline const uint8_t *en_key(const uint8_t *e) { return e + IND_ENTRYHEAD; }
inline void en_setchild(uint8_t *e, int32_t v) { le32_put(e + 0, static_cast<uint32_t>(v)); }
inline void en_setaddr(uint8_t *e, int32_t v) { le32_put(e + 4, static_cast<uint32_t>(v)); }

// The lead entry's child; a page is a leaf exactly when it is 0.
inline int32_t pg_leadchild(const uint8_t *p) { return le32_geti(p + IND_PAGEHEAD); }
inline void pg_setleadchild(uint8_t *p, int32_t v) {
  le32_put(p + IND_PAGEHEAD, static_cast<uint32_t>(v));
}
inline bool pg_isleaf(const uint8_t *p) { return pg_leadchild(p) == 0; }

// TEXT, CFLOA and FILE keys have a size that depends on the value.
inline bool bt_varsize(uint16_t type) {
  uint16_t t = type & 0x7FFF;
  return t == DB_TEXT || t == DB_CFLOA || t == DB_FILE;
}
// TEXT and FILE: the types with patterns and a middle-only split.
inline bool bt_texttype(uint16_t type) {
  uint16_t t = type & 0x7FFF;
  return t == DB_TEXT || t == DB_FILE;
}

// The key size of the type's all-zero value: the lead key, and the key size
// of every entry of a fixed-size type.
int16_t bt_zerokeysize(uint16_t type);
// The key size of a stored or given key.
inline int16_t bt_keysize(uint16_t type, const void *key) {
  return db_keysize(static_cast<uint16_t>(type & 0x7FFF), key);
}
inline int32_t bt_entrysize(uint16_t type, const uint8_t *entry) {
  return IND_ENTRYHEAD + bt_keysize(type, en_key(entry));
}
// 12 + the lead entry: used_bytes of a page without entries.
inline int32_t bt_emptyused(uint16_t type) { return IND_PAGEHEAD + IND_ENTRYHEAD + bt_zerokeysize(type); }
// A fresh page image: zeros, no neighbours, only the lead entry.
void bt_initpage(uint8_t *image, uint16_t type, int32_t leadchild);

// Entry order: key by db_compare, then address (signed).
int bt_compareentry(uint16_t type, const uint8_t *key_a, int32_t addr_a, const uint8_t *key_b,
                    int32_t addr_b);

// A key copied into a work buffer of IND_MAXKEY bytes, cut to its size;
// a text that does not end within it is ended at its last byte.
void bt_copykey(uint8_t *dest, uint16_t type, const void *key);

// Reads a B-tree page whole through the cache and checks that its header
// can be walked (used_bytes within the page, a count that fits). 0 with 25.
[[nodiscard]] int bt_readpage(db_indexfile *f, int32_t page, uint8_t *image, uint16_t type);
// Writes used_bytes bytes of IMAGE through the cache. 0 with 26.
[[nodiscard]] int bt_writepage(db_indexfile *f, int32_t page, const uint8_t *image);

// bt_pagesearch and the descent of bt_find, telling a failed read (-1) from
// not found (0).
int bt_pagesearch_x(uint8_t *image, keysearch *ks);
int bt_descend(int32_t root, keysearch *ks);

// A search key prepared for patterns: PATTERN is the key (cut after a last
// '*'), WORK the key the descent uses (the literal prefix, followed by 0xFF
// when searching down), PREFIX the literal part before the first *, ? or #.
struct bt_pattern {
  uint8_t pattern[IND_MAXKEY + 2];
  uint8_t work[IND_MAXKEY + 2];
  uint8_t prefix[IND_MAXKEY + 2];
  int32_t prefix_len;
  bool wild;  // the key has a *, ? or #
};
void bt_preparepattern(bt_pattern *pp, uint16_t type, const void *key, int16_t dir);
// 1 when KEY (a stored text) begins with the prefix of PP.
bool bt_hasprefix(const bt_pattern *pp, const uint8_t *key);

// The pages the file holds by its length, or -1 when it cannot be taken
// (ind_file.cpp). Moves the file position, which every transfer sets anew.
int32_t ind_filepages(db_indexfile *f);
// The most pages a walk along the level links can enter in a sound file:
// pages below free_page that the file holds or the cache keeps. A walk that
// enters more goes round a circle of damaged links.
int32_t ind_pagelimit(db_indexfile *f);

// Counts the pages one walk enters against ind_pagelimit, taken when the
// walk first leaves its starting page.
class bt_walkguard {
 public:
  explicit bt_walkguard(db_indexfile *f) : f_(f) {}
  // 1 while the walk may enter one more page; else 0 with 25.
  [[nodiscard]] int enter();

 private:
  db_indexfile *f_;
  int32_t left_ = -1;  // pages the walk may still enter; -1: not taken yet
};

// From the page in IMAGE (number *PAGE), follows next_page (FORWARD) or
// prev_page past pages without entries to the first page that has some:
// 1 with IMAGE and *PAGE replaced and *STEPS (may be null) raised by the
// pages entered; 0 when the level ends first, IMAGE and *PAGE unchanged; -1
// when a page cannot be read or the walk goes round (25).
int bt_filledneighbour(db_indexfile *f, uint16_t type, uint8_t *image, int32_t *page,
                       bool forward, bt_walkguard *guard, int32_t *steps);

// Page cache set-up during ind_open (page_cache.cpp).
[[nodiscard]] int ind_setupcache(db_indexfile *f);
[[nodiscard]] int ind_preload(db_indexfile *f);

// Scrambling of one transfer: byte i of BYTES sits at position OFFSET + i of
// PAGE (ind_file.cpp).
void ind_scramble(uint8_t *bytes, int32_t page, int32_t offset, int32_t count);

#endif
