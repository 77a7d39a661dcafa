// indexfile/ind_alloc.cpp - page allocation from the free chain and the
// high-water mark, and page release. Layer: indexfile. Formats of the header
// and of a released page: indexfile/ind_file.cpp.
//
// The in-memory header is changed first and then written with ind_writehdr,
// so that in write-through mode the file always carries the current header.
// An allocation that fails leaves the header as it was: a link that was not
// read (or that points where no released page can be) never becomes the
// chain's head, and a page that was not handed out is not counted.
#include "indexfile/ind_internal.h"

namespace {
constexpr int32_t GROW_PAGES = 16;  // pages appended when the file is full
// Pages from here on would lie (partly) beyond the 32-bit file offsets: a
// header whose free_page reaches them is damaged, and counting on from it
// would overflow.
constexpr int32_t MAX_PAGES = INT32_MAX / IND_PAGESIZE;
}

int32_t ind_allocpage(db_indexfile *f) {
  ind_header &h = f->header;
  const ind_header before = h;
  int32_t page = -1;
  int ok = 1;
  if (h.free_page >= MAX_PAGES) {
    err_set(DB_EPAGEWRITE);
    return -1;
  }
  ++h.used_pages;
  if (h.free_chain != 0) {
    page = h.free_chain;
    uint8_t link[4];
    ok = ind_getpage(f, page, link, 0, 4);
    if (ok) {
      int32_t next = le32_geti(link);
      if (next < 0 || next >= h.free_page || next == page) {
        err_set(DB_EPAGEREAD);  // a broken chain: do not follow it
        ok = 0;
      } else {
        h.free_chain = next;
      }
    }
  } else {
    page = h.free_page++;
    if (h.num_pages < h.free_page) {
      uint8_t zeros[IND_PAGESIZE] = {};
      int32_t first = h.num_pages;
      for (int32_t i = 0; i < GROW_PAGES && ok; ++i) {
        ok = ind_rawwrite(f, first + i, 0, IND_PAGESIZE, zeros);
        if (ok) ++h.num_pages;
      }
    }
  }
  if (ok) ok = ind_writehdr(f);
  if (!ok) {
    int32_t pages = h.num_pages;  // the pages appended are in the file
    h = before;
    h.num_pages = pages;
    return -1;
  }
  return page;
}

int ind_freepage(db_indexfile *f, int32_t page) {
  ind_header &h = f->header;
  if (page < 1 || page >= h.free_page) {
    err_set(DB_EPAGEWRITE);
    return 0;
  }
  int32_t old_chain = h.free_chain;
  h.free_chain = page;
  --h.used_pages;
  uint8_t link[4];
  le32_put(link, static_cast<uint32_t>(old_chain));
  if (!ind_putpage(f, page, link, 0, 4)) {
    h.free_chain = old_chain;  // the page does not carry the link: keep it off the chain
    ++h.used_pages;
    return 0;
  }
  return ind_writehdr(f);
}

int ind_retirepage(db_indexfile *f, int32_t page) {
  const int ok = ind_releaseretired(f);
  if (!ok) (void)ind_freepage(f, f->retired);  // one more try: only one page can wait
  f->retired = page;
  return ok;
}

int ind_releaseretired(db_indexfile *f) {
  if (f->retired == 0) return 1;
  if (!ind_freepage(f, f->retired)) return 0;
  f->retired = 0;
  return 1;
}
