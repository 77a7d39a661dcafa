// engine/base_flush.cpp - db_flush and db_extend: writing out what a base
// holds in memory, and growing its files ahead of use (engine layer).
#include "engine/engine.h"

int16_t db_flush(db_base *base) {
  cat_callframe frame(base);
  eng_bracket bracket(base, 0);
  if (!bracket.entered()) return 0;

  db_datafile *df = base->datafile;
  int16_t ok = ind_flush(base->indexfile) ? 1 : 0;
  if (ok && !dat_writeheader(df)) {
    err_set(DB_EWRITE);
    ok = 0;
  }
  // On an index file that is not shared, changed index descriptors are
  // written now; in the shared modes each was written as it changed. What
  // fails stays marked for the next flush or close.
  if (ok && (base->indexfile->open_flags & IND_OPEN_WRITETHROUGH) == 0 && !rec_writedirty(base))
    ok = 0;
  return ok;
}

int16_t db_extend(db_base *base, int32_t data_kb, int32_t index_kb) {
  cat_callframe frame(base);
  if (!dat_growto(base->datafile, data_kb)) return -1;
  if (!ind_grow(base->indexfile, index_kb)) return -2;
  return 0;
}
