// indexfile/ind_file.cpp - the index file (IND): create, open, close, grow,
// the header, and the direct page reads and writes with page scrambling.
// Layer: indexfile. This is where the IND format is described; every other
// file of the layer points here.
//
// The file is an array of 512-byte pages; page n lies at offset n * 512. All
// numbers are little-endian; page numbers and record addresses are signed
// 32-bit. DO NOT CHANGE ANY OF THIS: it is the stored format of every base.
//
// File header (page 0; bytes 18..511 of page 0 are zero):
//   OFFSET SIZE NAME        MEANING
//   0      2    flags       low byte of the create flags; bit 0: pages 1..
//                           are stored scrambled; other bits carried only
//   2      4    num_pages   pages the file holds
//   6      4    used_pages  pages in use, page 0 included
//   10     4    free_page   lowest page never handed out; every page below it
//                           was allocated at least once
//   14     4    free_chain  first released page, 0 = chain empty
//
// B-tree page (any page holding part of an index):
//   OFFSET SIZE NAME        MEANING
//   0      4    next_page   right neighbour on the same level, 0 = none
//   4      4    prev_page   left neighbour on the same level, 0 = none
//   8      2    used_bytes  bytes in use from offset 0, header included
//                           (unsigned); bytes from here to 511 mean nothing
//   10     2    entry_count entries, the lead entry not counted
//   12     ...  entries     the lead entry, then entries 1..entry_count
//
// Entry (8 + key size bytes; the key size is db_keysize of the key):
//   OFFSET SIZE NAME        MEANING
//   0      4    child       page of the subtree of this entry; 0 in a leaf
//   4      4    dbadr       record address the key belongs to
//   8      ...  key         the key in the stored form of the index's type
//
// - TEXT, CFLOA and FILE keys vary in size: entries are found by walking
//   from the lead entry. For every other type entry k starts at
//   12 + k * (8 + key size of the all-zero value).
// - Lead entry (entry 0): child = leftmost child (0 in a leaf), dbadr 0, a
//   key of zero bytes as long as the type's all-zero value (2 for texts).
//   A page is a leaf exactly when its lead child is 0.
// - All keys live in leaves; inner entries are separators, copies of leaf
//   entries. The subtree of inner entry i holds the entries that sort after
//   entry i and not after entry i + 1 (key by db_compare, then address).
// - Each level is one doubly linked list through next/prev from its
//   leftmost to its rightmost page; the root has no neighbours.
// - Released page: bytes 0..3 = next released page (0 ends the chain); the
//   rest keeps its old bytes. Release pushes on the front, allocation pops.
// - Scrambling (header flags bit 0): byte p (0..511) of page n >= 1 is
//   stored XOR the low 8 bits of n + p, also in partial transfers (p is the
//   position in the page). Page 0 is never scrambled; cached pages are plain.
#include <cstring>
#include <new>

#include "datafile/datafile.h"
#include "indexfile/ind_internal.h"

namespace {

void header_encode(const ind_header &h, uint8_t *out) {
  le16_put(out + 0, h.flags);
  le32_put(out + 2, static_cast<uint32_t>(h.num_pages));
  le32_put(out + 6, static_cast<uint32_t>(h.used_pages));
  le32_put(out + 10, static_cast<uint32_t>(h.free_page));
  le32_put(out + 14, static_cast<uint32_t>(h.free_chain));
}

ind_header header_decode(const uint8_t *in) {
  ind_header h;
  h.flags = le16_get(in + 0);
  h.num_pages = le32_geti(in + 2);
  h.used_pages = le32_geti(in + 6);
  h.free_page = le32_geti(in + 10);
  h.free_chain = le32_geti(in + 14);
  return h;
}

// The largest file size in kilobytes whose page offsets fit 32 bits.
constexpr int32_t MAX_KB = 2097151;

// Seeks to PAGE * 512 + OFFSET; 1 when the position is exactly there.
int seek_to(fhandle fd, int32_t page, int32_t offset) {
  int64_t pos = static_cast<int64_t>(page) * IND_PAGESIZE + offset;
  if (page < 0 || pos > INT32_MAX) return 0;
  return file_seek(fd, static_cast<int32_t>(pos), 0) == pos;
}

bool transfer_ok(int32_t offset, int32_t count) {
  return offset >= 0 && count >= 0 && offset + count <= IND_PAGESIZE;
}

// Releases everything a handle owns and the handle itself.
void release_handle(db_indexfile *f) {
  mem_free(f->cursors);
  mem_free(f->slots);
  mem_free(f->buffers);
  f->~db_indexfile();
  mem_free(f);
}

db_indexfile *new_handle() {
  void *block = mem_alloc(sizeof(db_indexfile));
  if (block == nullptr) {
    err_set(DB_ENOMEM);
    return nullptr;
  }
  return new (block) db_indexfile();
}

}  // namespace

void ind_scramble(uint8_t *bytes, int32_t page, int32_t offset, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    bytes[i] ^= static_cast<uint8_t>(page + offset + i);
}

int ind_rawread(db_indexfile *f, int32_t page, int32_t offset, int32_t count, void *dest) {
  uint8_t work[IND_PAGESIZE];
  if (!transfer_ok(offset, count) || !seek_to(f->fd, page, offset) ||
      file_read(f->fd, count, work) != count) {
    err_set(DB_EPAGEREAD);
    return 0;
  }
  if (page != 0 && (f->header.flags & IND_SCRAMBLED)) ind_scramble(work, page, offset, count);
  std::memcpy(dest, work, static_cast<size_t>(count));
  return 1;
}

int ind_rawwrite(db_indexfile *f, int32_t page, int32_t offset, int32_t count, const void *src) {
  uint8_t work[IND_PAGESIZE];
  if (!transfer_ok(offset, count) || !seek_to(f->fd, page, offset)) {
    err_set(DB_EPAGEWRITE);
    return 0;
  }
  std::memcpy(work, src, static_cast<size_t>(count));
  if (page != 0 && (f->header.flags & IND_SCRAMBLED)) ind_scramble(work, page, offset, count);
  if (file_write(f->fd, count, work) != count) {
    err_set(DB_EPAGEWRITE);
    return 0;
  }
  return 1;
}

int ind_readhdr(db_indexfile *f) {
  uint8_t raw[IND_HEADERSIZE];
  if (!ind_rawread(f, 0, 0, IND_HEADERSIZE, raw)) return 0;
  ind_header h = header_decode(raw);
  // A header whose counters cannot be right would send the allocator and the
  // cache's bounded lookups astray: refuse it as an unreadable page.
  if (h.free_page < 1 || h.used_pages < 1 || h.used_pages > h.free_page ||
      h.free_chain < 0 || h.free_chain >= h.free_page || h.num_pages < h.free_page) {
    err_set(DB_EPAGEREAD);
    return 0;
  }
  f->header = h;
  return 1;
}

int ind_writehdr(db_indexfile *f) {
  uint8_t raw[IND_HEADERSIZE];
  header_encode(f->header, raw);
  return ind_putpage(f, 0, raw, 0, IND_HEADERSIZE);
}

db_indexfile *ind_create(const char *path, uint16_t flags, int32_t size_kb) {
  db_indexfile *f = new_handle();
  if (f == nullptr) return nullptr;
  f->fd = file_create(path);
  if (f->fd < 0) {
    err_set(DB_EINDCREATE);
    release_handle(f);
    return nullptr;
  }
  if (size_kb < 1) size_kb = 1;
  if (size_kb > MAX_KB) size_kb = MAX_KB;
  f->header.flags = flags;
  f->header.num_pages = size_kb * 1024 / IND_PAGESIZE;
  f->header.used_pages = 1;
  f->header.free_page = 1;
  f->header.free_chain = 0;

  uint8_t page[IND_PAGESIZE] = {};
  header_encode(f->header, page);
  int ok = ind_rawwrite(f, 0, 0, IND_PAGESIZE, page);
  std::memset(page, 0, sizeof page);
  if (ok) ok = ind_rawwrite(f, 1, 0, IND_PAGESIZE, page);
  if (!ok) {
    (void)file_close(f->fd);  // the write's 26 is the code to report
    release_handle(f);
    return nullptr;
  }
  if (f->header.num_pages > 2 &&
      !dat_extend(f->fd, (f->header.num_pages - 2) * IND_PAGESIZE / 1024)) {
    // A failed pre-extension leaves 38 but the file is usable as it is, as
    // long as num_pages tells what it holds: the allocator appends pages
    // only past num_pages, and a count above the file's end lets grow and
    // the allocator disagree about which pages exist.
    const int32_t pages = ind_filepages(f);
    f->header.num_pages = pages > 2 ? pages : 2;
    uint8_t raw[IND_HEADERSIZE];
    header_encode(f->header, raw);
    if (!ind_rawwrite(f, 0, 0, IND_HEADERSIZE, raw)) {
      (void)file_close(f->fd);  // the write's 26 is the code to report
      release_handle(f);
      return nullptr;
    }
  }
  return f;
}

namespace {

void set_openflags(db_indexfile *f, uint16_t open_flags, int32_t cache_kb, int16_t num_cursors) {
  f->open_flags = open_flags;
  int64_t slots = static_cast<int64_t>(cache_kb) * 1024 / IND_PAGESIZE;
  f->num_vpages = slots <= 0 ? 0 : slots > INT32_MAX / IND_PAGESIZE ? INT32_MAX / IND_PAGESIZE
                                                                    : static_cast<int32_t>(slots);
  f->num_cursors = num_cursors > 0 ? num_cursors : 0;
}

// The steps of an opening once the file is open: cache, header, preload,
// cursor table. On failure the file is closed and the handle released, the
// failing step's code left set.
db_indexfile *finish_open(db_indexfile *f) {
  int ok = f->num_vpages == 0 || ind_setupcache(f);
  if (ok) ok = ind_readhdr(f);
  if (ok && f->num_vpages > 0) ok = ind_preload(f);
  if (ok && f->num_cursors > 0) {
    int32_t bytes = static_cast<int32_t>(sizeof(db_cursor)) * f->num_cursors;
    f->cursors = static_cast<db_cursor *>(mem_alloc(bytes));
    if (f->cursors == nullptr) {
      err_set(DB_ENOMEM);
      ok = 0;
    } else {
      std::memset(static_cast<void *>(f->cursors), 0, static_cast<size_t>(bytes));
    }
  }
  if (!ok) {
    (void)file_close(f->fd);  // the failing step's code is the one to report
    release_handle(f);
    return nullptr;
  }
  return f;
}

}  // namespace

db_indexfile *ind_open(const char *path, uint16_t open_flags, int32_t cache_kb,
                       int16_t num_cursors) {
  db_indexfile *f = new_handle();
  if (f == nullptr) return nullptr;
  set_openflags(f, open_flags, cache_kb, num_cursors);
  uint16_t mode = (open_flags & IND_OPEN_READONLY) ? FILE_READ : FILE_READWRITE;
  if (open_flags & IND_OPEN_SHARED) mode |= FILE_SHARED;
  f->fd = file_open(path, mode);
  if (f->fd < 0) {
    err_set(DB_EINDOPEN);
    release_handle(f);
    return nullptr;
  }
  return finish_open(f);
}

db_indexfile *ind_setup(db_indexfile *f, uint16_t open_flags, int32_t cache_kb,
                        int16_t num_cursors) {
  if (f->num_vpages != 0 || f->cursors != nullptr) return f;  // already set up
  set_openflags(f, open_flags, cache_kb, num_cursors);
  return finish_open(f);
}

int32_t ind_filepages(db_indexfile *f) {
  int32_t end = file_seek(f->fd, 0, 2);
  return end < 0 ? -1 : end / IND_PAGESIZE;
}

int32_t ind_pagelimit(db_indexfile *f) {
  const int32_t free_page = f->header.free_page;
  const int32_t pages = ind_filepages(f);
  if (pages < 0) return free_page;  // the length is unknown: the header's word
  const int64_t held = static_cast<int64_t>(pages) + f->num_vpages;
  return held < free_page ? static_cast<int32_t>(held) : free_page;
}

int ind_close(db_indexfile *f) {
  if (f == nullptr) return 1;
  int ok = 1;
  if (!(f->open_flags & IND_OPEN_READONLY) && (!ind_releaseretired(f) || !ind_writehdr(f))) ok = 0;
  if (!ind_flush(f)) ok = 0;
  if (file_close(f->fd) != 0) ok = 0;
  release_handle(f);
  if (!ok) err_set(DB_EINDCLOSE);
  return ok;
}

int ind_grow(db_indexfile *f, int32_t size_kb) {
  if (size_kb > MAX_KB) size_kb = MAX_KB;
  int32_t target = size_kb > 0 ? size_kb * 1024 / IND_PAGESIZE : 0;
  if (target <= f->header.num_pages) return 1;
  int ok = dat_extend(f->fd, (target - f->header.num_pages) * IND_PAGESIZE / 1024);
  // The file's length after the extension, but never less than before: a
  // file whose pre-extension failed at create (by code that did not record
  // it) can be shorter than num_pages while its newest pages are still only
  // in the cache, and a num_pages below free_page would make the allocator
  // append zero pages over them.
  const int32_t pages = ind_filepages(f);
  if (pages < 0) ok = 0;
  else if (pages > f->header.num_pages) f->header.num_pages = pages;
  if (!ind_writehdr(f)) ok = 0;
  return ok;
}
