// indexfile/bt_levelwalk.cpp - walks along the level links of a B-tree
// level: the guard that ends a walk round a circle of damaged links, and
// the step to the nearest neighbour with entries. Layer: indexfile. Page
// layout: indexfile/ind_file.cpp.
#include <cstring>

#include "indexfile/ind_internal.h"

int bt_walkguard::enter() {
  if (left_ < 0) left_ = ind_pagelimit(f_);
  if (left_ == 0) {
    err_set(DB_EPAGEREAD);  // more pages than the file has: the links run in a circle
    return 0;
  }
  --left_;
  return 1;
}

namespace {

// Reads into HERE the page before page AT (image FROM) on its level. The
// level's forward links are the truth. A change cut off after some of its
// writes can leave an orphan that AT's prev_page still names and that
// links forward to AT, but that its own prev_page no longer links to: the
// new page of a split whose split page was not written, or the absorbed
// page of a merge whose link back was not. The page before is then the
// orphan's prev_page. 1, or -1 on a failed read (25).
int read_previous(db_indexfile *f, uint16_t type, int32_t at, const uint8_t *from, uint8_t *here,
                  int32_t *page, bt_walkguard *guard) {
  const int32_t prev = pg_prevpage(from);
  if (!guard->enter() || !bt_readpage(f, prev, here, type)) return -1;
  const int32_t before = pg_prevpage(here);
  if (before == 0 || pg_nextpage(here) != at) {
    *page = prev;
    return 1;
  }
  uint8_t second[IND_PAGESIZE];
  if (!bt_readpage(f, before, second, type)) return -1;  // a check, not a step of the walk
  if (pg_nextpage(second) != prev && pg_nextpage(second) == at) {
    std::memcpy(here, second, IND_PAGESIZE);  // PREV is an orphan
    *page = before;
    return 1;
  }
  *page = prev;
  return 1;
}

}  // namespace

int bt_filledneighbour(db_indexfile *f, uint16_t type, uint8_t *image, int32_t *page,
                       bool forward, bt_walkguard *guard, int32_t *steps) {
  uint8_t here[IND_PAGESIZE];
  int32_t at = *page;
  int32_t entered = 0;
  const uint8_t *from = image;
  for (;;) {
    if (forward) {
      const int32_t next = pg_nextpage(from);
      if (next == 0) return 0;
      if (!guard->enter() || !bt_readpage(f, next, here, type)) return -1;
      at = next;
    } else {
      if (pg_prevpage(from) == 0) return 0;
      if (read_previous(f, type, at, from, here, &at, guard) < 0) return -1;
    }
    ++entered;
    from = here;
    if (pg_count(here) > 0) break;
  }
  std::memcpy(image, here, IND_PAGESIZE);
  *page = at;
  if (steps != nullptr) *steps += entered;
  return 1;
}
