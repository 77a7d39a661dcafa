// engine/lock_calls.cpp - db_lockrec and db_unlockrec (engine layer): a
// program's reservation of one record between engine calls.
//
// A record lock is one byte of the data file at the record's address (see
// the record cores, records/records.h). It never waits and never asks the
// busy handler: a program that finds a record held decides itself whether
// to try again.
#include "engine/engine.h"

namespace {

// Record locks are taken only in a base opened shared and not read-only.
bool locks_taken(const db_base *base) {
  return dat_isshared(base->datafile) && !dat_isreadonly(base->datafile);
}

}  // namespace

int16_t db_lockrec(db_base *base, int32_t dbadr) {
  cat_callframe frame(base);
  eng_bracket bracket(base, 0);
  if (!bracket.entered()) return 0;
  // Below the first record lies the header, whose bytes 0 and 1 are the
  // base's own lock: a "record" lock there, held between calls, would keep
  // every other program out of the base. No record lives there, so there
  // is nothing to reserve.
  if (locks_taken(base) && dbadr < DAT_FIRST_REC) {
    err_set(DB_ELOCKREC);
    return 0;
  }
  return rec_lock(base, dbadr);
}

int16_t db_unlockrec(db_base *base, int32_t dbadr) {
  cat_callframe frame(base);
  eng_bracket bracket(base, 0);
  if (!bracket.entered()) return 0;
  return rec_unlock(base, dbadr);
}
