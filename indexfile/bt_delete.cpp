// indexfile/bt_delete.cpp - removing one entry, given by key and record
// address, and deleting whole trees. Layer: indexfile. Page layout:
// indexfile/ind_file.cpp; refilling underfull pages: bt_rebalance.cpp.
//
// The entry leaves its leaf; a page that falls below 250 entry bytes is
// refilled by its parent (bt_rebalance); a separator that was a copy of the
// removed entry is replaced by the leaf's new last entry (the replacement
// R), and an entry that must go back into a page (the pending entry E)
// travels up until a page has room for it; a root left without entries is
// dropped. Separators that stay copies of removed entries still separate
// their subtrees correctly, so a replacement that cannot be made is left
// out rather than risked.
#include <cstring>

#include "indexfile/ind_internal.h"

namespace {

bool underfull(const uint8_t *image) { return pg_used(image) - IND_PAGEHEAD < 250; }

int delete_below(db_indexfile *f, int32_t a, uint16_t type, const void *key, int32_t dbadr,
                 bt_delstate *st, int depth) {
  st->pending = 0;
  st->moves = 0;
  if (a == 0) {
    err_set(DB_EKEYNOTFOUND);
    return 0;
  }
  if (depth > 64) {
    err_set(DB_EPAGEREAD);
    st->failed = 1;
    return 0;
  }
  uint8_t image[IND_PAGESIZE];
  if (!bt_readpage(f, a, image, type)) {
    st->failed = 1;
    return 0;
  }
  keysearch ks = bt_keysearch(f, type, key, dbadr, BT_FIRST, a);
  int found = bt_pagesearch_x(image, &ks);
  if (found < 0) {
    st->failed = 1;
    return 0;
  }
  a = ks.page;
  int32_t pos = ks.pos;
  uint8_t *e = image + ks.offset;

  if (found && en_child(e) == 0) {
    // The leaf that holds the entry.
    uint8_t before[IND_PAGESIZE];
    std::memcpy(before, image, IND_PAGESIZE);
    st->moves = ks.moves;
    pg_remove(image, type, ks.offset);
    pg_copyentry(st->R, pg_entry(image, type, pg_count(image)), type);
    if (!bt_writepage(f, a, image)) {
      st->failed = 1;
      return 0;
    }
    st->removed = 1;
    bt_adjustcursors(f, before, a, pg_nextpage(before), pos, 3);
    return underfull(image) ? 1 : 0;
  }

  if (pg_isleaf(image)) {
    err_set(DB_EKEYNOTFOUND);  // the position may be the first free byte: no child to follow
    return 0;
  }
  int u = delete_below(f, en_child(e), type, key, dbadr, st, depth + 1);
  if (st->failed || !st->removed) return 0;

  // Follow the leaf's moves to the right: the changed child lies that many
  // entries further on, possibly on this page's right neighbours.
  int32_t moves = 0;
  for (int32_t i = 0; i < st->moves; ++i) {
    ++pos;
    if (pos > pg_count(image)) {
      int32_t next = pg_nextpage(image);
      if (next == 0) {
        pos = pg_count(image);  // cannot be in a sound tree
        break;
      }
      if (!bt_readpage(f, next, image, type)) {
        st->failed = 1;
        return 0;
      }
      a = next;
      ++moves;
      pos = 0;
    }
  }
  st->moves = moves;
  ks.page = a;
  ks.pos = static_cast<int16_t>(pos);
  ks.offset = pg_offset(image, type, pos);

  int ok = 1;
  if (u == 1) {
    int32_t child = en_child(pg_entry(image, type, pos));
    u = bt_rebalance(f, image, child, &ks, st);
    pos = ks.pos;
    ok = bt_writepage(f, a, image);
    if (!ok) {
      st->failed = 1;
      return 0;
    }
  } else if (found && pos < pg_count(image)) {
    uint8_t *sep = pg_entry(image, type, pos + 1);
    // R with address 0 is the lead entry of an emptied leaf: no separator.
    if (en_addr(sep) == dbadr && en_addr(st->R) != 0) {
      en_setchild(st->R, en_child(sep));
      if (st->pending) {
        // In place, it may use the reserve of an inner text page (that is
        // what the reserve is for); only a page that a replacement grown
        // before has filled beyond it can lack the room: the old separator
        // then stays.
        int32_t grown = pg_used(image) - bt_entrysize(type, sep) + bt_entrysize(type, st->R);
        if (grown <= IND_PAGESIZE) {
          pg_replace(image, pos + 1, st->R, type);
          if (!bt_writepage(f, a, image)) {
            st->failed = 1;
            return 0;
          }
        }
      } else {
        pg_remove(image, type, static_cast<int32_t>(sep - image));
        std::memcpy(st->E, st->R, sizeof st->E);
        st->pending = 1;
      }
    }
  }

  if (st->pending) {
    ks.pos = static_cast<int16_t>(pos);
    ks.offset = pg_offset(image, type, pos);
    if (pg_fits(image, st->E, type)) {
      st->pending = 0;
      pg_insert(image, st->E, type, ks.offset + bt_entrysize(type, image + ks.offset));
    } else if (!bt_split(f, a, image, st->E, &ks)) {
      st->failed = 1;
      return 0;
    }
    if (!bt_writepage(f, a, image)) {
      st->failed = 1;
      return 0;
    }
  }
  return u == 1 ? 1 : 0;
}

}  // namespace

int bt_deleteat(db_indexfile *f, int32_t page, uint16_t type, const void *key, int32_t dbadr,
                bt_delstate *st) {
  return delete_below(f, page, static_cast<uint16_t>(type & 0x7FFF), key, dbadr, st, 0);
}

namespace {

int delete_once(db_indexfile *f, const void *key, int32_t dbadr, bt_tree *tree, bool retry) {
  const uint16_t type = tree->Type & 0x7FFF;
  uint8_t work[IND_MAXKEY + 2] = {};
  bt_copykey(work, type, key);
  bt_delstate st{};
  int u = bt_deleteat(f, tree->Root, type, work, dbadr, &st);
  int ok = !st.failed && st.removed;
  if (st.removed) --tree->NumKeys;  // the key is gone, whatever failed later
  if (ok && u == 1) {
    uint8_t root[IND_PAGESIZE];
    if (!bt_readpage(f, tree->Root, root, type)) {
      ok = 0;
    } else if (pg_count(root) == 0) {
      int32_t old = tree->Root;
      tree->Root = pg_leadchild(root);
      // Kept until the new root is stored where other programs read it.
      if (!(f->read_by_others ? ind_retirepage(f, old) : ind_freepage(f, old))) ok = 0;
    }
  }
  if (ok && st.pending && !bt_newroot(f, tree, st.E)) ok = 0;
  if (ok || st.removed) return ok;

  // A text key may have been stored longer than the one given: try once
  // more with KEY* and the address.
  if (retry && bt_texttype(type) && err_get() == DB_EKEYNOTFOUND) {
    int32_t len = static_cast<int32_t>(std::strlen(reinterpret_cast<char *>(work)));
    if (len < 81) {
      work[len] = '*';
      work[len + 1] = 0;
      db_cursor own{};
      uint8_t stored[IND_MAXKEY + 2] = {};
      if (bt_search(f, 1, &own, work, dbadr, tree, 1) && bt_cursoraddr(&own, stored) != 0) {
        err_clear();
        return delete_once(f, stored, dbadr, tree, false);
      }
    }
  }
  return 0;
}

}  // namespace

int bt_delete(db_indexfile *f, const void *key, int32_t dbadr, bt_tree *tree) {
  return delete_once(f, key, dbadr, tree, true);
}

namespace {

int deltree_level(db_indexfile *f, int32_t root, int depth) {
  if (root == 0) return 1;
  if (depth > 64) {
    err_set(DB_EPAGEREAD);
    return 0;
  }
  uint8_t image[IND_PAGESIZE];
  // Pages are read raw here: the tree's key type is not known, and only the
  // page header and the lead child are used.
  if (!ind_getpage(f, root, image, 0, IND_PAGESIZE)) return 0;
  if (!deltree_level(f, pg_leadchild(image), depth + 1)) return 0;
  int32_t page = root;
  bt_walkguard guard(f);  // level links in a circle end the walk with 25
  for (;;) {
    int32_t next = pg_nextpage(image);
    (void)ind_freepage(f, page);  // a failed release only leaks the page
    if (next == 0) return 1;
    page = next;
    if (!guard.enter() || !ind_getpage(f, page, image, 0, IND_PAGESIZE)) return 0;
  }
}

}  // namespace

int bt_deltree(db_indexfile *f, int32_t root) { return deltree_level(f, root, 0); }
