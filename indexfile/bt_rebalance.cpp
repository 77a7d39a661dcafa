// indexfile/bt_rebalance.cpp - refilling a page that fell below half full
// from a neighbour under the same parent: borrowing (a rotation through the
// parent) or merging. Layer: indexfile. Page layout: indexfile/ind_file.cpp.
//
// The neighbour is the right one (the child after the page) unless the page
// is its parent's last child. The neighbour's spill, the entries lying
// beyond the half of its entry space, decides: t = (spill + 1) / 2 entries
// can be borrowed; t = 0 merges the two pages into the left one. In a file
// other programs read, a leaf that could borrow waits instead until it is
// empty, and then merges.
//
// An inner page left with no entries (its last two children merged) must
// not stay so: its only child could never be refilled (it has no neighbour
// under it) and would in the end be emptied, and walks and searches trust
// the separators around it. When the merge with its neighbour does not fit
// (inner text pages keep 82 bytes free) it borrows one entry whatever the
// neighbour's spill; a neighbour too full to merge always has entries to
// spare.
//
// Failure rules: both changed pages are written before the parent changes
// in memory; when the second write fails the first page is written back as
// it was, and an absorbed page is released only after the page that took
// its entries and its right neighbour's link back were written. A merge
// writes the parent without the separator first, so that every prefix of
// its writes, as a killed program leaves it, keeps each entry findable
// once: the absorbed page is first a page the parent lacks (searches reach
// it along the level), then an orphan that walks back pass by. A failed
// rebalance leaves the child underfull, which the tree allows, and so does
// a neighbour under the parent that is not the page's neighbour on the
// level.
#include <cstring>

#include "indexfile/ind_internal.h"

namespace {

constexpr int32_t HALF = 250;

bool underfull(const uint8_t *image) { return pg_used(image) - IND_PAGEHEAD < HALF; }

int32_t spill(const uint8_t *image, uint16_t type) {
  int32_t count = pg_count(image);
  int32_t off = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t *e = image + IND_PAGEHEAD + off;
    if (off + bt_keysize(type, en_key(e)) >= HALF) return count - i;
    off += bt_entrysize(type, e);
  }
  return 0;
}

// Writes NEW_A to page A, then NEW_B to page B; when B fails, A is written
// back as OLD_A (best effort) so that neither change is left alone.
int write_two(db_indexfile *f, int32_t a, const uint8_t *new_a, const uint8_t *old_a, int32_t b,
              const uint8_t *new_b) {
  if (!bt_writepage(f, a, new_a)) return 0;
  if (!bt_writepage(f, b, new_b)) {
    (void)bt_writepage(f, a, old_a);
    return 0;
  }
  return 1;
}

int write_prevlink(db_indexfile *f, int32_t page, int32_t prev) {
  uint8_t link[4];
  le32_put(link, static_cast<uint32_t>(prev));
  return ind_putpage(f, page, link, 4, 4);
}

void append(uint8_t *image, const uint8_t *entry, uint16_t type) {
  pg_insert(image, entry, type, pg_used(image));
}
void prepend(uint8_t *image, const uint8_t *entry, uint16_t type) {
  pg_insert(image, entry, type, bt_emptyused(type));
}
uint8_t *last_entry(uint8_t *image, uint16_t type) {
  return pg_entry(image, type, pg_count(image));
}

struct rebalance_ctx {
  db_indexfile *f;
  uint16_t type;
  uint8_t *P;       // parent image
  keysearch *ks;    // parent position
  bt_delstate *st;
  int32_t c;        // the underfull child
  uint8_t *C;
  int32_t s;        // its neighbour
  uint8_t *S;
};

void set_pending(rebalance_ctx &x, const uint8_t *sep) {
  std::memcpy(x.st->E, sep, IND_ENTRYMAX);
  x.st->pending = 1;
}

// Moves entries one by one from the front of FROM to the end of INTO while
// COUNT is below LIMIT, FROM keeps at least one entry and INTO has room;
// the new count.
int32_t take_from_front(uint8_t *into, uint8_t *from, uint16_t type, int32_t count,
                        int32_t limit) {
  while (count < limit && pg_count(from) > 1) {
    uint8_t *e = pg_entry(from, type, 1);
    if (!pg_fits(into, e, type)) break;
    append(into, e, type);
    pg_remove(from, type, static_cast<int32_t>(e - from));
    ++count;
  }
  return count;
}

// The same from the end of FROM to the front of INTO.
int32_t take_from_back(uint8_t *into, uint8_t *from, uint16_t type, int32_t count,
                       int32_t limit) {
  while (count < limit && pg_count(from) > 1) {
    uint8_t *e = last_entry(from, type);
    if (!pg_fits(into, e, type)) break;
    prepend(into, e, type);
    pg_remove(from, type, static_cast<int32_t>(e - from));
    ++count;
  }
  return count;
}

int borrow_right(rebalance_ctx &x, int32_t t) {
  const uint16_t type = x.type;
  const int32_t idx = x.ks->pos;
  uint8_t Cn[IND_PAGESIZE], Sn[IND_PAGESIZE], sep[IND_ENTRYMAX];
  std::memcpy(Cn, x.C, IND_PAGESIZE);
  std::memcpy(Sn, x.S, IND_PAGESIZE);
  const bool leaf = pg_isleaf(x.C);
  int32_t moved = 0;
  if (leaf) {
    moved = take_from_front(Cn, Sn, type, 0, t);
    pg_copyentry(sep, last_entry(Cn, type), type);
  } else {
    uint8_t down[IND_ENTRYMAX];
    pg_copyentry(down, pg_entry(x.P, type, idx + 1), type);
    en_setchild(down, pg_leadchild(Sn));
    if (!pg_fits(Cn, down, type)) return 0;
    append(Cn, down, type);
    (void)take_from_front(Cn, Sn, type, 1, t);  // the separator moved down counts
    uint8_t *first = pg_entry(Sn, type, 1);
    pg_copyentry(sep, first, type);
    pg_setleadchild(Sn, en_child(sep));
    pg_remove(Sn, type, static_cast<int32_t>(first - Sn));
  }
  en_setchild(sep, x.s);
  if (!write_two(x.f, x.c, Cn, x.C, x.s, Sn)) {
    x.st->failed = 1;
    return 0;
  }
  if (leaf) bt_adjustcursors(x.f, x.C, x.s, x.c, moved, 5);
  pg_remove(x.P, type, pg_offset(x.P, type, idx + 1));
  set_pending(x, sep);
  return 0;
}

int borrow_left(rebalance_ctx &x, int32_t t) {
  const uint16_t type = x.type;
  const int32_t idx = x.ks->pos;
  uint8_t Cn[IND_PAGESIZE], Ln[IND_PAGESIZE], sep[IND_ENTRYMAX];
  std::memcpy(Cn, x.C, IND_PAGESIZE);
  std::memcpy(Ln, x.S, IND_PAGESIZE);
  const bool leaf = pg_isleaf(x.C);
  int32_t moved = 0;
  if (leaf) {
    moved = take_from_back(Cn, Ln, type, 0, t);
    pg_copyentry(sep, last_entry(Ln, type), type);
  } else {
    uint8_t down[IND_ENTRYMAX];
    pg_copyentry(down, pg_entry(x.P, type, idx), type);
    en_setchild(down, pg_leadchild(Cn));
    if (!pg_fits(Cn, down, type)) return 0;
    prepend(Cn, down, type);
    (void)take_from_back(Cn, Ln, type, 1, t);  // the separator moved down counts
    uint8_t *last = last_entry(Ln, type);
    pg_copyentry(sep, last, type);
    pg_setleadchild(Cn, en_child(sep));
    pg_remove(Ln, type, static_cast<int32_t>(last - Ln));
  }
  en_setchild(sep, x.c);
  if (!write_two(x.f, x.s, Ln, x.S, x.c, Cn)) {
    x.st->failed = 1;
    return 0;
  }
  if (leaf) bt_adjustcursors(x.f, x.S, x.s, x.c, moved, 6);
  pg_remove(x.P, type, pg_offset(x.P, type, idx));
  x.ks->pos = static_cast<int16_t>(idx - 1);
  x.ks->offset = pg_offset(x.P, type, idx - 1);
  set_pending(x, sep);
  return 0;
}

// The bytes a merge of FROM into INTO appends, and whether they fit.
bool merge_fits(uint16_t type, const uint8_t *into, const uint8_t *from, const uint8_t *sep) {
  const bool leaf = pg_isleaf(into);
  const int32_t reserve = (bt_varsize(type) && !leaf) ? 82 : 0;
  int32_t need = pg_used(from) - bt_emptyused(type);
  if (!leaf) need += bt_entrysize(type, sep);
  return pg_used(into) + need <= IND_PAGESIZE - reserve;
}

// Moves every entry of FROM (page from_page) to the end of INTO (page
// into_page), FROM being INTO's right neighbour; SEP is the parent's
// separator between them (used for inner pages). 0 when it does not fit.
int merge(rebalance_ctx &x, int32_t into_page, const uint8_t *into, int32_t from_page,
          const uint8_t *from, const uint8_t *sep, int32_t sep_index) {
  const uint16_t type = x.type;
  const bool leaf = pg_isleaf(into);
  const int32_t lead_end = bt_emptyused(type);
  const int32_t body = pg_used(from) - lead_end;
  uint8_t down[IND_ENTRYMAX];
  if (!merge_fits(type, into, from, sep)) return 0;
  if (!leaf) {
    pg_copyentry(down, sep, type);
    en_setchild(down, pg_leadchild(from));
  }

  uint8_t merged[IND_PAGESIZE];
  std::memcpy(merged, into, IND_PAGESIZE);
  if (!leaf) append(merged, down, type);
  std::memcpy(merged + pg_used(merged), from + lead_end, static_cast<size_t>(body));
  pg_setused(merged, static_cast<uint16_t>(pg_used(merged) + body));
  pg_setcount(merged, static_cast<int16_t>(pg_count(merged) + pg_count(from)));
  const int32_t next = pg_nextpage(from);
  pg_setnext(merged, next);

  // The parent first: FROM is then reached along the level only.
  const int32_t parent_page = x.ks->page;
  uint8_t parent[IND_PAGESIZE];
  std::memcpy(parent, x.P, IND_PAGESIZE);
  pg_remove(parent, type, pg_offset(parent, type, sep_index));
  if (!bt_writepage(x.f, parent_page, parent)) {
    x.st->failed = 1;
    return 0;
  }
  // Then the merged page: FROM becomes an orphan that only NEXT's link
  // back names.
  if (!bt_writepage(x.f, into_page, merged)) {
    (void)bt_writepage(x.f, parent_page, x.P);  // the separator back, best effort
    x.st->failed = 1;  // the absorbed page still holds its entries: keep it
    return 0;
  }
  std::memcpy(x.P, parent, IND_PAGESIZE);
  if (leaf) bt_adjustcursors(x.f, from, from_page, into_page, pg_count(into), 4);
  // Then the link back; the orphan is released only once nothing names it.
  if (next != 0 && !write_prevlink(x.f, next, into_page)) {
    x.st->failed = 1;  // walks back pass the orphan; it stays allocated
    return 0;
  }
  if (!ind_freepage(x.f, from_page)) x.st->failed = 1;  // only leaks the page
  return underfull(x.P) ? 1 : 0;
}

}  // namespace

int bt_rebalance(db_indexfile *f, uint8_t *parent, int32_t child, keysearch *ks,
                 bt_delstate *st) {
  const uint16_t type = ks->type & 0x7FFF;
  st->pending = 0;
  const int32_t idx = ks->pos;
  const int32_t count = pg_count(parent);
  if (count < 1) return 0;  // a single child has no neighbour under this parent
  uint8_t C[IND_PAGESIZE], S[IND_PAGESIZE];
  if (!bt_readpage(f, child, C, type)) {
    st->failed = 1;
    return 0;
  }
  const bool right = idx < count;
  const int32_t sep_index = right ? idx + 1 : idx;
  const uint8_t *sep = pg_entry(parent, type, sep_index);
  const int32_t other = right ? en_child(sep) : en_child(pg_entry(parent, type, idx - 1));
  if (!bt_readpage(f, other, S, type)) {
    st->failed = 1;
    return 0;
  }
  // Pages the parent names side by side need not be neighbours on their
  // level: a split cut off before its separator reached the parent leaves
  // a page between them. Joining them would drop that page from the level.
  const bool neighbours = right ? pg_nextpage(C) == other : pg_nextpage(S) == child;
  if (!neighbours) return 0;
  rebalance_ctx x{f, type, parent, ks, st, child, C, other, S};
  int32_t t = (spill(S, type) + 1) / 2;
  // In a file other programs read, a leaf never borrows: a borrow cut off
  // between its two page writes leaves the entries it moves on both pages.
  // An underfull leaf keeps what it has until it has nothing, and then
  // merges, which always fits and which every prefix of its writes leaves
  // whole.
  if (f->read_by_others && pg_isleaf(C) && t > 0) {
    if (pg_count(C) > 0) return 0;
    t = 0;
  }
  uint8_t down[IND_ENTRYMAX];
  pg_copyentry(down, sep, type);
  // A separator that copies the removed entry gives way to the replacement.
  if (right && en_addr(sep) == ks->dbadr && en_addr(st->R) != 0) pg_copyentry(down, st->R, type);
  const uint8_t *into = right ? C : S;
  const uint8_t *from = right ? S : C;
  if (t == 0 && !pg_isleaf(C) && pg_count(C) == 0 && pg_count(S) >= 2 &&
      !merge_fits(type, into, from, down))
    t = 1;
  if (t > 0) return right ? borrow_right(x, t) : borrow_left(x, t);
  if (right) return merge(x, child, C, other, S, down, sep_index);
  return merge(x, other, S, child, C, down, sep_index);
}
