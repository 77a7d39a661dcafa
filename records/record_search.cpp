// records/record_search.cpp - placing a cursor by key (record layer): the
// search key built from a record buffer, or taken ready, and the B-tree
// search with patterns on text keys.
//
// Neither search checks rights: a search places a cursor, and the read
// that fetches the record under it checks the read right.
#include "records/records.h"

int16_t rec_search(db_base *base, int16_t table, int16_t index, int16_t dir, db_cursor *cursor,
                   const void *record, int32_t dbadr) {
  uint8_t key[DB_KEYBUFSIZE] = {};
  if (!rec_buildkey(base, table, index, record, key)) {
    err_set(DB_EKEYBUILD);
    return 0;
  }
  return rec_searchkey(base, table, index, dir, cursor, key, dbadr);
}

int16_t rec_searchkey(db_base *base, int16_t table, int16_t index, int16_t dir,
                      db_cursor *cursor, const void *key, int32_t dbadr) {
  const bt_tree tree = cat_tree(base, table, index);
  return bt_search(base->indexfile, dir, cursor, key, dbadr, &tree, 1) != 0 ? 1 : 0;
}
