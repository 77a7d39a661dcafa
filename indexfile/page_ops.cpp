// indexfile/page_ops.cpp - operations on one 512-byte page image in memory,
// shared by search, insert and delete. Layer: indexfile. Page and entry
// layout: indexfile/ind_file.cpp. None of these fails or sets a code; the
// callers keep used_bytes within the page (pg_fits).
#include <cstring>

#include "indexfile/ind_internal.h"

// Measures the key on a zeroed block one page long, so bt_keysize reads defined bytes; pg_offset
// uses the result as the fixed entry stride.
int16_t bt_zerokeysize(uint16_t type) {
  static const uint8_t zeros[IND_PAGESIZE] = {};
  return bt_keysize(type, zeros);
}

// The wipe comes first because it would erase the header fields set after it.
void bt_initpage(uint8_t *image, uint16_t type, int32_t leadchild) {
  std::memset(image, 0, IND_PAGESIZE);
  pg_setused(image, static_cast<uint16_t>(bt_emptyused(type)));
  pg_setcount(image, 0);
  pg_setleadchild(image, leadchild);
}

// Clamps k to 0..count+1. With count 3, positions 0 to 3 are entries and 4 gives the used end,
// where an append goes.
int16_t pg_offset(const uint8_t *page, uint16_t type, int32_t k) {
  int32_t count = pg_count(page);
  if (k > count + 1) k = count + 1;
  if (k < 0) k = 0;
  if (k == count + 1) return static_cast<int16_t>(pg_used(page));
  if (!bt_varsize(type))
    return static_cast<int16_t>(IND_PAGEHEAD + k * (IND_ENTRYHEAD + bt_zerokeysize(type)));
  int32_t off = IND_PAGEHEAD;
  int32_t used = pg_used(page);
  // Entries of varying size must be walked one by one; the used bound ends the walk if count
  // claims too many.
  for (int32_t i = 0; i < k && off < used; ++i) off += bt_entrysize(type, page + off);
  return static_cast<int16_t>(off);
}

// A k past count yields the used end, which holds no entry to read.
uint8_t *pg_entry(uint8_t *page, uint16_t type, int32_t k) {
  return page + pg_offset(page, type, k);
}

uint8_t *pg_next(uint8_t *entry, uint16_t type) { return entry + bt_entrysize(type, entry); }

void pg_copyentry(void *dest, const void *entry, uint16_t type) {
  std::memcpy(dest, entry,
              static_cast<size_t>(bt_entrysize(type, static_cast<const uint8_t *>(entry))));
}

// The entry must not lie in the part being shifted. With used 100, offset 40 and size 20, bytes
// 40..99 move to 60..119.
void pg_insert(uint8_t *page, const void *entry, uint16_t type, int32_t offset) {
  int32_t size = bt_entrysize(type, static_cast<const uint8_t *>(entry));
  int32_t used = pg_used(page);
  std::memmove(page + offset + size, page + offset, static_cast<size_t>(used - offset));
  std::memcpy(page + offset, entry, static_cast<size_t>(size));
  pg_setcount(page, static_cast<int16_t>(pg_count(page) + 1));
  pg_setused(page, static_cast<uint16_t>(used + size));
}

void pg_remove(uint8_t *page, uint16_t type, int32_t offset) {
  // Read before the move overwrites the entry.
  int32_t size = bt_entrysize(type, page + offset);
  int32_t used = pg_used(page);
  std::memmove(page + offset, page + offset + size, static_cast<size_t>(used - offset - size));
  std::memset(page + used - size, 0, static_cast<size_t>(size));
  pg_setcount(page, static_cast<int16_t>(pg_count(page) - 1));
  pg_setused(page, static_cast<uint16_t>(used - size));
}

// Needs k within 0..count. The offset survives the removal because only bytes from it onward
// shift; sizes may differ.
void pg_replace(uint8_t *page, int32_t k, const void *entry, uint16_t type) {
  int32_t offset = pg_offset(page, type, k);
  pg_remove(page, type, offset);
  pg_insert(page, entry, type, offset);
}

// Used 400 plus an entry of 40 fits a leaf (limit 512) but not a variable-size non-leaf page
// (limit 430).
int pg_fits(const uint8_t *page, const void *entry, uint16_t type) {
  uint32_t reserve = (bt_varsize(type) && !pg_isleaf(page)) ? 82u : 0u;
  uint32_t need = pg_used(page) +
                  static_cast<uint32_t>(bt_entrysize(type, static_cast<const uint8_t *>(entry)));
  return need <= IND_PAGESIZE - reserve;
}
