// engine/read_calls.cpp - the record reads and key searches of
// include/tarvelo.h (engine layer): db_read, db_readver, db_readblob,
// db_free, db_search and db_searchkey.
//
// The reads run the read cores of the record layer, which null the columns
// the user may not read; the table's read right is checked here. The
// searches only place a cursor, as the cursor calls do, and check no
// rights: a record is guarded by the read that fetches it. They check that
// the table and index exist, since the tree is taken from the descriptor.
#include "engine/engine.h"

namespace {

// The table's read right; 47 also for a table the base does not have.
bool may_read(db_base *base, int16_t table) {
  if (cat_validtable(base, table) && (cat_table(base, table)->Flags & DB_RIGHT_READ) != 0)
    return true;
  err_set(DB_ENOTALLOWED);
  return false;
}

// The checks both searches share: the index exists and a cursor is given.
bool may_search(db_base *base, int16_t table, int16_t index, const db_cursor *cursor) {
  if (cat_checkindex(base, table, index) == nullptr) return false;
  if (cursor != nullptr) return true;
  err_set(DB_ENOADDR);
  return false;
}

// A SYS_TABLE row is read as it counts now: a Recs that waited is stored
// first (records/descriptor_writeback.cpp).
bool may_readrow(db_base *base, int16_t table, db_cursor *cursor, int32_t dbadr) {
  if (!may_read(base, table)) return false;
  return table != SYS_TABLE || rec_settlerow(base, cursor, dbadr) != 0;
}

}  // namespace

int16_t db_read(db_base *base, int16_t table, void *record, db_cursor *cursor, int32_t dbadr,
                int16_t lock) {
  cat_callframe frame(base);
  eng_bracket bracket(base, 0);
  if (!bracket.entered() || !may_readrow(base, table, cursor, dbadr)) return 0;
  return rec_read(base, table, record, cursor, dbadr, lock, nullptr);
}

int16_t db_readver(db_base *base, int16_t table, void *record, db_cursor *cursor,
                   int32_t dbadr, int32_t *version) {
  cat_callframe frame(base);
  eng_bracket bracket(base, 0);
  if (!bracket.entered() || !may_readrow(base, table, cursor, dbadr)) return 0;
  return rec_read(base, table, record, cursor, dbadr, 0, version);
}

void *db_readblob(db_base *base, void *previous, db_cursor *cursor, int32_t dbadr,
                  int16_t lock) {
  cat_callframe frame(base);
  eng_bracket bracket(base, 0);
  if (!bracket.entered() || !may_read(base, SYS_BLOB)) return nullptr;
  return rec_readblob(base, previous, cursor, dbadr, lock);
}

void db_free(void *buffer) { mem_free(buffer); }

int16_t db_search(db_base *base, int16_t table, int16_t index, int16_t dir, db_cursor *cursor,
                  const void *record, int32_t dbadr) {
  cat_callframe frame(base);
  eng_bracket bracket(base, 0);
  if (!bracket.entered() || !may_search(base, table, index, cursor)) return 0;
  return rec_search(base, table, index, dir, cursor, record, dbadr);
}

int16_t db_searchkey(db_base *base, int16_t table, int16_t index, int16_t dir,
                     db_cursor *cursor, const void *key, int32_t dbadr) {
  cat_callframe frame(base);
  eng_bracket bracket(base, 0);
  if (!bracket.entered() || !may_search(base, table, index, cursor)) return 0;
  return rec_searchkey(base, table, index, dir, cursor, key, dbadr);
}
