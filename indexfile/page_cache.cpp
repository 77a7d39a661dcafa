// indexfile/page_cache.cpp - the page cache of an index file: a fixed table
// of 512-byte slots, sorted by page, with LRU eviction by use stamps.
// Layer: indexfile. Page format: indexfile/ind_file.cpp.
//
// Every B-tree page read and every page or header write goes through
// ind_getpage and ind_putpage; only the header read, the preload, the pages
// written at create and the zero pages appended by allocation use the direct
// I/O of ind_file.cpp.
//
// States of one slot and the functions that move it:
//
//              slot_load (page read or never handed out)
//     EMPTY ----------------------------------------------> CLEAN
//       ^  ^                                                 |  ^
//       |  '-- slot_load: the read failed                    |  | ind_flush, slot_load
//       |      slot_drop: a write-through put failed         |  | (write-back), ind_putpage
//       |                                     ind_putpage hit |  | (write-through hit)
//       |                                     (deferred mode) v  |
//       '------------- ind_reset (from every state) -------- DIRTY
//
// A slot whose write-back fails stays DIRTY with its own page, and the
// lookup that wanted it fails: a slot never holds one page's bytes under
// another page's number.
//
// Invariants:
//  (1) The table is sorted by page, signed; empty slots (-1) form a run at
//      the front; a page is held by at most one slot.
//  (2) No page at or above free_page is looked up (ind_getpage and
//      ind_putpage refuse them), so with no empty slot a cached page p sits
//      at an index <= p and lookups search only the first free_page + 1.
//  (3) Buffers hold plain images; scrambling happens in the direct I/O.
//  (4) calls counts every lookup (every get with a cache, every put), hits
//      the lookups that found their page; neither is ever cleared.
#include <cstring>

#include "indexfile/ind_internal.h"

namespace {

// Binary search for page P. The index of its slot with *found set, or the
// insertion position.
int32_t slot_find(const db_indexfile *f, int32_t p, bool *found) {
  int32_t n = f->num_vpages;
  int64_t limit = static_cast<int64_t>(f->header.free_page) + 1;
  int32_t hi = limit < n ? static_cast<int32_t>(limit) : n;
  if (hi > 0 && f->slots[0].page == -1) hi = n;
  int32_t lo = 0;
  *found = false;
  while (lo != hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int32_t here = f->slots[mid].page;
    if (here == p) {
      *found = true;
      return mid;
    }
    if (here > p) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

int32_t slot_lookup(db_indexfile *f, int32_t p) {
  ++f->calls;
  if (f->num_vpages == 0) return -1;
  bool found = false;
  int32_t i = slot_find(f, p, &found);
  if (!found) return -1;
  ++f->hits;
  return i;
}

// Moves the slot at A to insertion position B (B computed while it sat at A).
void slot_move(db_indexfile *f, int32_t a, int32_t b) {
  ind_slot moving = f->slots[a];
  if (b > a) {
    std::memmove(&f->slots[a], &f->slots[a + 1], sizeof(ind_slot) * static_cast<size_t>(b - 1 - a));
    f->slots[b - 1] = moving;
  } else if (b < a) {
    std::memmove(&f->slots[b + 1], &f->slots[b], sizeof(ind_slot) * static_cast<size_t>(a - b));
    f->slots[b] = moving;
  }
}

// Empties the slot at I, dropping its contents, and moves it to the front.
void slot_drop(db_indexfile *f, int32_t i) {
  f->slots[i].page = -1;
  f->slots[i].dirty = 0;
  f->slots[i].stamp = 0;
  slot_move(f, i, 0);
}

// Brings page P into a slot after a missed lookup; its index, or -1.
int32_t slot_load(db_indexfile *f, int32_t p) {
  int32_t n = f->num_vpages;
  int32_t victim = -1;
  for (int32_t i = 0; i < n; ++i) {
    if (f->slots[i].page == -1) {
      victim = i;
      break;
    }
    if (victim < 0 || f->slots[i].stamp < f->slots[victim].stamp) victim = i;
  }
  bool found = false;
  int32_t insert_at = slot_find(f, p, &found);
  ind_slot &v = f->slots[victim];
  if (v.dirty && !ind_rawwrite(f, v.page, 0, IND_PAGESIZE, v.buffer)) {
    return -1;  // keeps its own page, still dirty; 26 is set
  }
  v.dirty = 0;
  if (p == 0 || p < f->header.free_page) {
    if (!ind_rawread(f, p, 0, IND_PAGESIZE, v.buffer)) {
      slot_drop(f, victim);  // 25 is set
      return -1;
    }
  } else {
    std::memset(v.buffer, 0, IND_PAGESIZE);  // never handed out: the file holds nothing
  }
  v.stamp = 0;
  v.page = p;
  if (f->header.free_page > 0) slot_move(f, victim, insert_at);
  return slot_find(f, p, &found);
}

bool request_ok(const db_indexfile *f, int32_t page, int32_t offset, int32_t count) {
  return page >= 0 && (page == 0 || page < f->header.free_page) && offset >= 0 && count >= 0 &&
         offset + count <= IND_PAGESIZE;
}

}  // namespace

int ind_setupcache(db_indexfile *f) {
  int32_t n = f->num_vpages;
  f->buffers = static_cast<uint8_t *>(mem_alloc(n * IND_PAGESIZE));
  int64_t table = static_cast<int64_t>(sizeof(ind_slot)) * n;
  f->slots = table > INT32_MAX ? nullptr : static_cast<ind_slot *>(mem_alloc(static_cast<int32_t>(table)));
  if (f->buffers == nullptr || f->slots == nullptr) {
    err_set(DB_ENOMEM);
    return 0;
  }
  std::memset(static_cast<void *>(f->slots), 0, static_cast<size_t>(table));
  for (int32_t i = 0; i < n; ++i) {
    f->slots[i].page = -1;
    f->slots[i].buffer = f->buffers + static_cast<size_t>(i) * IND_PAGESIZE;
  }
  return 1;
}

int ind_preload(db_indexfile *f) {
  int32_t n = f->num_vpages;
  int32_t m = f->header.free_page < n ? f->header.free_page : n;
  int32_t bytes = m * IND_PAGESIZE;
  if (file_seek(f->fd, 0, 0) != 0 || file_read(f->fd, bytes, f->buffers) != bytes) {
    err_set(DB_EPAGEREAD);
    return 0;
  }
  bool scrambled = (f->header.flags & IND_SCRAMBLED) != 0;
  for (int32_t i = 0; i < n; ++i) {
    ind_slot &s = f->slots[i];
    s.page = i;
    s.dirty = 0;
    if (i < m) {
      s.stamp = f->clock++;
      if (i >= 1 && scrambled) ind_scramble(s.buffer, i, 0, IND_PAGESIZE);
    } else {
      std::memset(s.buffer, 0, IND_PAGESIZE);
      s.stamp = 0;
    }
  }
  f->slots[0].stamp = f->clock++;  // page 0 is the most recently used
  return 1;
}

int ind_getpage(db_indexfile *f, int32_t page, void *dest, int32_t offset, int32_t count) {
  if (!request_ok(f, page, offset, count)) {
    err_set(DB_EPAGEREAD);
    return 0;
  }
  if (f->num_vpages == 0) return ind_rawread(f, page, offset, count, dest);
  int32_t i = slot_lookup(f, page);
  if (i < 0) i = slot_load(f, page);
  if (i < 0) return 0;
  f->slots[i].stamp = f->clock++;
  std::memcpy(dest, f->slots[i].buffer + offset, static_cast<size_t>(count));
  return 1;
}

int ind_putpage(db_indexfile *f, int32_t page, const void *src, int32_t offset, int32_t count) {
  if (!request_ok(f, page, offset, count)) {
    err_set(DB_EPAGEWRITE);
    return 0;
  }
  int32_t i = slot_lookup(f, page);
  if (i >= 0) {
    ind_slot &s = f->slots[i];
    s.stamp = f->clock++;
    s.dirty = 1;
    std::memcpy(s.buffer + offset, src, static_cast<size_t>(count));
    if (!(f->open_flags & IND_OPEN_WRITETHROUGH)) return 1;
  }
  if (!ind_rawwrite(f, page, offset, count, src)) {
    // The file may not hold what the slot now holds: forget the slot so
    // that the next read sees the file.
    if (i >= 0) slot_drop(f, i);
    return 0;
  }
  if (i >= 0) f->slots[i].dirty = 0;
  return 1;
}

int ind_flush(db_indexfile *f) {
  for (int32_t i = 0; i < f->num_vpages; ++i) {
    ind_slot &s = f->slots[i];
    if (!s.dirty) continue;
    if (!ind_rawwrite(f, s.page, 0, IND_PAGESIZE, s.buffer)) return 0;
    s.dirty = 0;
  }
  return 1;
}

int ind_reset(db_indexfile *f) {
  f->clock = 0;
  for (int32_t i = 0; i < f->num_vpages; ++i) {
    f->slots[i].stamp = 0;
    f->slots[i].dirty = 0;
    f->slots[i].page = -1;
  }
  return ind_readhdr(f);
}
