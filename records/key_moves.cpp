// records/key_moves.cpp - the index entries of a rewritten record moved from
// its old keys to its new ones (record layer).
//
// Only an index whose key changed is touched: the address index never is,
// since a record keeps its address for life. A key that cannot be built
// means the record is absent from that index, before or after.
#include "records/records_internal.h"

int16_t rec_movekeys(db_base *base, int16_t table, const void *newrec, const void *oldrec,
                     int32_t dbadr) {
  const cat_tabledesc &t = *cat_table(base, table);
  for (int16_t i = 0; i < t.Indexes && cat_validindex(base, table, i); ++i) {
    uint8_t oldkey[DB_KEYBUFSIZE], newkey[DB_KEYBUFSIZE];
    const bool had = rec_buildkey(base, table, i, oldrec, oldkey) != 0;
    const bool has = rec_buildkey(base, table, i, newrec, newkey) != 0;
    const uint16_t type = static_cast<uint16_t>(cat_index(base, table, i)->Type & ~DB_PATTERN);
    if (had == has && (!had || db_compare(type, oldkey, newkey) == 0)) continue;

    bt_tree tree = cat_tree(base, table, i);
    int ok = 1;
    if (had) ok = bt_delete(base->indexfile, oldkey, dbadr, &tree);
    if (ok && has) ok = bt_insert(base->indexfile, newkey, dbadr, &tree);
    cat_settree(base, table, i, tree);
    if (!rec_afterbtree(base, table, i, ok)) return 0;
  }
  return 1;
}
