// engine/change_calls.cpp - db_delete, db_undelete, db_update and
// db_updatever (engine layer): the frame of each call around its core in
// the record layer (records/record_delete.cpp, record_undelete.cpp,
// record_update.cpp).
//
// Frame of every call: the error cell and the offending number set to 0;
// the refusals that need no file (read-only base, SYS_USER without user
// administration); the bracket with write intent; the core; for db_delete
// and db_update the release of the record's lock; the bracket left and the
// error cell copied into the base.
#include "engine/engine.h"

namespace {

bool is_readonly(const db_base *base) { return dat_isreadonly(base->datafile); }

bool is_useradmin(const db_base *base) {
  return (base->datafile->open_flags & DAT_OPEN_USERADMIN) != 0;
}

// The refusals of a change of TABLE before the bracket: 47 for a read-only
// base, and for SYS_USER without user administration.
bool refused(const db_base *base, int16_t table) {
  if (is_readonly(base) || (table == SYS_USER && !is_useradmin(base))) {
    err_set(DB_ENOTALLOWED);
    return true;
  }
  return false;
}

// An update of the SYS_TABLE row that describes SYS_USER would change the
// rights or counts of the user table: it counts as a change of SYS_USER.
bool is_useradmin_row(db_base *base, int16_t table, const void *record) {
  if (table != SYS_TABLE || !cat_validtable(base, SYS_USER)) return false;
  int32_t address;
  mem_move(&address, record, sizeof address);
  return address == cat_table(base, SYS_USER)->Address;
}

// The refusals of an update: those of every change, and 47 for the
// SYS_TABLE row of SYS_USER without user administration.
bool update_refused(db_base *base, int16_t table, const void *record) {
  if (refused(base, table)) return true;
  if (is_useradmin_row(base, table, record) && !is_useradmin(base)) {
    err_set(DB_ENOTALLOWED);
    return true;
  }
  return false;
}

// The lock on DBADR released after a delete or update. In a shared base a
// record this program had not locked cannot be released (50); that code
// replaces the cell only when the change itself succeeded, so a refusal
// keeps its own cause.
void release_after(db_base *base, int32_t dbadr, int16_t done) {
  const int16_t code = err_get();
  if (!rec_unlock(base, dbadr) && !done) err_set(code);
}

// A change of a SYS_TABLE row starts from the row as it counts now, and no
// Recs that waited overwrites it later (records/descriptor_writeback.cpp).
bool settled(db_base *base, int16_t table, int32_t dbadr) {
  return table != SYS_TABLE || rec_settlerow(base, nullptr, dbadr) != 0;
}

// A caller may pass no offending cell.
int16_t *offending_cell(int16_t *offending, int16_t *local) {
  int16_t *cell = offending != nullptr ? offending : local;
  *cell = 0;
  return cell;
}

}  // namespace

int16_t db_delete(db_base *base, int16_t table, int32_t dbadr, int16_t *offending) {
  cat_callframe frame(base);
  int16_t local;
  int16_t *cell = offending_cell(offending, &local);
  if (refused(base, table)) return 0;
  eng_bracket bracket(base, 1);
  if (!bracket.entered() || !settled(base, table, dbadr)) return 0;
  int16_t done = rec_deletecore(base, table, dbadr, cell);
  release_after(base, dbadr, done);
  return done;
}

int16_t db_undelete(db_base *base, int32_t dbadr, int16_t *offending) {
  cat_callframe frame(base);
  int16_t local;
  int16_t *cell = offending_cell(offending, &local);
  if (is_readonly(base)) {
    err_set(DB_ENOTALLOWED);
    return 0;
  }
  eng_bracket bracket(base, 1);
  if (!bracket.entered()) return 0;
  return rec_undeletecore(base, dbadr, cell);
}

int16_t db_update(db_base *base, int16_t table, void *record, int16_t *offending) {
  cat_callframe frame(base);
  int16_t local;
  int16_t *cell = offending_cell(offending, &local);
  if (update_refused(base, table, record)) return 0;
  eng_bracket bracket(base, 1);
  if (!bracket.entered()) return 0;
  int32_t dbadr;
  mem_move(&dbadr, record, sizeof dbadr);
  if (!settled(base, table, dbadr)) return 0;
  int16_t done = rec_updatecore(base, table, record, 0, cell, 1);
  release_after(base, dbadr, done);
  return done;
}

int16_t db_updatever(db_base *base, int16_t table, void *record, int32_t version,
                     int32_t *newversion, int16_t *offending) {
  cat_callframe frame(base);
  int16_t local;
  int16_t *cell = offending_cell(offending, &local);
  if (update_refused(base, table, record)) return 0;
  eng_bracket bracket(base, 1);
  if (!bracket.entered()) return 0;
  int32_t dbadr;
  mem_move(&dbadr, record, sizeof dbadr);
  if (!settled(base, table, dbadr) || !rec_updatecore(base, table, record, version, cell, 1))
    return 0;
  if (newversion != nullptr) {
    int32_t v = 0;
    if (dat_readrec(base->datafile, dbadr, nullptr, 0, nullptr, nullptr, &v, nullptr, nullptr) > 0)
      *newversion = v;
  }
  return 1;
}
