// indexfile/bt_search.cpp - entry order, the page search with its three
// modes, the descent and the cursor search with wildcard patterns.
// Layer: indexfile. Page layout: indexfile/ind_file.cpp.
//
// Entries are ordered by key (db_compare of the key type, the search key
// always as the first operand) and equal keys by record address, ascending
// as signed numbers. A page search gives:
//  - in a leaf: BT_FIRST the first entry with the key (with an address: the
//    entry with that key and address, looked for over the following leaves),
//    else the first greater one or the page's last; BT_LAST the last entry
//    not above the key (moving into the left neighbour when needed), or
//    entry 1; BT_INSERT the entry after which (key, address) belongs;
//  - in an inner page: the entry whose subtree the descent must take.
// A leaf without entries (older files can hold them) gives no position of
// its own: searches go on to the nearest leaf with entries, to the right,
// else to the left.
#include <cstring>

#include "indexfile/ind_internal.h"

namespace {

// Descent depth beyond which a file must hold a cycle.
constexpr int MAX_DEPTH = 64;

inline int cmp_at(uint16_t type, const void *key, uint8_t *image, int32_t k) {
  return db_compare(type, key, en_key(pg_entry(image, type, k)));
}
inline int32_t addr_at(uint8_t *image, uint16_t type, int32_t k) {
  return en_addr(pg_entry(image, type, k));
}

// Steps 1 and 2 on IMAGE: locate the search, then place it among equal
// keys. *POS is the position, *C the comparison there; *POS is count + 1
// when every entry lies before the search.
void locate(uint8_t *image, const keysearch *ks, int32_t *pos_out, int *c_out) {
  const uint16_t type = ks->type & 0x7FFF;
  const void *key = ks->key;
  const int32_t dbadr = ks->dbadr;
  const int16_t mode = ks->mode;
  const int32_t n = pg_count(image);
  int32_t pos = 1;
  int c = 1;
  if (n <= 0) {
    pos = 1;  // no entry: the key is above everything here
    c = 1;
  } else if (bt_varsize(type)) {
    uint8_t *e = pg_entry(image, type, 1);
    while (pos <= n) {
      c = db_compare(type, key, en_key(e));
      if (c <= 0) break;
      e = pg_next(e, type);
      ++pos;
    }
    if (c == 0 && mode != BT_FIRST) {
      while (pos <= n && cmp_at(type, key, image, pos) == 0 &&
             (dbadr == 0 || addr_at(image, type, pos) < dbadr))
        ++pos;
    }
  } else {
    int32_t lo = 0, hi = n + 1, mid = 0;
    do {
      mid = (lo + hi) / 2;
      c = cmp_at(type, key, image, mid);
      if (c < 0) hi = mid;
      else lo = mid;
    } while (!(lo + 1 >= hi || c == 0));
    pos = c == 0 ? mid : lo + 1;
    if (c == 0) {
      if (mode == BT_FIRST) {
        while (pos > 1 && cmp_at(type, key, image, pos - 1) == 0) --pos;
      } else if (mode == BT_INSERT && addr_at(image, type, pos) > dbadr) {
        // Back to the last entry below (key, address). An inner entry equal
        // to it is a separator that outlived its entry: the entry belongs
        // to the subtree left of it, as the forward walk below decides.
        while (pos >= 1 && cmp_at(type, key, image, pos) == 0 &&
               addr_at(image, type, pos) >= dbadr)
          --pos;
        ++pos;
      } else {
        while (pos <= n && cmp_at(type, key, image, pos) == 0 &&
               (dbadr == 0 || addr_at(image, type, pos) < dbadr))
          ++pos;
      }
    }
  }
  *pos_out = pos;
  *c_out = c;
}

// Whether the search lies beyond ENTRY, the first entry of the next leaf
// with entries: its place is then on that leaf or further right. In a
// sound tree the descent never ends left of such a leaf; it does when a
// split was cut off before its separator reached the parent.
bool beyond(const keysearch *ks, const uint8_t *entry) {
  const int c = db_compare(ks->type & 0x7FFF, ks->key, en_key(entry));
  if (ks->mode == BT_FIRST) return c > 0;  // an equal key: the look-ahead below
  if (ks->mode == BT_LAST) return c >= 0;
  return c > 0 || (c == 0 && ks->dbadr > en_addr(entry));
}

}  // namespace

int bt_pagesearch_x(uint8_t *image, keysearch *ks) {
  const uint16_t type = ks->type & 0x7FFF;
  const void *key = ks->key;
  const int32_t dbadr = ks->dbadr;
  const int16_t mode = ks->mode;
  const bool leaf = pg_isleaf(image);
  int32_t n = pg_count(image);
  int32_t pos = 1;
  int c = 1;
  ks->moves = 0;
  locate(image, ks, &pos, &c);

  bt_walkguard guard(ks->file);
  // The detour: a leaf whose right part lost its separator (the program
  // splitting it died) hands the search on along the level.
  while (leaf && pos == n + 1) {
    uint8_t ahead[IND_PAGESIZE];
    std::memcpy(ahead, image, IND_PAGESIZE);
    int32_t page = ks->page;
    int r = bt_filledneighbour(ks->file, type, ahead, &page, true, &guard, nullptr);
    if (r < 0) return -1;
    if (r == 0 || !beyond(ks, pg_entry(ahead, type, 1))) break;
    std::memcpy(image, ahead, IND_PAGESIZE);
    ks->page = page;
    n = pg_count(image);
    locate(image, ks, &pos, &c);
  }
  if (leaf && mode == BT_FIRST && c != 0 && pos == n + 1) {
    // Every key here is smaller. A separator that outlived its entry (a
    // copy of a removed entry with the key K) can lead the descent one leaf
    // short of the first K: when the next leaf with entries starts with K,
    // go on there. A leaf without entries goes on there in any case: its
    // first entry is the first greater key. (At the end of the level the
    // cursor finds the last entry before it when it is read.)
    uint8_t ahead[IND_PAGESIZE];
    std::memcpy(ahead, image, IND_PAGESIZE);
    int32_t page = ks->page;
    int32_t steps = 0;
    int r = bt_filledneighbour(ks->file, type, ahead, &page, true, &guard, &steps);
    if (r < 0) return -1;
    if (r == 1 && (n == 0 || cmp_at(type, key, ahead, 1) == 0)) {
      std::memcpy(image, ahead, IND_PAGESIZE);
      ks->page = page;
      ks->moves += steps;
      n = pg_count(image);
      pos = 1;
      c = cmp_at(type, key, image, 1);
    }
  }
  if (leaf && mode != BT_INSERT && dbadr != 0 && c == 0) {
    // 3: the address scan, over the following leaves when needed.
    for (;;) {
      if (pos > n) {
        int32_t next = pg_nextpage(image);
        if (next == 0) {
          c = 1;
          pos = n + 1;
          break;
        }
        uint8_t neighbour[IND_PAGESIZE];
        if (!guard.enter() || !bt_readpage(ks->file, next, neighbour, type)) return -1;
        std::memcpy(image, neighbour, IND_PAGESIZE);
        ks->page = next;
        ++ks->moves;
        n = pg_count(image);
        pos = 1;
        continue;
      }
      c = cmp_at(type, key, image, pos);
      if (c != 0 || addr_at(image, type, pos) == dbadr) break;
      ++pos;
    }
  } else {
    // 4: step back.
    if (!leaf || mode == BT_LAST || mode == BT_INSERT ||
        (mode == BT_FIRST && c != 0 && pos == n + 1))
      --pos;
    // 5: the last entry not above the key may be on a left neighbour; with
    // none, the first entry, which a leaf without entries leaves to the
    // right.
    if (leaf && mode == BT_LAST && pos == 0) {
      int r = bt_filledneighbour(ks->file, type, image, &ks->page, false, &guard, nullptr);
      if (r < 0) return -1;
      if (r == 1) {
        pos = pg_count(image);
        c = cmp_at(type, key, image, pos);
      } else {
        if (n == 0) {
          r = bt_filledneighbour(ks->file, type, image, &ks->page, true, &guard, nullptr);
          if (r < 0) return -1;
          if (r == 1) c = cmp_at(type, key, image, 1);
        }
        pos = 1;
      }
    }
  }
  // 6.
  ks->pos = static_cast<int16_t>(pos);
  ks->offset = pg_offset(image, type, pos);
  return c == 0 ? 1 : 0;
}

int bt_pagesearch(uint8_t *image, keysearch *ks) { return bt_pagesearch_x(image, ks) == 1; }

int bt_descend(int32_t root, keysearch *ks) {
  const uint16_t type = ks->type & 0x7FFF;
  ks->page = root;
  ks->pos = 0;
  ks->offset = 0;
  if (root == 0) return 0;
  uint8_t image[IND_PAGESIZE];
  for (int depth = 0; depth < MAX_DEPTH; ++depth) {
    if (!bt_readpage(ks->file, ks->page, image, type)) return -1;
    int r = bt_pagesearch_x(image, ks);
    if (r < 0) return -1;
    // In a leaf the position may be entry_count + 1, the first free byte.
    if (pg_isleaf(image)) return r;
    int32_t child = en_child(image + ks->offset);
    if (child == 0) return r;
    ks->page = child;
  }
  err_set(DB_EPAGEREAD);  // deeper than any tree: the file links in a circle
  return -1;
}

int bt_find(int32_t root, keysearch *ks) { return bt_descend(root, ks) > 0 ? 1 : 0; }

void bt_preparepattern(bt_pattern *pp, uint16_t type, const void *key, int16_t dir) {
  std::memset(pp, 0, sizeof *pp);
  bt_copykey(pp->pattern, type, key);
  auto *p = reinterpret_cast<char *>(pp->pattern);
  int32_t len = static_cast<int32_t>(std::strlen(p));
  int32_t last = len - 1;
  while (last >= 0 && p[last] == ' ') --last;
  if (last > 0 && p[last] == '*') p[last + 1] = 0;
  std::memcpy(pp->work, pp->pattern, sizeof pp->work);
  const char *wild = std::strpbrk(p, "*?#");
  pp->wild = wild != nullptr;
  if (!pp->wild) return;
  pp->prefix_len = static_cast<int32_t>(wild - p);
  std::memcpy(pp->prefix, p, static_cast<size_t>(pp->prefix_len));
  pp->work[pp->prefix_len] = 0;
  if (dir == -1) {
    pp->work[pp->prefix_len] = 0xFF;  // sorts after every key with the prefix
    pp->work[pp->prefix_len + 1] = 0;
  }
}

bool bt_hasprefix(const bt_pattern *pp, const uint8_t *key) {
  for (int32_t i = 0; i < pp->prefix_len; ++i)
    if (key[i] != pp->prefix[i]) return false;  // also stops at the key's end
  return true;
}

int bt_search(db_indexfile *f, int16_t dir, db_cursor *cursor, const void *key, int32_t dbadr,
              const bt_tree *tree, int16_t wildcard) {
  const uint16_t type = tree->Type & 0x7FFF;
  bt_pattern pp;
  if (bt_texttype(type) && wildcard) {
    bt_preparepattern(&pp, type, key, dir);
  } else {
    std::memset(&pp, 0, sizeof pp);
    bt_copykey(pp.work, type, key);
  }
  keysearch ks = bt_keysearch(f, type, pp.work, dbadr,
                              (dir != 1 && dbadr == 0) ? BT_LAST : BT_FIRST, 0);
  int r = bt_descend(tree->Root, &ks);
  cursor->owner = f;
  cursor->type = type;
  cursor->flags = static_cast<uint8_t>(cursor->flags & ~BT_CURSOR_MOVED);
  if (r < 0 || tree->Root == 0) {
    cursor->page = 0;
    cursor->pos = 0;
    return 0;
  }
  cursor->page = ks.page;
  cursor->pos = ks.pos;
  if (!pp.wild) return r;

  uint8_t entry_key[IND_MAXKEY + 2];
  bt_walkguard guard(f);
  for (int32_t page = cursor->page, pass = 0;; ++pass) {
    std::memset(entry_key, 0, sizeof entry_key);
    int32_t addr = bt_cursoraddr(cursor, entry_key);
    if (addr == 0) return r;
    if (db_compare(static_cast<uint16_t>(type | DB_PATTERN), pp.pattern, entry_key) == 0 &&
        (dbadr == 0 || addr == dbadr))
      return 1;
    if (!bt_hasprefix(&pp, entry_key)) {
      // A separator that outlived its entry can end the descent on the last
      // entry of the leaf before the first key with the prefix, below the
      // prefix: the entry after it decides.
      if (pass != 0 || dir != 1 || db_compare(type, pp.work, entry_key) <= 0) return 0;
      if (!bt_skip(cursor, 1)) return 0;
      continue;
    }
    if (dir == 0 || !bt_skip(cursor, dir)) return 0;
    if (cursor->page != page) {
      page = cursor->page;
      if (!guard.enter()) return 0;  // the leaves link in a circle
    }
    r = 0;
  }
}
