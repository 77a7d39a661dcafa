// engine/base_create.cpp - db_create: a new base with its built-in catalog
// (engine layer).
//
// The new base is open for exclusive use: its data file as create leaves
// it (open flags 0, or DB_CREATE_USERADMIN), its index file given a 16 KiB
// cache and 10 cursors without being closed, so that the catalog is written
// through the page cache. Files already created stay on disk when a later
// step fails.
#include "engine/engine.h"

namespace {

constexpr int32_t kCreateCacheKb = 16;
constexpr int16_t kCreateCursors = 10;

// Closes what is open of BASE and releases it; the first code stands.
db_base *give_up(db_base *base) {
  const int16_t code = err_get();
  if (base->indexfile != nullptr) (void)ind_close(base->indexfile);
  if (base->datafile != nullptr) (void)dat_close(base->datafile);
  base->indexfile = nullptr;
  base->datafile = nullptr;
  eng_freebase(base);
  err_set(code);
  return nullptr;
}

}  // namespace

db_base *db_create(char *name, const char *path, uint16_t flags, int32_t data_kb,
                   int32_t index_kb) {
  cat_prepare();
  err_clear();
  db_base *base = eng_newbase();
  if (base == nullptr) return nullptr;
  eng_basenames names;
  if (!eng_filenames(name, path, &names)) {
    err_set(DB_EDATCREATE);
    return give_up(base);
  }

  base->datafile = dat_create(names.dat, flags & BASE_CREATE_DATAHEADER, data_kb);
  if (base->datafile == nullptr) return give_up(base);
  base->datafile->open_flags |= flags & BASE_CREATE_DATAOPEN;
  base->collation = base->datafile->header.collation;
  base->indexfile = ind_create(names.ind, flags & BASE_CREATE_INDEXHEADER, index_kb);
  if (base->indexfile == nullptr) return give_up(base);

  eng_setnames(base, name, path);
  if (!cat_usebuiltin(base)) return give_up(base);

  // The catalog goes through the page cache of a normal opening, set up on
  // the created handle: the new file stays held, no other opener gets in.
  base->indexfile = ind_setup(base->indexfile, 0, kCreateCacheKb, kCreateCursors);
  if (base->indexfile == nullptr) return give_up(base);

  if (!rec_writecatalog(base)) {
    err_set(DB_ECATWRITE);
    return give_up(base);
  }
  // The working copy goes; what the files now hold is loaded back.
  cat_freecatalog(base);
  if (!eng_loadcatalog(base)) {
    if (err_get() != DB_ENOMEM) err_set(DB_ECATLOAD);
    return give_up(base);
  }
  // A code a step that did not fail left (38 from a pre-extension) stays
  // in the error cell only.
  base->error = 0;
  return base;
}
