// engine/lock_calls.cpp - db_lockrec and db_unlockrec (engine layer): a
// program's reservation of one record between engine calls.
//
// A record lock is one byte of the data file at the record's address (the
// record cores, records/record_locks.cpp, also refuse addresses inside the
// header, whose first bytes are the base's own lock). It never waits and
// never asks the busy handler: a program that finds a record held decides
// itself whether to try again.
#include "engine/engine.h"

int16_t db_lockrec(db_base *base, int32_t dbadr) {
  cat_callframe frame(base);
  eng_bracket bracket(base, 0);
  if (!bracket.entered()) return 0;
  return rec_lock(base, dbadr);
}

int16_t db_unlockrec(db_base *base, int32_t dbadr) {
  cat_callframe frame(base);
  eng_bracket bracket(base, 0);
  if (!bracket.entered()) return 0;
  return rec_unlock(base, dbadr);
}
