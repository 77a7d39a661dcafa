// indexfile/page_cache.cpp - the page cache of an index file: a fixed table
// of 512-byte slots, a page map from page number to slot and a use list for
// LRU eviction, both O(1) per lookup and per load.
// Layer: indexfile. Page format: indexfile/ind_file.cpp.
//
// Every B-tree page read and every page or header write goes through
// ind_getchecked (the B-tree's reads, which remember per slot the key type
// the page check passed for), ind_getpage and ind_putpage; only the header
// read, the preload, the pages written at create and the zero pages
// appended by allocation use the direct I/O of ind_file.cpp.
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
//  (1) A page is held by at most one slot; the page map holds exactly the
//      pages of the non-empty slots, each naming its slot.
//  (2) The use list holds every slot once, from lru_oldest to lru_newest:
//      empty slots first, then the others by stamp, never decreasing. The
//      victim of a load is lru_oldest: an empty slot if there is one, else
//      the least recently used (the slots never used, stamp 0, in the order
//      of their pages, before all others).
//  (3) Buffers hold plain images; scrambling happens in the direct I/O.
//  (4) A slot's checked names a key type only while its buffer holds the
//      bytes that passed the page check for it: every load and every put
//      into the buffer sets it back to -1.
//  (5) calls counts every lookup (every get with a cache, every put), hits
//      the lookups that found their page; neither is ever cleared.
#include <algorithm>
#include <cstring>

#include "indexfile/ind_internal.h"

namespace {

// ---- page map ---------------------------------------------------------------

uint32_t map_home(const db_indexfile *f, int32_t p) {
  return (static_cast<uint32_t>(p) * 2654435769u) & f->map_mask;  // Fibonacci hashing
}

// The map position holding page P, or the empty position where it would go.
uint32_t map_probe(const db_indexfile *f, int32_t p) {
  uint32_t at = map_home(f, p);
  while (f->page_map[at] >= 0 && f->slots[f->page_map[at]].page != p) at = (at + 1) & f->map_mask;
  return at;
}

void map_insert(db_indexfile *f, int32_t p, int32_t slot) { f->page_map[map_probe(f, p)] = slot; }

// Removes page P (held by some slot) and shifts back the entries after it
// that would otherwise no longer be reached from their home position.
void map_erase(db_indexfile *f, int32_t p) {
  uint32_t hole = map_probe(f, p);
  if (f->page_map[hole] < 0) return;
  uint32_t at = hole;
  for (;;) {
    at = (at + 1) & f->map_mask;
    int32_t slot = f->page_map[at];
    if (slot < 0) break;
    uint32_t home = map_home(f, f->slots[slot].page);
    // The entry at AT may move into HOLE unless its home lies cyclically in (hole, at].
    bool reachable = hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
    if (reachable) continue;
    f->page_map[hole] = slot;
    hole = at;
  }
  f->page_map[hole] = -1;
}

// ---- use list -----------------------------------------------------------------

void list_unlink(db_indexfile *f, int32_t i) {
  ind_slot &s = f->slots[i];
  if (s.older >= 0) f->slots[s.older].newer = s.newer;
  else f->lru_oldest = s.newer;
  if (s.newer >= 0) f->slots[s.newer].older = s.older;
  else f->lru_newest = s.older;
  s.older = s.newer = -1;
}

void list_push_newest(db_indexfile *f, int32_t i) {
  ind_slot &s = f->slots[i];
  s.older = f->lru_newest;
  s.newer = -1;
  if (f->lru_newest >= 0) f->slots[f->lru_newest].newer = i;
  else f->lru_oldest = i;
  f->lru_newest = i;
}

void list_push_oldest(db_indexfile *f, int32_t i) {
  ind_slot &s = f->slots[i];
  s.newer = f->lru_oldest;
  s.older = -1;
  if (f->lru_oldest >= 0) f->slots[f->lru_oldest].older = i;
  else f->lru_newest = i;
  f->lru_oldest = i;
}

// Stamps the slot at I with the next clock and makes it the most recently used.
void slot_touch(db_indexfile *f, int32_t i) {
  f->slots[i].stamp = f->clock++;
  if (f->lru_newest == i) return;
  list_unlink(f, i);
  list_push_newest(f, i);
}

// ---- slots --------------------------------------------------------------------

int32_t slot_lookup(db_indexfile *f, int32_t p) {
  ++f->calls;
  if (f->num_vpages == 0) return -1;
  int32_t i = f->page_map[map_probe(f, p)];
  if (i < 0) return -1;
  ++f->hits;
  return i;
}

// Empties the slot at I, dropping its contents; it is the next victim.
void slot_drop(db_indexfile *f, int32_t i) {
  ind_slot &s = f->slots[i];
  if (s.page != -1) map_erase(f, s.page);
  s.page = -1;
  s.dirty = 0;
  s.stamp = 0;
  s.checked = -1;
  list_unlink(f, i);
  list_push_oldest(f, i);
}

// Brings page P into a slot after a missed lookup; its index, or -1. The
// caller stamps it.
int32_t slot_load(db_indexfile *f, int32_t p) {
  int32_t victim = f->lru_oldest;
  ind_slot &v = f->slots[victim];
  if (v.dirty && !ind_rawwrite(f, v.page, 0, IND_PAGESIZE, v.buffer)) {
    return -1;  // keeps its own page, still dirty; 26 is set
  }
  v.dirty = 0;
  v.checked = -1;
  if (v.page != -1) map_erase(f, v.page);
  v.page = -1;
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
  map_insert(f, p, victim);
  return victim;
}

// The slot holding page P, found or loaded, made the most recently used;
// -1 when the load failed (its code is set). REQUIRES: a cache.
int32_t slot_get(db_indexfile *f, int32_t p) {
  int32_t i = slot_lookup(f, p);
  if (i < 0) i = slot_load(f, p);
  if (i >= 0) slot_touch(f, i);
  return i;
}

bool request_ok(const db_indexfile *f, int32_t page, int32_t offset, int32_t count) {
  return page >= 0 && (page == 0 || page < f->header.free_page) && offset >= 0 && count >= 0 &&
         offset + count <= IND_PAGESIZE;
}

// Every slot empty, the map empty, the use list in slot order.
void empty_all(db_indexfile *f) {
  int32_t n = f->num_vpages;
  for (int32_t i = 0; i < n; ++i) {
    ind_slot &s = f->slots[i];
    s.page = -1;
    s.dirty = 0;
    s.stamp = 0;
    s.checked = -1;
    s.older = i - 1;
    s.newer = i + 1 < n ? i + 1 : -1;
  }
  f->lru_oldest = n > 0 ? 0 : -1;
  f->lru_newest = n - 1;
  std::fill(f->page_map, f->page_map + f->map_mask + 1, -1);
}

}  // namespace

int ind_setupcache(db_indexfile *f) {
  int32_t n = f->num_vpages;
  uint32_t entries = 2;
  while (entries < 2u * static_cast<uint32_t>(n)) entries <<= 1;
  f->buffers = static_cast<uint8_t *>(mem_alloc(n * IND_PAGESIZE));
  int64_t table = static_cast<int64_t>(sizeof(ind_slot)) * n + static_cast<int64_t>(sizeof(int32_t)) * entries;
  f->slots = table > INT32_MAX ? nullptr : static_cast<ind_slot *>(mem_alloc(static_cast<int32_t>(table)));
  if (f->buffers == nullptr || f->slots == nullptr) {
    err_set(DB_ENOMEM);
    return 0;
  }
  std::memset(static_cast<void *>(f->slots), 0, static_cast<size_t>(table));
  f->page_map = reinterpret_cast<int32_t *>(f->slots + n);
  f->map_mask = entries - 1;
  for (int32_t i = 0; i < n; ++i) f->slots[i].buffer = f->buffers + static_cast<size_t>(i) * IND_PAGESIZE;
  empty_all(f);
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
  empty_all(f);
  f->lru_oldest = f->lru_newest = -1;
  bool scrambled = (f->header.flags & IND_SCRAMBLED) != 0;
  // Use order: the slots of pages never handed out (stamp 0) first, then
  // pages 1..m-1 as read, page 0 the most recently used.
  for (int32_t i = m; i < n; ++i) {
    ind_slot &s = f->slots[i];
    s.page = i;
    std::memset(s.buffer, 0, IND_PAGESIZE);
    map_insert(f, i, i);
    list_push_newest(f, i);
  }
  ++f->clock;  // stamp 0 stays "never used"
  for (int32_t j = 1; j <= m; ++j) {
    int32_t i = j < m ? j : 0;
    ind_slot &s = f->slots[i];
    s.page = i;
    s.stamp = f->clock++;
    if (i >= 1 && scrambled) ind_scramble(s.buffer, i, 0, IND_PAGESIZE);
    map_insert(f, i, i);
    list_push_newest(f, i);
  }
  return 1;
}

int ind_getpage(db_indexfile *f, int32_t page, void *dest, int32_t offset, int32_t count) {
  if (!request_ok(f, page, offset, count)) {
    err_set(DB_EPAGEREAD);
    return 0;
  }
  if (f->num_vpages == 0) return ind_rawread(f, page, offset, count, dest);
  int32_t i = slot_get(f, page);
  if (i < 0) return 0;
  std::memcpy(dest, f->slots[i].buffer + offset, static_cast<size_t>(count));
  return 1;
}

int ind_getchecked(db_indexfile *f, int32_t page, void *dest, uint16_t type, ind_pagecheck check) {
  if (!request_ok(f, page, 0, IND_PAGESIZE)) {
    err_set(DB_EPAGEREAD);
    return 0;
  }
  int32_t i = -1;
  if (f->num_vpages == 0) {
    if (!ind_rawread(f, page, 0, IND_PAGESIZE, dest)) return 0;
  } else {
    i = slot_get(f, page);
    if (i < 0) return 0;
    std::memcpy(dest, f->slots[i].buffer, IND_PAGESIZE);
    if (f->slots[i].checked == type) return 1;
  }
  if (!check(static_cast<const uint8_t *>(dest), type)) {
    err_set(DB_EPAGEREAD);
    return 0;
  }
  if (i >= 0) f->slots[i].checked = type;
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
    slot_touch(f, i);
    s.dirty = 1;
    s.checked = -1;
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
  // Written back in page order, the header page first, so that the file is
  // written front to back; without memory for the order, in slot order.
  const int32_t n = f->num_vpages;
  auto *order = n > 0 ? static_cast<int32_t *>(mem_alloc(n * static_cast<int32_t>(sizeof(int32_t))))
                      : nullptr;
  int32_t dirty = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!f->slots[i].dirty) continue;
    if (order == nullptr) {
      ind_slot &s = f->slots[i];
      if (!ind_rawwrite(f, s.page, 0, IND_PAGESIZE, s.buffer)) return 0;
      s.dirty = 0;
    } else {
      order[dirty++] = i;
    }
  }
  if (order == nullptr) return 1;
  std::sort(order, order + dirty,
            [f](int32_t a, int32_t b) { return f->slots[a].page < f->slots[b].page; });
  int ok = 1;
  for (int32_t k = 0; k < dirty && ok; ++k) {
    ind_slot &s = f->slots[order[k]];
    ok = ind_rawwrite(f, s.page, 0, IND_PAGESIZE, s.buffer);
    if (ok) s.dirty = 0;
  }
  mem_free(order);
  return ok;
}

int ind_reset(db_indexfile *f) {
  f->clock = 0;
  if (f->num_vpages > 0) empty_all(f);
  return ind_readhdr(f);
}
