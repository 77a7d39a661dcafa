// indexfile/bt_cursor.cpp - cursors: the cursor table, placing, skipping,
// reading, address and pattern walks, end tests, and the maintenance that
// makes the table's cursors follow every change of a leaf. Layer:
// indexfile. Page layout: indexfile/ind_file.cpp.
//
// A cursor keeps only a leaf page and a position; moving to the next key is
// a read of that (usually cached) leaf. Reading a cursor pulls its position
// into 1..entry_count first. The moved-on flag says that the entry the
// cursor stood on was removed and the cursor already stands on its
// successor: the next forward step is then already made.
#include <cstring>

#include "indexfile/ind_internal.h"

db_cursor *bt_opencursor(db_indexfile *f) {
  for (int16_t i = 0; i < f->num_cursors; ++i) {
    db_cursor *c = &f->cursors[i];
    if (!(c->flags & BT_CURSOR_TAKEN)) {
      c->owner = f;
      c->flags |= BT_CURSOR_TAKEN;
      return c;
    }
  }
  return nullptr;
}

void bt_closecursor(db_cursor *cursor) {
  if (cursor != nullptr) std::memset(static_cast<void *>(cursor), 0, sizeof *cursor);
}

namespace {

// Where a cursor on a leaf without entries (older files can hold them)
// really stands: between the entries around that leaf. Moves IMAGE and
// *PAGE to the nearest leaf with entries, in direction FORWARD first and
// the other way when the level ends: 1 found forward, 2 found backward, 0
// no entries on the level (unchanged), -1 failed (25).
int settle(db_indexfile *f, uint16_t type, uint8_t *image, int32_t *page, bool forward,
           bt_walkguard *guard) {
  int r = bt_filledneighbour(f, type, image, page, forward, guard, nullptr);
  if (r != 0) return r < 0 ? -1 : (forward ? 1 : 2);
  r = bt_filledneighbour(f, type, image, page, !forward, guard, nullptr);
  if (r != 0) return r < 0 ? -1 : (forward ? 2 : 1);
  return 0;
}

// Reads the cursor's page into IMAGE and, when it has no entries, settles
// the cursor on the nearest entry: the first one after the page, else the
// last one before it. 1 when the cursor stands on an entry of IMAGE (or
// before or after one), 0 without entries or on a failed read.
int read_settled(db_cursor *cursor, uint8_t *image) {
  if (!bt_readpage(cursor->owner, cursor->page, image, cursor->type)) return 0;
  if (pg_count(image) > 0) return 1;
  bt_walkguard guard(cursor->owner);
  int32_t page = cursor->page;
  int r = settle(cursor->owner, cursor->type, image, &page, true, &guard);
  if (r <= 0) return 0;
  cursor->page = page;
  cursor->pos = static_cast<int16_t>(r == 1 ? 1 : pg_count(image));
  return 1;
}

}  // namespace

int bt_setcursor(db_indexfile *f, int16_t dir, const bt_tree *tree, db_cursor *cursor) {
  const uint16_t type = tree->Type & 0x7FFF;
  cursor->owner = f;
  cursor->type = type;
  cursor->flags = static_cast<uint8_t>(cursor->flags & ~BT_CURSOR_MOVED);
  cursor->page = 0;
  cursor->pos = 0;
  if (tree->Root == 0) return 0;
  uint8_t image[IND_PAGESIZE];
  int32_t page = tree->Root;
  for (int depth = 0; depth < 64; ++depth) {
    if (!bt_readpage(f, page, image, type)) return 0;
    int32_t n = pg_count(image);
    int32_t child = en_child(pg_entry(image, type, dir == 1 ? 0 : n));
    if (pg_isleaf(image)) {
      bt_walkguard guard(f);
      // The last leaf of the level: a split cut off before its separator
      // reached the parent leaves pages right of the last child.
      while (dir != 1 && pg_nextpage(image) != 0) {
        page = pg_nextpage(image);
        if (!guard.enter() || !bt_readpage(f, page, image, type)) return 0;
      }
      // An end leaf without entries: the end lies on the first leaf that has some.
      if (pg_count(image) == 0 &&
          bt_filledneighbour(f, type, image, &page, dir == 1, &guard, nullptr) < 0)
        return 0;
      cursor->page = page;
      cursor->pos = static_cast<int16_t>(dir == 1 ? 0 : pg_count(image) + 1);
      return 1;
    }
    page = child;
  }
  err_set(DB_EPAGEREAD);
  return 0;
}

int bt_skip(db_cursor *cursor, int32_t n) {
  if (cursor->page == 0) return 0;
  if (n == 0) return 1;
  db_indexfile *f = cursor->owner;
  const uint16_t type = cursor->type;
  uint8_t image[IND_PAGESIZE];
  int32_t page = cursor->page;
  int32_t pos = cursor->pos;
  bool moved = (cursor->flags & BT_CURSOR_MOVED) != 0;
  auto finish = [&](int result) {
    cursor->page = page;
    cursor->pos = static_cast<int16_t>(pos);
    cursor->flags = static_cast<uint8_t>(cursor->flags & ~BT_CURSOR_MOVED);
    return result;
  };
  if (!bt_readpage(f, page, image, type)) return 0;
  bt_walkguard guard(f);
  if (pg_count(image) == 0) {
    // A leaf without entries: stand before the entries after it (on the
    // first of them when the cursor had moved on) or after those before it.
    int r = settle(f, type, image, &page, n > 0, &guard);
    if (r <= 0) return 0;
    if (r == 1) {
      pos = moved ? 1 : 0;
    } else {
      pos = pg_count(image) + 1;
      moved = false;
    }
  }
  if (pos < 0) pos = pg_count(image);  // -1: the page's last entry
  // Crossing from the last entry of a page to the first of the next (or
  // from the first to the last of the previous) is one step; leaves without
  // entries are passed over.
  while (n != 0) {
    const int32_t count = pg_count(image);
    if (n > 0) {
      if (moved) --n;  // the cursor already stands on the successor
      moved = false;
      int32_t avail = count - pos + 1;
      if (avail < 0) avail = 0;
      int32_t step = avail < n ? avail : n;
      n -= step;
      pos += step;
      if (pos > count) {
        int r = bt_filledneighbour(f, type, image, &page, true, &guard, nullptr);
        if (r <= 0) {
          pos = count;
          return finish(0);
        }
        pos = 1;
      }
    } else {
      moved = false;
      if (pos > count + 1) pos = count + 1;
      int32_t step = -pos > n ? -pos : n;
      n -= step;
      pos += step;
      if (pos <= 0) {
        int r = bt_filledneighbour(f, type, image, &page, false, &guard, nullptr);
        if (r <= 0) {
          pos = 1;
          return finish(0);
        }
        pos = pg_count(image);
      }
    }
  }
  return finish(1);
}

int32_t bt_cursoraddr(db_cursor *cursor, void *key) {
  if (cursor->page == 0) return 0;
  uint8_t image[IND_PAGESIZE];
  const uint16_t type = cursor->type;
  if (!read_settled(cursor, image)) return 0;
  int32_t count = pg_count(image);
  if (cursor->pos > count) cursor->pos = static_cast<int16_t>(count);
  if (cursor->pos < 1) cursor->pos = 1;
  const uint8_t *e = pg_entry(image, type, cursor->pos);
  if (key != nullptr)
    std::memcpy(key, en_key(e), static_cast<size_t>(bt_keysize(type, en_key(e))));
  return en_addr(e);
}

int bt_nextmatch(db_cursor *cursor, int16_t dir, const void *key) {
  if (cursor->page == 0) return 0;
  const uint16_t type = cursor->type;
  bt_pattern pp;
  if (bt_texttype(type)) {
    bt_preparepattern(&pp, type, key, dir);
  } else {
    std::memset(&pp, 0, sizeof pp);
    bt_copykey(pp.pattern, type, key);
  }
  uint8_t entry_key[IND_MAXKEY + 2] = {};
  if (!bt_skip(cursor, dir) || bt_cursoraddr(cursor, entry_key) == 0) return 0;
  if (!pp.wild) return db_compare(type, pp.pattern, entry_key) == 0;
  bt_walkguard guard(cursor->owner);
  for (int32_t page = cursor->page;;) {
    if (db_compare(static_cast<uint16_t>(type | DB_PATTERN), pp.pattern, entry_key) == 0)
      return 1;
    if (!bt_hasprefix(&pp, entry_key) || dir == 0) return 0;
    std::memset(entry_key, 0, sizeof entry_key);
    if (!bt_skip(cursor, dir) || bt_cursoraddr(cursor, entry_key) == 0) return 0;
    if (cursor->page != page) {
      page = cursor->page;
      if (!guard.enter()) return 0;  // the leaves link in a circle
    }
  }
}

int32_t bt_seekaddr(db_cursor *cursor, int16_t dir, int32_t dbadr) {
  int32_t count_passed = 0;
  if (cursor->page == 0) return 0;
  db_indexfile *f = cursor->owner;
  const uint16_t type = cursor->type;
  uint8_t image[IND_PAGESIZE];
  if (!read_settled(cursor, image)) return 0;
  int32_t page = cursor->page;
  int32_t n = pg_count(image);
  int32_t pos = cursor->pos;
  if (pos > n) pos = n;
  if (pos < 1) pos = 1;
  // Every page entered counts against the file's pages, so that links in a
  // circle end the walk (with 25) instead of running it for ever.
  bt_walkguard guard(f);
  while (en_addr(pg_entry(image, type, pos)) != dbadr) {
    if (dir == 1) {
      ++count_passed;
      if (++pos > n) {
        if (bt_filledneighbour(f, type, image, &page, true, &guard, nullptr) <= 0) {
          pos = n;
          break;
        }
        n = pg_count(image);
        pos = 1;
      }
    } else {
      --count_passed;
      if (--pos < 1) {
        if (bt_filledneighbour(f, type, image, &page, false, &guard, nullptr) <= 0) {
          pos = 1;
          break;
        }
        n = pg_count(image);
        pos = n;
      }
    }
  }
  cursor->page = page;
  cursor->pos = static_cast<int16_t>(pos);
  if (count_passed != 0) cursor->flags = static_cast<uint8_t>(cursor->flags & ~BT_CURSOR_MOVED);
  return count_passed;
}

int bt_atend(db_cursor *cursor, int16_t which) {
  if (cursor->page == 0) return 1;
  uint8_t image[IND_PAGESIZE];
  if (!read_settled(cursor, image)) return 1;
  // The end of the tree is the end of its last leaf with entries.
  bt_walkguard guard(cursor->owner);
  int32_t page = cursor->page;
  if (which != 0) {
    if (cursor->pos > 1) return 0;
    return bt_filledneighbour(cursor->owner, cursor->type, image, &page, false, &guard,
                              nullptr) <= 0;
  }
  if (cursor->pos < pg_count(image)) return 0;
  return bt_filledneighbour(cursor->owner, cursor->type, image, &page, true, &guard, nullptr) <=
         0;
}

void bt_adjustcursors(db_indexfile *f, const uint8_t *image, int32_t page, int32_t other,
                      int32_t b, int kind) {
  for (int16_t i = 0; i < f->num_cursors; ++i) {
    db_cursor &c = f->cursors[i];
    if (c.owner == nullptr || c.page == 0) continue;
    int32_t pos = c.pos;
    if (c.page == page) {
      switch (kind) {
        case 1:  // an entry inserted at index b
          if (pos >= b) ++pos;
          break;
        case 2:  // split: entries after b went to OTHER
          if (pos > b) {
            c.page = other;
            pos -= b;
          }
          break;
        case 3: {  // entry b removed; OTHER is the right neighbour; IMAGE before the removal
          int32_t count = pg_count(image);
          if (pos > b) {
            --pos;
          } else if (pos == b) {
            c.flags |= BT_CURSOR_MOVED;
            if (b == count) {
              if (other != 0) {
                c.page = other;
                pos = 1;
              } else if (count == 1) {
                c.page = 0;
              }
            }
          }
          break;
        }
        case 4:  // merged into OTHER, which had b entries
          c.page = other;
          pos += b;
          break;
        case 5:  // the first b entries went to the end of OTHER (IMAGE: OTHER before)
          if (pos > b) {
            pos -= b;
          } else {
            c.page = other;
            pos += pg_count(image);
          }
          break;
        case 6: {  // the last b entries went to the front of OTHER (IMAGE: PAGE before)
          int32_t count = pg_count(image);
          if (pos > count - b) {
            c.page = other;
            pos += b - count;
          }
          break;
        }
        default:
          break;
      }
    } else if (kind == 6 && c.page == other) {
      pos += b;
    }
    c.pos = static_cast<int16_t>(pos);
  }
}
