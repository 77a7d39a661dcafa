// engine/insert_calls.cpp - db_insert, db_addkeys and db_deltree: the
// public entry points of the insert family (engine layer). The checks, the
// storing of the record and the key work are the record layer's
// (records/records.h); here are the refusals that need no catalog, the
// call bracket and the error hand-over.
#include <cstring>

#include "engine/engine.h"

int16_t db_insert(db_base *base, int16_t table, void *record, int16_t *offending) {
  cat_callframe frame(base);
  int16_t unused = 0;
  if (offending == nullptr) offending = &unused;
  *offending = 0;
  const db_datafile *df = base->datafile;
  if (dat_isreadonly(df) ||
      (table == SYS_USER && (df->open_flags & DAT_OPEN_USERADMIN) == 0)) {
    err_set(DB_ENOTALLOWED);
    return 0;
  }
  eng_bracket bracket(base, 1);
  if (!bracket.entered()) return 0;
  return rec_insertcore(base, table, record, offending);
}

int16_t db_addkeys(db_base *base, int16_t table, const void *record) {
  cat_callframe frame(base);
  if (cat_checktable(base, table) == nullptr) return 0;
  int32_t address = 0;
  std::memcpy(&address, record, sizeof address);  // column 0, Address, of every table
  return rec_addkeys(base, table, record, address, 1);
}

int16_t db_deltree(db_base *base, int16_t table, int16_t index) {
  cat_callframe frame(base);
  eng_bracket bracket(base, 1);
  if (!bracket.entered()) return 0;
  if (cat_checkindex(base, table, index) == nullptr) return 0;
  return rec_deltree(base, table, index);
}
