// records/tree_rebuild.cpp - an index emptied so that it can be filled again
// (record layer). The records stay; rec_addkeys with the build flag, or the
// inserts that follow, fill the tree again.
#include "records/records_internal.h"

int16_t rec_deltree(db_base *base, int16_t table, int16_t index) {
  cat_indexdesc *x = cat_index(base, table, index);
  if (!bt_deltree(base->indexfile, x->Root)) return 0;
  x->Root = 0;
  x->NumKeys = 0;
  return rec_treechanged(base, table, index);
}
