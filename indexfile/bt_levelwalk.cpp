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

int bt_filledneighbour(db_indexfile *f, uint16_t type, uint8_t *image, int32_t *page,
                       bool forward, bt_walkguard *guard, int32_t *steps) {
  uint8_t here[IND_PAGESIZE];
  int32_t at = *page;
  int32_t entered = 0;
  const uint8_t *from = image;
  for (;;) {
    const int32_t next = forward ? pg_nextpage(from) : pg_prevpage(from);
    if (next == 0) return 0;
    if (!guard->enter() || !bt_readpage(f, next, here, type)) return -1;
    at = next;
    ++entered;
    from = here;
    if (pg_count(here) > 0) break;
  }
  std::memcpy(image, here, IND_PAGESIZE);
  *page = at;
  if (steps != nullptr) *steps += entered;
  return 1;
}
