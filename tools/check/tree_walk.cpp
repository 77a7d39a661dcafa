// tools/check/tree_walk.cpp - the page-by-page walk of an index file's
// trees. Unlike bt_check (indexfile/bt_check.cpp), which answers the first
// problem of the whole file, it reports one problem per tree and goes on
// with the next, and it gathers the figures and leaf entries the check and
// the statistics need.
#include "tools/check/tree_walk.h"

#include <cstring>

#include "platform/file_io.h"
#include "types/le_bytes.h"

namespace {

// Checks trees by recursive descent from the root, carrying down the key range that the parent's
// separators allow. One table of page owners is shared by all the trees and the free chain, so a
// page reached from two places shows up at the second. Sibling links and the key count are
// compared after a tree's descent has succeeded. The page totals come last, in finish, and need
// every tree to have been walked first. Both walk and finish put back the error code they found.
enum : uint8_t { UNSEEN = 0, HEADER = 1, TREE = 2, CHAIN = 3 };
constexpr int32_t kMaxDepth = 64;
constexpr int32_t kPad = IND_MAXKEY + 2;  // zeros after a page image end any text key

const uint8_t kZeros[IND_MAXKEY + 2] = {};

// Seeks to the end for the length; a partial last page is not counted. Callers must allow for -1,
// a failed seek.
int32_t file_pages(db_indexfile *f) {
  const int32_t length = file_seek(f->fd, 0, 2);
  return length < 0 ? -1 : length / IND_PAGESIZE;
}

// Equal keys are ordered by record address, so two entries tie only when both parts match: the
// same key at 1024 sorts before the one at 2048.
int compare_entries(uint16_t type, const uint8_t *ka, int32_t aa, const uint8_t *kb, int32_t ab) {
  const int16_t c = db_compare(type, ka, kb);
  if (c != 0) return c;
  return aa < ab ? -1 : (aa > ab ? 1 : 0);
}

}  // namespace

// State of one tree's walk, shared by all levels of the recursion. leaf_depth stays -1 until the
// first leaf sets it.
struct tree_walker::walkstate {
  uint16_t type;
  const std::string *name;
  check_report *report;
  tree_figures *figures;
  std::vector<tree_entry> *entries;
  int32_t leaf_depth = -1;
  std::vector<std::vector<int32_t>> levels;                // pages per level, left to right
  // Runs parallel to link_page: element i of both belongs to the same page, so they must be
  // appended together.
  std::vector<std::pair<int32_t, int32_t>> links;          // (next, prev) by visit order
  std::vector<int32_t> link_page;

  // Always returns false, so a check can report and leave in one statement. Formats may use fewer
  // than three numbers, as printf ignores surplus arguments.
  bool fail(const char *format, int32_t page, int32_t a = 0, int32_t b = 0) {
    char text[200];
    std::snprintf(text, sizeof text, format, page, a, b);
    report->add(check_repair::by_reorg, "%s: %s", name->c_str(), text);
    figures->sound = false;
    return false;
  }
};

tree_walker::tree_walker(db_indexfile *f) : f_(f) {
  const ind_header &h = f->header;
  const int32_t pages = file_pages(f);
  // The smaller of free_page and the file's page count, but at least 1 so that owner_[0] exists.
  // With free_page 10 and 8 pages in the file, limit_ is 8 and pages 1 to 7 are accepted.
  limit_ = h.free_page;
  if (pages >= 0 && limit_ > pages) limit_ = pages;
  if (limit_ < 1) limit_ = 1;
  owner_.assign(static_cast<size_t>(limit_), UNSEEN);
  owner_[0] = HEADER;
}

bool tree_walker::walk_page(walkstate &w, int32_t page, int32_t depth, bound lo, bound hi) {
  if (depth >= kMaxDepth) return w.fail("deeper than 64 levels at page %d", page);
  // Must come before the owner_ lookup, which page indexes directly.
  if (page < 1 || page >= limit_)
    return w.fail("page %d lies outside the pages in use (1 to %d)", page, limit_ - 1);
  if (owner_[static_cast<size_t>(page)] != UNSEEN)
    return w.fail(owner_[page] == CHAIN ? "page %d is also on the free chain"
                                        : "page %d is reached twice",
                  page);
  // Marked before the descent, so a child pointer back to an ancestor is caught instead of
  // recursing on. tree_pages_ runs over all trees, figures->pages over this one.
  owner_[static_cast<size_t>(page)] = TREE;
  ++tree_pages_;
  w.figures->pages++;

  // The image lives until the walk below this page is done: the bounds of
  // the subtrees point into it.
  std::vector<uint8_t> buffer(IND_PAGESIZE + kPad, 0);
  uint8_t *image = buffer.data();
  if (!ind_getpage(f_, page, image, 0, IND_PAGESIZE))
    return w.fail("page %d cannot be read", page);
  const int32_t next = le32_geti(image + 0), prev = le32_geti(image + 4);
  const int32_t used = le16_get(image + 8), count = le16_geti(image + 10);
  w.figures->used_bytes += used;

  // The entries must end exactly at used_bytes.
  const int16_t lead_size = db_keysize(w.type, kZeros);
  if (used > IND_PAGESIZE || used < IND_PAGEHEAD + IND_ENTRYHEAD + lead_size || count < 0)
    return w.fail("page %d: used_bytes %d and entry count %d cannot be right", page, used, count);
  std::vector<int32_t> at;  // offsets of entries 0 .. count
  int32_t offset = IND_PAGEHEAD;
  // count leaves out the lead entry, so count + 1 entries are measured. Each offset is checked
  // against used before the key there is sized, and the size before the offset moves on.
  for (int32_t k = 0; k <= count; ++k) {
    if (offset + IND_ENTRYHEAD >= used) return w.fail("page %d: entry %d lies past used_bytes", page, k);
    const int16_t size = db_keysize(w.type, image + offset + IND_ENTRYHEAD);
    if (size <= 0 || size > IND_MAXKEY || offset + IND_ENTRYHEAD + size > used)
      return w.fail("page %d: entry %d lies past used_bytes", page, k);
    at.push_back(offset);
    offset += IND_ENTRYHEAD + size;
  }
  if (offset != used)
    return w.fail("page %d: the entries end at %d, used_bytes is %d", page, offset, used);

  const uint8_t *lead = image + at[0];
  if (le32_geti(lead + 4) != 0 || db_keysize(w.type, lead + IND_ENTRYHEAD) != lead_size ||
      std::memcmp(lead + IND_ENTRYHEAD, kZeros, static_cast<size_t>(lead_size)) != 0)
    return w.fail("page %d: the lead entry is not empty", page);
  if (count == 0)
    return w.fail(depth == 0 ? "the root %d has no entries" : "page %d has no entries", page);
  // The lead entry's child decides the kind of page: 0 means leaf. The loop below holds every
  // other entry to the same kind.
  const bool leaf = le32_geti(lead) == 0;
  if (depth == 0 && (next != 0 || prev != 0))
    return w.fail("the root %d has neighbours (%d, %d)", page, prev, next);

  if (static_cast<int32_t>(w.levels.size()) <= depth) w.levels.resize(static_cast<size_t>(depth) + 1);
  // The descent visits children left to right, so each level's list grows in sibling order, which
  // the link check in walk relies on.
  w.levels[static_cast<size_t>(depth)].push_back(page);
  w.links.emplace_back(next, prev);
  w.link_page.push_back(page);

  // Starting from the parent's separator lets entry 1 go through the same test as the rest. The
  // lower bound is exclusive and the upper inclusive: an entry equal to hi passes, one equal to lo
  // fails.
  bound before = lo;
  for (int32_t i = 1; i <= count; ++i) {
    const uint8_t *e = image + at[static_cast<size_t>(i)];
    const uint8_t *key = e + IND_ENTRYHEAD;
    const int32_t addr = le32_geti(e + 4);
    if (before.key != nullptr &&
        compare_entries(w.type, key, addr, before.key, before.addr) <= 0)
      return w.fail(i == 1 && lo.key == before.key
                        ? "page %d: entry %d does not sort after its parent's separator"
                        : "page %d: entry %d does not sort after the entry before it",
                    page, i);
    if (hi.key != nullptr && compare_entries(w.type, key, addr, hi.key, hi.addr) > 0)
      return w.fail("page %d: entry %d sorts after its parent's next separator", page, i);
    const int32_t child = le32_geti(e);
    if (leaf && child != 0) return w.fail("leaf %d: entry %d has a child", page, i);
    if (!leaf && child == 0) return w.fail("inner page %d: entry %d has no child", page, i);
    before = bound{key, addr};
  }

  if (leaf) {
    if (w.leaf_depth < 0) w.leaf_depth = depth;
    if (w.leaf_depth != depth)
      return w.fail("leaf %d lies at depth %d, other leaves at %d", page, depth, w.leaf_depth);
    w.figures->keys += count;
    if (w.entries != nullptr) {
      for (int32_t i = 1; i <= count; ++i) {
        const uint8_t *e = image + at[static_cast<size_t>(i)];
        // Zeroed first, so the bytes behind a short key are defined. The copy fits because the
        // sizing loop refused keys longer than IND_MAXKEY.
        tree_entry te{};
        te.address = le32_geti(e + 4);
        std::memcpy(te.key, e + IND_ENTRYHEAD,
                    static_cast<size_t>(db_keysize(w.type, e + IND_ENTRYHEAD)));
        w.entries->push_back(te);
      }
    }
    return true;
  }
  // With two entries, child 0 gets the range from lo to entry 1, child 1 from entry 1 to entry 2,
  // and child 2 from entry 2 to hi. The outer bounds pass down unchanged, so they hold at every
  // depth.
  for (int32_t i = 0; i <= count; ++i) {
    const uint8_t *e = image + at[static_cast<size_t>(i)];
    bound child_lo = lo, child_hi = hi;
    if (i > 0) child_lo = bound{e + IND_ENTRYHEAD, le32_geti(e + 4)};
    if (i < count) {
      const uint8_t *n = image + at[static_cast<size_t>(i) + 1];
      child_hi = bound{n + IND_ENTRYHEAD, le32_geti(n + 4)};
    }
    if (!walk_page(w, le32_geti(e), depth + 1, child_lo, child_hi)) return false;
  }
  return true;
}

void tree_walker::walk(const bt_tree &tree, const std::string &name, check_report *report,
                       tree_figures *figures, std::vector<tree_entry> *entries) {
  const int16_t code = err_get();
  *figures = tree_figures{};
  walkstate w{};
  w.type = static_cast<uint16_t>(tree.Type & 0x7FFF);
  w.name = &name;
  w.report = report;
  w.figures = figures;
  w.entries = entries;
  // An empty tree owns no pages, so even a wrong NumKeys leaves header_sound_ set and finish can
  // still compare the page counts.
  if (tree.Root == 0) {
    if (tree.NumKeys != 0) w.fail("the tree is empty, but NumKeys is %d", tree.NumKeys);
    err_set(code);
    return;
  }
  if (walk_page(w, tree.Root, 0, bound{}, bound{})) {
    // Set only after a complete descent; a tree whose descent failed keeps depth 0.
    figures->depth = static_cast<int32_t>(w.levels.size());
    // Each level is one list from its leftmost page to its rightmost.
    std::vector<int32_t> want_next(static_cast<size_t>(limit_), 0),
        want_prev(static_cast<size_t>(limit_), 0);
    for (const std::vector<int32_t> &level : w.levels)
      for (size_t i = 0; i < level.size(); ++i) {
        // For a level of pages 5, 9, 7, page 9 must link back to 5 and on to 7, while 5 has no
        // previous page and 7 no next one.
        want_prev[static_cast<size_t>(level[i])] = i == 0 ? 0 : level[i - 1];
        want_next[static_cast<size_t>(level[i])] = i + 1 == level.size() ? 0 : level[i + 1];
      }
    for (size_t i = 0; i < w.link_page.size() && figures->sound; ++i) {
      const int32_t p = w.link_page[i];
      if (w.links[i].first != want_next[static_cast<size_t>(p)] ||
          w.links[i].second != want_prev[static_cast<size_t>(p)]) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "page %d links to %d and back to %d, its level wants %d and %d", p,
                      w.links[i].first, w.links[i].second, want_next[static_cast<size_t>(p)],
                      want_prev[static_cast<size_t>(p)]);
        report->add(check_repair::by_reorg, "%s: %s", name.c_str(), text);
        figures->sound = false;
      }
    }
    // Skipped after a link problem, which keeps it to one report per tree.
    if (figures->sound && figures->keys != tree.NumKeys) {
      report->add(check_repair::by_reorg, "%s: NumKeys is %d, but the tree holds %lld keys",
                  name.c_str(), tree.NumKeys, static_cast<long long>(figures->keys));
      figures->sound = false;
    }
  }
  // Never set back: one unsound tree turns off the count checks in finish for the whole file.
  if (!figures->sound) header_sound_ = false;
  err_set(code);
}

void tree_walker::finish(check_report *report) {
  const int16_t code = err_get();
  const ind_header &h = f_->header;
  const int32_t pages = file_pages(f_);
  if (h.free_page < 1 || h.num_pages < h.free_page)
    report->add(check_repair::by_reorg, "index file: free_page %d, num_pages %d", h.free_page,
                h.num_pages);
  if (pages >= 0 && pages < h.num_pages)
    report->add(check_repair::by_reorg, "index file: num_pages %d, but the file holds %d pages",
                h.num_pages, pages);

  int32_t chain = 0;
  bool chain_sound = true;
  for (int32_t p = h.free_chain; p != 0;) {
    if (p < 1 || p >= limit_) {
      report->add(check_repair::by_reorg,
                  "index file: the free chain leads to page %d, outside the pages in use", p);
      chain_sound = false;
      break;
    }
    if (owner_[static_cast<size_t>(p)] != UNSEEN) {
      report->add(check_repair::by_reorg, "index file: the free chain leads to page %d, %s", p,
                  owner_[static_cast<size_t>(p)] == CHAIN ? "which is on it already"
                                                          : "which is a page of a tree");
      chain_sound = false;
      break;
    }
    // Marking each page as it is met ends a circular chain at its first repeated page.
    owner_[static_cast<size_t>(p)] = CHAIN;
    ++chain;
    uint8_t link[4];
    if (!ind_getpage(f_, p, link, 0, 4)) {
      report->add(check_repair::by_reorg, "index file: free page %d cannot be read", p);
      chain_sound = false;
      break;
    }
    // A free page's first four bytes hold the number of the next one; 0 ends the chain.
    p = le32_geti(link);
  }
  // Counts only mean something when every tree and the chain were walked.
  if (header_sound_ && chain_sound) {
    if (h.used_pages != 1 + tree_pages_)
      report->add(check_repair::by_reorg,
                  "index file: used_pages is %d, but the trees hold %d pages and page 0",
                  h.used_pages, tree_pages_);
    // Page 0 accounts for the 1. With free_page 10, 6 tree pages and 2 on the chain, 10 - 1 - 6 -
    // 2 leaves 1 page lost.
    const int32_t lost = h.free_page - 1 - tree_pages_ - chain;
    if (lost > 0)
      report->add(check_repair::by_reorg,
                  "index file: %d of the pages below free_page %d are neither in a tree nor on "
                  "the free chain",
                  lost, h.free_page);
  }
  err_set(code);
}
