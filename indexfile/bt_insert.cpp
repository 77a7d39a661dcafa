// indexfile/bt_insert.cpp - adding a key: the descent in insert mode, the
// page split with its three split-point rules, separators, level links and
// new roots. Layer: indexfile. Page layout: indexfile/ind_file.cpp.
//
// The new entry goes into its leaf right after the entries that sort before
// it. A page without room is split at index k:
//  - not TEXT/FILE, leftmost page of its level, entry in front: k = 2
//    (descending runs leave the new entry and the old first one alone);
//  - not TEXT/FILE, rightmost page, entry at the end: k = count - 2
//    (ascending runs fill the left page);
//  - otherwise the first entry starting at or after the middle of the entry
//    bytes; the new entry goes right when it lies at or behind the cut.
// The separator handed up is a copy of the left half's last entry (removed
// from the left half of an inner page) whose child is the new right page.
//
// Writes are ordered so that a failure stops before the tree can lose
// entries: the new page and its neighbour's link are written before the
// split page, and cursors move only after the writes succeeded. Every
// prefix of these writes, as a killed program leaves it, keeps the level's
// forward links whole: before the split page is written the new page is
// an orphan that only the neighbour's link back names (walks back pass it
// by, bt_levelwalk.cpp); after it, the parent may lack the separator, and
// searches reach the new page along the level (bt_search.cpp).
#include <cstring>

#include "indexfile/ind_internal.h"

namespace {

// What a split changed besides the two images, to undo it when the caller
// cannot write the left half.
struct split_undo {
  int32_t right = 0;      // the new page
  int32_t neighbour = 0;  // the old right neighbour, 0 = none
  int32_t left = 0;       // the split page
};

void undo_split(db_indexfile *f, const split_undo &u) {
  // Best effort: the write or release that failed has left its code.
  if (u.neighbour != 0) {
    uint8_t link[4];
    le32_put(link, static_cast<uint32_t>(u.left));
    (void)ind_putpage(f, u.neighbour, link, 4, 4);
  }
  (void)ind_freepage(f, u.right);
}

int split_page(db_indexfile *f, int32_t a, uint8_t *P, uint8_t *entry, keysearch *ks,
               split_undo *undo) {
  const uint16_t type = ks->type & 0x7FFF;
  const int32_t c = pg_count(P);
  const int32_t n = ks->pos;
  const int32_t r = ind_allocpage(f);
  if (r < 0) return 0;

  uint8_t N[IND_PAGESIZE];
  bt_initpage(N, type, 0);
  const int32_t lead_end = bt_emptyused(type);

  int32_t k;
  if (!bt_texttype(type) && pg_prevpage(P) == 0 && n == 0) {
    k = 2;
  } else if (!bt_texttype(type) && pg_nextpage(P) == 0 && n == c) {
    k = c - 2;
  } else {
    int32_t h = (pg_used(P) - IND_PAGEHEAD) / 2;
    int32_t off = 0;
    k = 0;
    while (off < h) {
      off += bt_entrysize(type, P + IND_PAGEHEAD + off);
      ++k;
    }
  }
  const int32_t m = n >= k ? k + 1 : k;
  const int32_t off_m = pg_offset(P, type, m);
  const int32_t off_n = pg_offset(P, type, n);
  const int32_t end_n = off_n + bt_entrysize(type, P + off_n);
  const int32_t moved = pg_used(P) - off_m;

  std::memcpy(N + lead_end, P + off_m, static_cast<size_t>(moved));
  pg_setcount(N, static_cast<int16_t>(c - m + 1));
  pg_setused(N, static_cast<uint16_t>(lead_end + moved));
  pg_setcount(P, static_cast<int16_t>(m - 1));
  pg_setused(P, static_cast<uint16_t>(off_m));
  std::memset(P + off_m, 0, static_cast<size_t>(IND_PAGESIZE - off_m));
  if (n >= k) pg_insert(N, entry, type, lead_end + (end_n - off_m));
  else pg_insert(P, entry, type, end_n);

  uint8_t sep[IND_ENTRYMAX];
  uint8_t *last = pg_entry(P, type, pg_count(P));
  pg_copyentry(sep, last, type);
  if (!pg_isleaf(P)) pg_remove(P, type, static_cast<int32_t>(last - P));
  pg_setleadchild(N, en_child(sep));
  en_setchild(sep, r);

  pg_setnext(N, pg_nextpage(P));
  pg_setprev(N, a);
  pg_setnext(P, r);
  undo->right = r;
  undo->neighbour = 0;
  undo->left = a;
  if (!bt_writepage(f, r, N)) {
    (void)ind_freepage(f, r);
    return 0;
  }
  if (pg_nextpage(N) != 0) {
    uint8_t link[4];
    le32_put(link, static_cast<uint32_t>(r));
    if (!ind_putpage(f, pg_nextpage(N), link, 4, 4)) {
      (void)ind_freepage(f, r);
      return 0;
    }
    undo->neighbour = pg_nextpage(N);
  }
  pg_copyentry(entry, sep, type);
  return 1;
}

// bt_insertat with failures told apart: -1 failed, 0 done, 1 ENTRY is for
// the caller's level. *IN_LEAF becomes true once the leaf holding the new
// entry is written: from then on the key is in the tree, whatever fails at
// the levels above.
int insert_below(db_indexfile *f, int32_t a, uint8_t *entry, uint16_t type, const void *key,
                 int32_t dbadr, int depth, bool *in_leaf) {
  if (a == 0) {
    en_setchild(entry, 0);
    en_setaddr(entry, dbadr);
    std::memcpy(entry + IND_ENTRYHEAD, key, static_cast<size_t>(bt_keysize(type, key)));
    return 1;
  }
  if (depth > 64) {
    err_set(DB_EPAGEREAD);  // deeper than any tree: the file links in a circle
    return -1;
  }
  uint8_t image[IND_PAGESIZE];
  if (!bt_readpage(f, a, image, type)) return -1;
  keysearch ks = bt_keysearch(f, type, key, dbadr, BT_INSERT, a);
  if (bt_pagesearch_x(image, &ks) < 0) return -1;
  a = ks.page;  // a leaf search may detour to the right
  const int32_t n = ks.pos;
  const int32_t child = pg_isleaf(image) ? 0 : en_child(image + ks.offset);
  int r = insert_below(f, child, entry, type, key, dbadr, depth + 1, in_leaf);
  if (r <= 0) return r;
  const bool leaf = child == 0;
  if (pg_fits(image, entry, type)) {
    pg_insert(image, entry, type, ks.offset + bt_entrysize(type, image + ks.offset));
    if (!bt_writepage(f, a, image)) return -1;
    if (leaf) {
      *in_leaf = true;
      bt_adjustcursors(f, image, a, 0, n + 1, 1);
    }
    return 0;
  }
  split_undo undo;
  if (!split_page(f, a, image, entry, &ks, &undo)) return -1;
  if (!bt_writepage(f, a, image)) {
    undo_split(f, undo);
    return -1;
  }
  if (leaf) {
    *in_leaf = true;
    bt_adjustcursors(f, image, a, 0, n + 1, 1);
    bt_adjustcursors(f, image, a, undo.right, pg_count(image), 2);
  }
  return 1;
}

}  // namespace

int bt_split(db_indexfile *f, int32_t page, uint8_t *image, uint8_t *entry, keysearch *ks) {
  split_undo undo;
  return split_page(f, page, image, entry, ks, &undo);
}

int bt_insertat(db_indexfile *f, int32_t page, uint8_t *entry, uint16_t type, const void *key,
                int32_t dbadr) {
  bool in_leaf = false;
  return insert_below(f, page, entry, static_cast<uint16_t>(type & 0x7FFF), key, dbadr, 0,
                      &in_leaf) > 0;
}

int bt_newroot(db_indexfile *f, bt_tree *tree, const uint8_t *entry) {
  const uint16_t type = tree->Type & 0x7FFF;
  const int32_t r = ind_allocpage(f);
  if (r < 0) return 0;
  uint8_t image[IND_PAGESIZE];
  bt_initpage(image, type, tree->Root);
  pg_insert(image, entry, type, bt_emptyused(type));
  if (!bt_writepage(f, r, image)) {
    (void)ind_freepage(f, r);  // the root stays the old one
    return 0;
  }
  tree->Root = r;
  return 1;
}

int bt_insert(db_indexfile *f, const void *key, int32_t dbadr, bt_tree *tree) {
  const uint16_t type = tree->Type & 0x7FFF;
  if (bt_keysize(type, key) > IND_MAXKEY) {
    err_set(DB_EKEYBUILD);
    return 0;
  }
  uint8_t entry[IND_ENTRYMAX];
  bool in_leaf = false;
  const int r = insert_below(f, tree->Root, entry, type, key, dbadr, 0, &in_leaf);
  int ok = r >= 0;
  if (r == 1) ok = bt_newroot(f, tree, entry);
  // NumKeys counts the keys in the tree, as delete does: a key whose leaf
  // was written counts even when a level above failed.
  if (ok || in_leaf) ++tree->NumKeys;
  return ok;
}
