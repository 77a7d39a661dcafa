// tools/check/tree_walk.h - walking the B-trees of an index file page by
// page: the checks of every tree, of the free chain and of the page
// accounting, and the figures per tree. The page format is described at
// the top of indexfile/ind_file.cpp.
#ifndef TARVELO_TOOLS_CHECK_TREE_WALK_H
#define TARVELO_TOOLS_CHECK_TREE_WALK_H

#include <cstdint>
#include <string>
#include <vector>

#include "indexfile/indexfile.h"
#include "tools/check/check_report.h"

// One leaf entry: its record address and key.
struct tree_entry {
  int32_t address;
  uint8_t key[IND_MAXKEY];
};

// Figures of one tree.
struct tree_figures {
  int32_t depth = 0;       // levels, 0 for an empty tree
  int32_t pages = 0;
  int64_t keys = 0;        // entries in the leaves
  int64_t used_bytes = 0;  // used_bytes of all its pages
  bool sound = true;       // no problem was found in the tree
};

// Walks the trees of one index file, in any order, each once, then
// finish() checks what is left: the free chain and the page counts.
// Reads through the page cache; sets no error code (the cell is kept).
class tree_walker {
 public:
  explicit tree_walker(db_indexfile *f);

  // walk: checks the tree TREE (named NAME in problems): every page
  // reachable once and in range, walkable up to used_bytes, a lead entry
  // of address 0 and the zero key, entries in ascending order (key, then
  // address) inside the bounds their parent's separators give, leaves all
  // at one depth, each level linked both ways from its leftmost page to
  // its rightmost, no page without entries, and NumKeys entries in the
  // leaves. The first problem of a tree ends its walk. ENTRIES (may be
  // null) gets the leaf entries in tree order. FIGURES gets the figures.
  void walk(const bt_tree &tree, const std::string &name, check_report *report,
            tree_figures *figures, std::vector<tree_entry> *entries);

  // finish: the index file's header against the file, the free chain (in
  // range, on no tree, each page once) and the counts: used_pages is 1 +
  // the pages of the trees walked, and every page below free_page is in a
  // tree, on the chain or page 0. Call it after every tree was walked.
  void finish(check_report *report);

 private:
  struct bound {
    const uint8_t *key = nullptr;  // null: open
    int32_t addr = 0;
  };
  struct walkstate;
  bool walk_page(walkstate &w, int32_t page, int32_t depth, bound lo, bound hi);

  db_indexfile *f_;
  int32_t limit_;                 // pages the tables below cover
  std::vector<uint8_t> owner_;    // by page: 0 unseen, 1 header, 2 tree, 3 chain
  int32_t tree_pages_ = 0;
  bool header_sound_ = true;
};

#endif
