// engine/base_open.cpp - db_open: opening a base and logging the user in
// (engine layer).
//
// The catalog is loaded and the user logged in inside one bracket, so both
// see one state of the base. In a shared base the headers and the page
// cache that the open read before the bracket could be taken may already
// be older than the files: they are read again inside it, before anything
// is read through them.
#include "engine/engine.h"

namespace {

constexpr int16_t kAccepted[] = {0, DB_WINUSE};  // codes an open may go on with

bool open_went_well() {
  for (int16_t code : kAccepted)
    if (err_get() == code) return true;
  return false;
}

// Closes both files and releases BASE; the first code stands.
db_base *give_up(db_base *base, bool in_bracket) {
  const int16_t code = err_get();
  if (in_bracket) (void)eng_leave(base->datafile);
  if (base->indexfile != nullptr) {
    // Outside the bracket the index-file header copy is what the file held
    // when this opening read it; programs sharing the base may have handed
    // out pages since, and writing the copy back would hand them out again.
    // The opening changed nothing there: close without writing it.
    if (!in_bracket) base->indexfile->open_flags |= IND_OPEN_READONLY;
    (void)ind_close(base->indexfile);
  }
  if (base->datafile != nullptr) (void)dat_close(base->datafile);
  base->indexfile = nullptr;
  base->datafile = nullptr;
  eng_freebase(base);
  err_set(code);
  return nullptr;
}

// Inside the bracket of a shared base: the data-file header, the index-file
// header and the cached pages as the files hold them now.
bool refresh(db_base *base) {
  if (!dat_isshared(base->datafile)) return true;
  if (!ind_reset(base->indexfile)) return false;
  if (dat_readheader(base->datafile)) return true;
  err_set(DB_EDATOPEN);
  return false;
}

}  // namespace

db_base *db_open(char *name, const char *path, uint16_t flags, int32_t cache_kb, int16_t cursors,
                 char *user, const char *password) {
  cat_prepare();
  err_clear();
  db_base *base = eng_newbase();
  if (base == nullptr) return nullptr;
  eng_basenames names;
  if (!eng_filenames(name, path, &names)) {
    err_set(DB_EDATOPEN);
    return give_up(base, false);
  }

  base->datafile = dat_open(names.dat, flags & BASE_OPEN_DATAFILE);
  if (base->datafile == nullptr || !open_went_well()) return give_up(base, false);
  base->collation = base->datafile->header.collation;
  base->indexfile = ind_open(names.ind, flags & BASE_OPEN_INDEXFILE, cache_kb, cursors);
  // Other programs read the trees' descriptors from the file.
  if (base->indexfile != nullptr)
    base->indexfile->read_by_others = (flags & BASE_OPEN_INDEXWRITETHROUGH) != 0;
  if (base->indexfile == nullptr || !open_went_well()) return give_up(base, false);

  cat_copyname(base->username, user != nullptr ? user : "");
  eng_setnames(base, name, path);

  if (!eng_enter(base->datafile)) return give_up(base, false);
  if (!refresh(base) || !eng_loadcatalog(base)) return give_up(base, true);
  if (!eng_login(base, user, password)) {
    err_set(DB_ELOGIN);
    return give_up(base, true);
  }
  (void)eng_leave(base->datafile);  // a failed release leaves 40; the base is open
  base->error = err_get();  // 0, or the warning 31 of the data file's open
  return base;
}
