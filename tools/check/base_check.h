// tools/check/base_check.h - the front door of the tools' verification
// library: the check of a whole base and the figures of its files.
//
// The check reads both files through the layers' own readers (the slot
// walk of the data file, the page cache of the index file, the record
// cores) and never writes. Open the base read-only; the check holds the
// base's bracket while it reads, so that programs sharing the base cannot
// change it half-way.
#ifndef TARVELO_TOOLS_CHECK_BASE_CHECK_H
#define TARVELO_TOOLS_CHECK_BASE_CHECK_H

#include <vector>

#include "tools/check/check_report.h"
#include "tools/check/data_walk.h"
#include "tools/check/tree_walk.h"
#include "tools/common/tool_base.h"

// The figures of a base: the data-file walk, and one tree_figures per
// index, by table and index number.
struct base_figures {
  data_walk data;
  std::vector<std::vector<tree_figures>> indexes;
};

// check_base: every check of BASE, each problem a line in REPORT:
//  - the data-file header, its accounting and the walk over every slot
//    (tools/check/data_walk.cpp);
//  - the catalog: descriptors against each other, the header's anchors,
//    the relations and the SYS_DELETED rows (tools/check/catalog_check.cpp);
//  - every tree, the free chain and the page counts of the index file
//    (tools/check/tree_walk.cpp);
//  - every live record has exactly its key in every index of its table,
//    and no index holds a key of a missing or deleted record.
// FIGURES (may be null) gets the figures of the walks. 1 when the base's
// bracket could be held for the check; 0 with the code in the error cell
// (nothing was checked then).
int check_base(db_base *base, check_report *report, tool_progress *progress,
               base_figures *figures);

// collect_figures: the figures alone (problems are not reported). 1, or 0
// when the bracket could not be held.
int collect_figures(db_base *base, tool_progress *progress, base_figures *figures);

// check_catalog: the catalog checks of check_base, given the data walk.
void check_catalog(db_base *base, const data_walk &walk, check_report *report);

// The key of one live record for one index, as it ought to be in the tree.
struct expected_key {
  int32_t address;
  uint8_t key[IND_MAXKEY];
};
// check_keys: the entries FOUND in index INDEX of TABLE (in tree order)
// against the keys EXPECTED from the table's live records; each record
// without its key, each key of a missing, deleted or foreign record, each
// key that differs from its record's and each second key of a record is a
// problem (a handful per index are named, the rest counted). WALK tells
// what lies at an address.
void check_keys(db_base *base, int16_t table, int16_t index, const data_walk &walk,
                std::vector<expected_key> expected, std::vector<tree_entry> found,
                check_report *report);

#endif
