// indexfile/bt_check.cpp - the checker of an index file's trees and page
// accounting, for tests and tools. Layer: indexfile. Page layout:
// indexfile/ind_file.cpp.
//
// Invariants of one tree (numbered for reviews):
//  (1) Every page reachable from the root is reached exactly once, lies in
//      1..free_page-1 and can be walked: its entries end at used_bytes.
//  (2) The lead entry has address 0 and the all-zero key of the type.
//  (3) Entries of a page are in strictly ascending entry order (key, then
//      address).
//  (4) The subtree of inner entry i holds only entries that sort after
//      entry i and not after entry i + 1 (the parent's bounds for the first
//      and last child); separators lie within their page's bounds too.
//  (5) All leaves are at the same depth; a page is a leaf exactly when its
//      lead child is 0.
//  (6) Each level is linked left to right through next_page and back
//      through prev_page, with 0 at both ends; the root has no neighbours.
//  (7) The leaves hold NumKeys entries; a root without entries does not
//      exist (an empty tree has Root 0).
//  (8) Every page but the root has entries: an inner page with only its
//      lead child, or an empty leaf, is never left behind by a delete (walks
//      pass over them in files written otherwise, but they hide keys from
//      the searches that trust their separators).
// Invariants of the file:
//  (9) Every page below free_page is page 0, a page of exactly one tree,
//      the retired root, or on the free chain, exactly once; used_pages =
//      1 + the tree pages + the retired root; num_pages >= free_page.
//  (10) The cache holds each page at most once; its page map holds exactly
//      the pages of the non-empty slots, each naming its slot; its use list
//      holds every slot once, empty slots first, then stamps never
//      decreasing; a clean slot of a page below free_page holds exactly what
//      the file holds.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "indexfile/ind_internal.h"

namespace {

enum : uint8_t { UNSEEN = 0, HEADER = 1, TREE = 2, CHAIN = 3, RETIRED = 4 };

struct bound {
  const uint8_t *key = nullptr;  // null: open
  int32_t addr = 0;
};

struct checker {
  db_indexfile *f;
  char *why;
  int32_t whysize;
  std::vector<uint8_t> owner;
  std::vector<std::vector<int32_t>> levels;
  std::vector<int32_t> nexts, prevs;  // by page
  int32_t leaf_depth = -1;
  int64_t keys = 0;
  int32_t tree_pages = 0;

  int fail(const char *format, ...) {
    if (why != nullptr && whysize > 0) {
      va_list args;
      va_start(args, format);
      std::vsnprintf(why, static_cast<size_t>(whysize), format, args);
      va_end(args);
    }
    return 0;
  }

  int walk(uint16_t type, int32_t page, int depth, bound lo, bound hi) {
    if (depth > 64) return fail("tree deeper than 64 levels at page %d", page);
    if (page < 1 || page >= f->header.free_page) return fail("page %d out of range", page);
    if (owner[page] != UNSEEN) return fail("page %d reached twice", page);
    owner[page] = TREE;
    ++tree_pages;
    uint8_t image[IND_PAGESIZE];
    if (!bt_readpage(f, page, image, type)) return fail("page %d cannot be read or walked", page);
    nexts[page] = pg_nextpage(image);
    prevs[page] = pg_prevpage(image);
    if (depth == 0 && (nexts[page] != 0 || prevs[page] != 0))
      return fail("root %d has neighbours", page);
    if (static_cast<int32_t>(levels.size()) <= depth) levels.resize(depth + 1);
    levels[depth].push_back(page);

    uint8_t *lead = pg_entry(image, type, 0);
    static const uint8_t zeros[IND_MAXKEY] = {};
    if (en_addr(lead) != 0 || bt_entrysize(type, lead) != IND_ENTRYHEAD + bt_zerokeysize(type) ||
        std::memcmp(en_key(lead), zeros, static_cast<size_t>(bt_zerokeysize(type))) != 0)
      return fail("page %d: lead entry is not empty", page);

    const int32_t count = pg_count(image);
    const bool leaf = pg_isleaf(image);
    if (depth == 0 && count == 0) return fail("root %d has no entries", page);
    if (count == 0)
      return fail(leaf ? "leaf %d has no entries" : "inner page %d has no entries", page);
    bound prev = lo;
    for (int32_t i = 1; i <= count; ++i) {
      const uint8_t *e = pg_entry(image, type, i);
      if (prev.key != nullptr && bt_compareentry(type, en_key(e), en_addr(e), prev.key,
                                                 prev.addr) <= 0)
        return fail("page %d: entry %d does not sort after its predecessor or lower bound",
                    page, i);
      if (hi.key != nullptr && bt_compareentry(type, en_key(e), en_addr(e), hi.key, hi.addr) > 0)
        return fail("page %d: entry %d sorts after the upper bound", page, i);
      if (leaf && en_child(e) != 0) return fail("leaf %d: entry %d has a child", page, i);
      if (!leaf && en_child(e) == 0) return fail("inner page %d: entry %d has no child", page, i);
      prev.key = en_key(e);
      prev.addr = en_addr(e);
    }
    if (leaf) {
      if (leaf_depth < 0) leaf_depth = depth;
      if (leaf_depth != depth) return fail("leaf %d at depth %d, others at %d", page, depth, leaf_depth);
      keys += count;
      return 1;
    }
    for (int32_t i = 0; i <= count; ++i) {
      const uint8_t *e = pg_entry(image, type, i);
      bound child_lo = lo, child_hi = hi;
      if (i > 0) child_lo = bound{en_key(e), en_addr(e)};
      if (i < count) {
        const uint8_t *n = pg_entry(image, type, i + 1);
        child_hi = bound{en_key(n), en_addr(n)};
      }
      if (!walk(type, en_child(e), depth + 1, child_lo, child_hi)) return 0;
    }
    return 1;
  }

  int tree(const bt_tree &t) {
    const uint16_t type = t.Type & 0x7FFF;
    if (t.Root == 0) {
      if (t.NumKeys != 0) return fail("empty tree with NumKeys %d", t.NumKeys);
      return 1;
    }
    levels.clear();
    leaf_depth = -1;
    keys = 0;
    if (!walk(type, t.Root, 0, bound{}, bound{})) return 0;
    if (keys != t.NumKeys)
      return fail("tree at %d: %lld keys in the leaves, NumKeys %d", t.Root,
                  static_cast<long long>(keys), t.NumKeys);
    for (size_t d = 0; d < levels.size(); ++d) {
      const std::vector<int32_t> &level = levels[d];
      for (size_t i = 0; i < level.size(); ++i) {
        int32_t want_prev = i == 0 ? 0 : level[i - 1];
        int32_t want_next = i + 1 == level.size() ? 0 : level[i + 1];
        if (prevs[level[i]] != want_prev || nexts[level[i]] != want_next)
          return fail("level %zu: page %d links %d/%d, expected %d/%d", d, level[i],
                      prevs[level[i]], nexts[level[i]], want_prev, want_next);
      }
    }
    return 1;
  }
};

}  // namespace

namespace {

int check_cache(checker &ck) {
  db_indexfile *f = ck.f;
  const int32_t n = f->num_vpages;
  if (n == 0) return 1;
  // The use list: every slot once, links agreeing both ways.
  std::vector<uint8_t> listed(static_cast<size_t>(n), 0);
  int32_t prev = -1, count = 0;
  bool seen_full = false;
  uint32_t last_stamp = 0;
  for (int32_t i = f->lru_oldest; i != -1; i = f->slots[i].newer) {
    if (i < 0 || i >= n || listed[static_cast<size_t>(i)])
      return ck.fail("cache: use list broken at slot %d", i);
    listed[static_cast<size_t>(i)] = 1;
    const ind_slot &s = f->slots[i];
    if (s.older != prev) return ck.fail("cache: slot %d links back to %d, not %d", i, s.older, prev);
    if (s.page == -1 && seen_full) return ck.fail("cache: empty slot %d after a used one", i);
    if (s.page != -1) {
      if (seen_full && s.stamp < last_stamp) return ck.fail("cache: slot %d used before its elder", i);
      seen_full = true;
      last_stamp = s.stamp;
    }
    prev = i;
    ++count;
  }
  if (count != n || f->lru_newest != prev) return ck.fail("cache: use list holds %d of %d slots", count, n);
  // The page map: exactly the held pages, each reached from its home.
  int32_t mapped = 0;
  for (uint32_t at = 0; at <= f->map_mask; ++at) {
    int32_t i = f->page_map[at];
    if (i == -1) continue;
    if (i < 0 || i >= n || f->slots[i].page == -1) return ck.fail("cache: map entry %u names slot %d", at, i);
    ++mapped;
  }
  int32_t held = 0;
  for (int32_t i = 0; i < n; ++i) {
    const ind_slot &s = f->slots[i];
    if (s.page == -1) {
      if (s.dirty) return ck.fail("cache: empty slot %d is dirty", i);
      continue;
    }
    ++held;
    // Probing from the page's home must reach this slot before an empty entry.
    uint32_t at = (static_cast<uint32_t>(s.page) * 2654435769u) & f->map_mask;
    uint32_t steps = 0;
    while (f->page_map[at] != i) {
      if (f->page_map[at] == -1 || ++steps > f->map_mask)
        return ck.fail("cache: page %d of slot %d not found in the map", s.page, i);
      if (f->slots[f->page_map[at]].page == s.page)
        return ck.fail("cache: page %d held by slots %d and %d", s.page, f->page_map[at], i);
      at = (at + 1) & f->map_mask;
    }
    if (s.page < 0 || s.dirty || s.page >= f->header.free_page) continue;
    uint8_t disk[IND_PAGESIZE];
    if (!ind_rawread(f, s.page, 0, IND_PAGESIZE, disk)) return ck.fail("cache: page %d unreadable", s.page);
    if (std::memcmp(disk, s.buffer, IND_PAGESIZE) != 0)
      return ck.fail("cache: clean slot %d differs from page %d in the file", i, s.page);
  }
  if (mapped != held) return ck.fail("cache: the map names %d slots, %d hold pages", mapped, held);
  return 1;
}

}  // namespace

int ind_checkcache(db_indexfile *f, char *why, int32_t whysize) {
  checker ck{f, why, whysize, {}, {}, {}, {}};
  if (why != nullptr && whysize > 0) why[0] = 0;
  return check_cache(ck);
}

int bt_check(db_indexfile *f, const bt_tree *trees, int32_t ntrees, char *why, int32_t whysize) {
  checker ck{f, why, whysize, {}, {}, {}, {}};
  if (why != nullptr && whysize > 0) why[0] = 0;
  if (!check_cache(ck)) return 0;
  const ind_header &h = f->header;
  if (h.free_page < 1 || h.num_pages < h.free_page)
    return ck.fail("header: free_page %d, num_pages %d", h.free_page, h.num_pages);
  // The tables below are as long as free_page: take it only when the file
  // (with the pages the cache keeps) can hold that many pages.
  if (ind_pagelimit(f) < h.free_page)
    return ck.fail("header: free_page %d, but the file and cache hold %d pages", h.free_page,
                   ind_pagelimit(f));
  ck.owner.assign(static_cast<size_t>(h.free_page), UNSEEN);
  ck.nexts.assign(static_cast<size_t>(h.free_page), 0);
  ck.prevs.assign(static_cast<size_t>(h.free_page), 0);
  ck.owner[0] = HEADER;
  for (int32_t i = 0; i < ntrees; ++i)
    if (!ck.tree(trees[i])) return 0;
  int32_t retired = 0;
  if (f->retired != 0) {
    if (f->retired < 1 || f->retired >= h.free_page || ck.owner[f->retired] != UNSEEN)
      return ck.fail("retired root %d out of range or in a tree", f->retired);
    ck.owner[f->retired] = RETIRED;
    retired = 1;
  }
  int32_t chain = 0;
  for (int32_t p = h.free_chain; p != 0;) {
    if (p < 1 || p >= h.free_page) return ck.fail("free chain: page %d out of range", p);
    if (ck.owner[p] != UNSEEN)
      return ck.fail("free chain: page %d is %s", p,
                     ck.owner[p] == CHAIN ? "on it twice" : ck.owner[p] == RETIRED ? "retired" : "in a tree");
    ck.owner[p] = CHAIN;
    ++chain;
    uint8_t link[4];
    if (!ind_getpage(f, p, link, 0, 4)) return ck.fail("free chain: page %d unreadable", p);
    p = le32_geti(link);
  }
  if (1 + ck.tree_pages + retired + chain != h.free_page)
    return ck.fail("%d pages below free_page %d, but 1 + %d in trees + %d retired + %d on the chain",
                   h.free_page, h.free_page, ck.tree_pages, retired, chain);
  if (h.used_pages != 1 + ck.tree_pages + retired)
    return ck.fail("used_pages %d, but 1 + %d pages in trees + %d retired", h.used_pages,
                   ck.tree_pages, retired);
  return 1;
}
