// engine/base_close.cpp - db_close: writing back what a base holds in
// memory and releasing it (engine layer).
#include "engine/engine.h"

int16_t db_close(db_base *base) {
  err_clear();
  if (base == nullptr) return 0;
  db_datafile *df = base->datafile;
  if (!eng_enter(df)) return 0;  // the base stays open
  if (!eng_checkchanges(base, 0)) {
    const int16_t code = err_get();
    (void)eng_leave(df);
    err_set(code);
    return 0;  // the base stays open
  }

  // On an index file that is not shared, changed index descriptors waited
  // for this (in the shared modes each was written as it changed).
  bool ok = true;
  if ((base->indexfile->open_flags & IND_OPEN_WRITETHROUGH) == 0 && !rec_writedirty(base))
    ok = false;
  if (!ind_close(base->indexfile)) ok = false;
  base->indexfile = nullptr;
  if (!eng_leave(df)) ok = false;
  if (!dat_close(df)) ok = false;
  base->datafile = nullptr;
  eng_freebase(base);
  if (ok) return 1;
  // 39 and 37 tell the caller that the base stayed open and that closing
  // it again is right. A base released here must not answer with them: a
  // read that failed inside a write-back (37) or a lock it took (39) is
  // reported as the failed write-back it caused.
  if (err_get() == DB_ELOCKBASE || err_get() == DB_EREAD) err_set(DB_EWRITE);
  return 0;
}
