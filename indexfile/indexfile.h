// indexfile/indexfile.h - the index file (IND): pages, free chain, page
// cache and the B-tree with its cursors.
//
// The interface of the indexfile layer; the layers above include only this.
// The file and page formats are described at the top of
// indexfile/ind_file.cpp, the cache states at the top of
// indexfile/page_cache.cpp, the tree's invariants in indexfile/bt_check.cpp.
//
// Every operation reports by its result and leaves its code (DB_* of
// include/tarvelo.h) in the error cell; none clears the cell. The pg_
// operations work on one page image in memory and never fail.
#ifndef TARVELO_INDEXFILE_INDEXFILE_H
#define TARVELO_INDEXFILE_INDEXFILE_H

#include <cstdint>

#include "tarvelo.h"
#include "platform/platform.h"

// DO NOT CHANGE THESE VALUES: they are the layout of the index file.
constexpr int32_t IND_PAGESIZE = 512;   // page n lies at offset n * 512
constexpr int32_t IND_HEADERSIZE = 18;  // file header at offset 0 of page 0
constexpr int32_t IND_PAGEHEAD = 12;    // next, prev, used_bytes, entry_count
constexpr int32_t IND_ENTRYHEAD = 8;    // child, dbadr
constexpr int32_t IND_MAXKEY = 82;      // largest key of an entry
constexpr int32_t IND_ENTRYMAX = IND_ENTRYHEAD + IND_MAXKEY;  // one entry buffer
constexpr uint16_t IND_SCRAMBLED = 0x0001;  // header flags: pages 1.. scrambled

// open_flags of an index-file handle (the low byte of db_open's flags).
constexpr uint16_t IND_OPEN_SHARED = 0x0001 | 0x0004;  // others may read and write
constexpr uint16_t IND_OPEN_WRITETHROUGH = 0x0007;     // every page write reaches the file
constexpr uint16_t IND_OPEN_READONLY = 0x0008;         // read only; header never written

// The file header (page 0, bytes 0..17), decoded. The in-memory copy is the
// authority while the file is open; ind_writehdr stores it.
struct ind_header {
  uint16_t flags = 0;       // low byte of the create flags; bit 0 scrambling
  int32_t num_pages = 0;    // pages the file holds
  int32_t used_pages = 0;   // pages in use, page 0 included
  int32_t free_page = 0;    // lowest page never handed out
  int32_t free_chain = 0;   // first released page, 0 = none
};

// One slot of the page cache. A slot keeps its buffer for the life of the
// handle; the page map finds a page's slot, and the slots form one list
// from the least to the most recently used (empty slots at the old end).
// A page is held by at most one slot; buffers hold plain (unscrambled)
// images.
struct ind_slot {
  uint32_t stamp;   // use clock at the last use; 0 = never used
  int16_t dirty;    // 1: buffer changed, file not yet written
  int32_t page;     // page held, -1 = empty
  int32_t older;    // neighbours in the use list (slot index, -1 = none)
  int32_t newer;
  int32_t checked;  // key type the buffer passed the page check for, -1 =
                    // not checked since it was last loaded or written
  uint8_t *buffer;  // 512 bytes of the handle's buffer block
};

struct db_indexfile;

// A cursor: a position on a leaf of one tree. Slots of the index file's
// cursor table are maintained by every insert and delete of that file;
// cursors kept elsewhere are not.
//  pos 1..entry_count: on that entry; 0: before the first entry of the page;
//  entry_count + 1: after its last; -1: the last entry, only inside bt_skip.
struct db_cursor {
  db_indexfile *owner;  // non-null while the cursor is live
  uint16_t type;        // key type of its tree
  int32_t page;         // leaf it stands on, 0 = no position
  int16_t pos;
  uint8_t flags;        // BT_CURSOR_*
};
constexpr uint8_t BT_CURSOR_TAKEN = 0x01;  // slot taken
constexpr uint8_t BT_CURSOR_MOVED = 0x02;  // entry removed; stands on its successor

// One open index file. Owns its slot table, page buffers and cursor table.
struct db_indexfile {
  fhandle fd = -1;
  uint16_t open_flags = 0;   // IND_OPEN_*; 0 while the base is being created
  ind_header header;
  uint32_t clock = 0;        // use clock of the cache
  int32_t num_vpages = 0;    // cache slots, 0 = no cache
  ind_slot *slots = nullptr;
  uint8_t *buffers = nullptr;  // num_vpages * 512 bytes
  // Page map: open addressing, linear probing; an entry is a slot index or
  // -1. map_mask + 1 entries (a power of two, at least twice num_vpages), in
  // the block of the slot table, after the slots.
  int32_t *page_map = nullptr;
  uint32_t map_mask = 0;
  int32_t lru_oldest = -1;   // the next victim
  int32_t lru_newest = -1;
  int16_t num_cursors = 0;
  db_cursor *cursors = nullptr;
  uint32_t calls = 0;        // cache lookups
  uint32_t hits = 0;         // lookups that found their page
  // READ_BY_OTHERS: other programs read the file while this handle changes
  // it, so every prefix of a change's writes must leave it whole to them.
  // Then a root page a delete dropped is not released at once but kept in
  // RETIRED (0: none) until the caller has stored the tree's new root
  // (ind_releaseretired): another program reading the old descriptor
  // meanwhile, or after this program died, still finds a page that leads
  // down to the new root, never a page handed out again. And leaves never
  // borrow (bt_rebalance.cpp).
  bool read_by_others = false;
  int32_t retired = 0;
};

// The tree triple: one index as the record layer hands it over. The B-tree
// calls update Root and NumKeys; the caller copies them back.
struct bt_tree {
  uint16_t Type;    // key type
  int32_t Root;     // root page, 0 = empty tree
  int32_t NumKeys;  // keys in the tree
};

// Modes of a page search.
enum : int16_t { BT_FIRST = 0, BT_LAST = 1, BT_INSERT = 2 };

// The search record of one descent.
struct keysearch {
  db_indexfile *file;
  uint16_t type;       // key type (the pattern flag is ignored by the search)
  const void *key;
  int32_t dbadr;       // address to match or to insert; 0 = any
  int16_t mode;        // BT_FIRST, BT_LAST, BT_INSERT
  int32_t page;        // page searched; may move to a right or left neighbour
  int16_t pos;         // resulting entry index
  int16_t offset;      // byte offset of entry pos
  int32_t moves;       // steps to the next leaf while looking for dbadr
};

// A search for KEY (and DBADR) in MODE, starting at PAGE.
inline keysearch bt_keysearch(db_indexfile *f, uint16_t type, const void *key, int32_t dbadr,
                              int16_t mode, int32_t page) {
  keysearch ks{};
  ks.file = f;
  ks.type = type;
  ks.key = key;
  ks.dbadr = dbadr;
  ks.mode = mode;
  ks.page = page;
  return ks;
}

// ---- the file (ind_file.cpp, ind_alloc.cpp) ------------------------------

// ind_create: a new file at PATH of SIZE_KB kilobytes (at least 1), header
// FLAGS; the handle has no cache and no cursors. None with 21, 22 or 26;
// a failed pre-extension only leaves 38 (num_pages then counts the pages
// the file really holds).
[[nodiscard]] db_indexfile *ind_create(const char *path, uint16_t flags, int32_t size_kb);
// ind_setup: give the handle F of ind_create what ind_open gives an opened
// file (OPEN_FLAGS, a cache of CACHE_KB kilobytes preloaded, NUM_CURSORS
// cursor slots) without closing the file in between: the new file stays
// held exclusively, as create took it, so no other opener can slip in
// between a close and a reopen. F, or none with 21 or 25 (F is then closed
// and released; the file stays on disk). A handle that has a cache or
// cursors already is returned unchanged.
[[nodiscard]] db_indexfile *ind_setup(db_indexfile *f, uint16_t open_flags, int32_t cache_kb,
                                      int16_t num_cursors);
// ind_open: open PATH with OPEN_FLAGS, a cache of CACHE_KB kilobytes (two
// pages each; 0 or less: none) preloaded in one read, and NUM_CURSORS
// cursor slots. None with 21, 23 or 25; everything taken is released.
[[nodiscard]] db_indexfile *ind_open(const char *path, uint16_t open_flags, int32_t cache_kb,
                                     int16_t num_cursors);
// ind_close: writes the header (unless read-only), flushes, closes and
// releases the handle whatever happens. 1, or 0 with 24.
int ind_close(db_indexfile *f);
// ind_grow: extend the file to SIZE_KB kilobytes when it is smaller. 0 with
// 38 (extension) or 26 (header).
[[nodiscard]] int ind_grow(db_indexfile *f, int32_t size_kb);
// ind_readhdr: the header straight from the file. 0 with 25 (also for a
// header whose counters cannot be right).
[[nodiscard]] int ind_readhdr(db_indexfile *f);
// ind_writehdr: the header through the cache. 0 with 26.
[[nodiscard]] int ind_writehdr(db_indexfile *f);
// ind_rawread/ind_rawwrite: COUNT (<= 512 - OFFSET) bytes of PAGE at OFFSET
// straight from/to the file, scrambled on disk when the header says so.
// 0 with 25/26; the destination is untouched on failure.
[[nodiscard]] int ind_rawread(db_indexfile *f, int32_t page, int32_t offset, int32_t count,
                              void *dest);
[[nodiscard]] int ind_rawwrite(db_indexfile *f, int32_t page, int32_t offset, int32_t count,
                               const void *src);
// ind_allocpage: a page from the free chain, else from the high-water mark
// (appending 16 zero pages when the file is full). -1 on failure, with the
// header as it was (pages already appended stay counted in num_pages).
[[nodiscard]] int32_t ind_allocpage(db_indexfile *f);
// ind_freepage: push PAGE on the free chain. 0 with 25 or 26.
[[nodiscard]] int ind_freepage(db_indexfile *f, int32_t page);
// ind_retirepage: PAGE becomes the retired root, released by
// ind_releaseretired; a root retired before it is released first. 0 with
// 25 or 26 (that release failed; PAGE is retired all the same).
[[nodiscard]] int ind_retirepage(db_indexfile *f, int32_t page);
// ind_releaseretired: the retired root, if any, pushed on the free chain
// (also done by ind_close). 0 with 25 or 26 (the page stays retired).
[[nodiscard]] int ind_releaseretired(db_indexfile *f);

// ---- the page cache (page_cache.cpp) -----------------------------------

// ind_getpage: COUNT bytes of PAGE from OFFSET into DEST. 0 with 25 (read)
// or 26 (the write-back of the evicted slot); DEST is then untouched.
[[nodiscard]] int ind_getpage(db_indexfile *f, int32_t page, void *dest, int32_t offset,
                              int32_t count);
// ind_pagecheck: 1 when IMAGE (512 bytes) is a page a reader of key TYPE
// may walk; it looks at nothing but the image.
using ind_pagecheck = bool (*)(const uint8_t *image, uint16_t type);
// ind_getchecked: PAGE whole into DEST, as ind_getpage, once CHECK accepts
// it for TYPE. The check runs on every read without a cache or that misses
// it; a cached buffer is checked once per key type until it is next loaded
// or written. 0 with ind_getpage's codes, or 25 when the check refuses
// (DEST then holds the refused image).
[[nodiscard]] int ind_getchecked(db_indexfile *f, int32_t page, void *dest, uint16_t type,
                                 ind_pagecheck check);
// ind_putpage: COUNT bytes of SRC into PAGE at OFFSET; deferred in the
// cache, or written at once (write-through, or the page is not cached).
// 0 with 26.
[[nodiscard]] int ind_putpage(db_indexfile *f, int32_t page, const void *src, int32_t offset,
                              int32_t count);
// ind_flush: write every dirty slot. 0 with 26 at the first failed write
// (that slot and the ones not reached stay dirty).
[[nodiscard]] int ind_flush(db_indexfile *f);
// ind_reset: drop every cached page without writing, read the header again.
[[nodiscard]] int ind_reset(db_indexfile *f);

// ---- one page image (page_ops.cpp) -------------------------------------

uint8_t *pg_entry(uint8_t *page, uint16_t type, int32_t k);
int16_t pg_offset(const uint8_t *page, uint16_t type, int32_t k);
uint8_t *pg_next(uint8_t *entry, uint16_t type);
void pg_copyentry(void *dest, const void *entry, uint16_t type);
void pg_insert(uint8_t *page, const void *entry, uint16_t type, int32_t offset);
void pg_remove(uint8_t *page, uint16_t type, int32_t offset);
void pg_replace(uint8_t *page, int32_t k, const void *entry, uint16_t type);
int pg_fits(const uint8_t *page, const void *entry, uint16_t type);

// ---- search and cursors (bt_search.cpp, bt_cursor.cpp) -----------------

// bt_pagesearch: search one page image; 1 when entry pos has the key. May
// replace IMAGE and ks->page by a neighbour (0 and the image unchanged when
// that read fails).
int bt_pagesearch(uint8_t *image, keysearch *ks);
// bt_find: descend from ROOT to a leaf; the last page search's result.
int bt_find(int32_t root, keysearch *ks);
// bt_search: place CURSOR on KEY (DBADR: 0 any) in direction DIR (1 up,
// else down), with patterns when WILDCARD. 1 found, 0 not found or failed;
// an empty tree or a failed read leaves the cursor without a position.
int bt_search(db_indexfile *f, int16_t dir, db_cursor *cursor, const void *key, int32_t dbadr,
              const bt_tree *tree, int16_t wildcard);
// bt_opencursor: the first free slot, taken; none when all are taken (no code).
db_cursor *bt_opencursor(db_indexfile *f);
// bt_closecursor: zero the slot; null is ignored.
void bt_closecursor(db_cursor *cursor);
// bt_setcursor: before the first (DIR 1) or after the last entry. 0 for an
// empty tree or a failed read, without a position.
int bt_setcursor(db_indexfile *f, int16_t dir, const bt_tree *tree, db_cursor *cursor);
// bt_skip: move N entries (negative: back). 1 when all N were made.
int bt_skip(db_cursor *cursor, int32_t n);
// bt_cursoraddr: address under the cursor (0 without one); KEY (may be null)
// gets its key. Pulls pos into 1..entry_count.
int32_t bt_cursoraddr(db_cursor *cursor, void *key);
// bt_nextmatch: step DIR and test KEY (a pattern for TEXT and FILE). 1 on a
// match.
int bt_nextmatch(db_cursor *cursor, int16_t dir, const void *key);
// bt_seekaddr: walk (DIR 1 forward, else back) to the entry with DBADR; the
// signed number of entries passed.
int32_t bt_seekaddr(db_cursor *cursor, int16_t dir, int32_t dbadr);
// bt_atend: 1 on the first (WHICH non-zero) or last entry of the tree, or
// without a position.
int bt_atend(db_cursor *cursor, int16_t which);
// bt_adjustcursors: make the live cursors of F follow change KIND (1..6) of
// leaf PAGE (see bt_cursor.cpp).
void bt_adjustcursors(db_indexfile *f, const uint8_t *image, int32_t page, int32_t other,
                      int32_t b, int kind);

// ---- insert and delete (bt_insert.cpp, bt_delete.cpp) ------------------

// bt_insert: add (KEY, DBADR); DBADR is never 0. 1 on success (Root and
// NumKeys updated); 0 with 25, 26 or 45 (a key longer than 82 bytes).
int bt_insert(db_indexfile *f, const void *key, int32_t dbadr, bt_tree *tree);
// bt_insertat: insert below PAGE; 1 when ENTRY holds an entry the caller's
// level must insert.
int bt_insertat(db_indexfile *f, int32_t page, uint8_t *entry, uint16_t type, const void *key,
                int32_t dbadr);
// bt_split: split PAGE (IMAGE) inserting ENTRY after ks->pos; ENTRY then
// holds the separator for the parent. The caller writes IMAGE.
int bt_split(db_indexfile *f, int32_t page, uint8_t *image, uint8_t *entry, keysearch *ks);
// bt_newroot: a new root over tree->Root and ENTRY.
int bt_newroot(db_indexfile *f, bt_tree *tree, const uint8_t *entry);

// What travels through one delete's recursion.
struct bt_delstate {
  uint8_t R[IND_ENTRYMAX];  // the leaf's new last entry
  uint8_t E[IND_ENTRYMAX];  // the pending entry
  int pending;
  int32_t moves;
  int removed;              // the leaf without the entry was written
  int failed;               // a read, write or allocation failed: levels above stop
};

// bt_delete: remove (KEY, DBADR); for TEXT and FILE a missing key is tried
// once more as KEY* with that address. 1 on success; 0 with 27, 25 or 26.
int bt_delete(db_indexfile *f, const void *key, int32_t dbadr, bt_tree *tree);
int bt_deleteat(db_indexfile *f, int32_t page, uint16_t type, const void *key, int32_t dbadr,
                bt_delstate *st);
int bt_rebalance(db_indexfile *f, uint8_t *parent, int32_t child, keysearch *ks,
                 bt_delstate *st);
// bt_deltree: release every page of the tree at ROOT. Cursors are untouched.
int bt_deltree(db_indexfile *f, int32_t root);

// ---- the checker (bt_check.cpp) ----------------------------------------

// bt_check: verify the invariants of the NTREES trees of F and the page
// accounting of the file (every page below free_page is page 0, in exactly
// one tree, or on the free chain, exactly once). 1 when all hold; else 0 and
// a description in WHY (WHYSIZE bytes, may be null). Reads through the
// cache and sets no error code of its own.
int bt_check(db_indexfile *f, const bt_tree *trees, int32_t ntrees, char *why, int32_t whysize);

// ind_checkcache: the page cache's part of bt_check alone (page map, use
// list, clean slots equal to the file), for files that hold no trees.
int ind_checkcache(db_indexfile *f, char *why, int32_t whysize);

#endif
