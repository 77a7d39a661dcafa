// engine/engine.h - the front door of the engine layer for its own files:
// the call bracket, catalog storage, the login and the helpers of base
// create, open and close. The db_* calls themselves are declared in
// include/tarvelo.h; this header holds what their implementations share.
//
// The engine is the top layer of the library: it calls the record layer
// (records/records.h) and everything below it.
#ifndef TARVELO_ENGINE_ENGINE_H
#define TARVELO_ENGINE_ENGINE_H

#include <cstdint>

#include "engine/base_handle.h"
#include "records/records.h"

// ---- call bracket (call_bracket.cpp) -------------------------------------
//
// The bracket of one engine call. In a shared base (data file opened with
// DAT_OPEN_SHARED or DAT_OPEN_NOLOCK) the outermost enter takes the base
// lock (bytes 0 and 1 of the data file; counted as taken at once with
// DAT_OPEN_NOLOCK) and raises the in-call count, the outermost leave lowers
// it and releases the lock; inner enters and leaves only count the depth.
// In every other mode enter and leave succeed at once and touch nothing.
//
// Invariants:
//  (1) depth is 0 exactly when this program holds no bracket of the base.
//  (2) Every byte of the files a call reads or writes is read or written
//      while depth > 0 (in a shared base), so the header copy and the
//      cached pages are the files' own from the change check on.
//  (3) The change counter is compared and advanced only at depth 1, by the
//      outermost bracket, after any reload.

// eng_enter: enters the bracket of DF. 1 entered; 0 with DB_ELOCKBASE (39)
// when the lock could not be taken and the busy handler gave up (or none
// is installed), or with no code when the handler answered something else;
// depth then stays 0. A failed write of the in-call count leaves DB_EWRITE
// (38) and still enters.
[[nodiscard]] int16_t eng_enter(db_datafile *df);
// eng_leave: leaves the bracket of DF. 1 left; 0 with DB_EUNLOCKBASE (40)
// when the lock could not be released, or when no bracket is held (then
// nothing is touched).
[[nodiscard]] int16_t eng_leave(db_datafile *df);
// eng_checkchanges: at the outermost bracket of a shared base, reads the
// change counter; when another program moved it, drops the cached index
// pages, reads both file headers again and reloads the table and index
// descriptors. With WRITE 1 the counter is then raised and the header
// written. 1 up to date (also with DB_EREAD (37) pending when the counter
// could not be read, or DB_EWRITE (38) when the header could not be
// written); 0 when a reload failed, with its code.
[[nodiscard]] int16_t eng_checkchanges(db_base *base, int16_t write);
// eng_begin: eng_enter, then eng_checkchanges with WRITE; when the check
// fails the bracket is left again. 1 when the bracket is held.
[[nodiscard]] int16_t eng_begin(db_base *base, int16_t write);

// One bracketed call: eng_begin on construction, eng_leave on destruction
// when entered (its failure leaves 40 in the error cell). Declare it after
// the call's cat_callframe, so that the bracket is left before the error
// cell is copied into the base.
class eng_bracket {
 public:
  eng_bracket(db_base *base, int16_t write)
      : df_(base->datafile), entered_(eng_begin(base, write) != 0) {}
  ~eng_bracket() {
    if (entered_) (void)eng_leave(df_);  // a failure leaves 40 in the cell
  }
  eng_bracket(const eng_bracket &) = delete;
  eng_bracket &operator=(const eng_bracket &) = delete;

  bool entered() const { return entered_; }
  // leave: leaves now; the result of eng_leave (1 when nothing is held).
  [[nodiscard]] int16_t leave() {
    if (!entered_) return 1;
    entered_ = false;
    return eng_leave(df_);
  }

 private:
  db_datafile *df_;
  bool entered_;
};

// ---- catalog storage (catalog_storage.cpp) -------------------------------

// eng_loadcatalog: BASE's catalog arrays read from its system tables
// through index 1 of SYS_TABLE, SYS_COLUMN, SYS_INDEX and SYS_REL, with the
// built-in layout of the system tables winning over the stored one; the
// counts set from the loaded rows. REQUIRES: both files open, BASE holds
// no catalog arrays. 1; 0 with DB_ECATLOAD (53) or DB_ENOMEM (21), BASE
// then holding no arrays.
[[nodiscard]] int eng_loadcatalog(db_base *base);
// eng_reloadtables / eng_reloadindexes: the ntables table descriptors and
// the nindexes index descriptors read again (after another program changed
// the base). The rights the login gave the tables stay. On failure the
// arrays are left as they were; 0 with the code of the failed read (or
// DB_ECATLOAD when fewer rows than expected were found).
[[nodiscard]] int eng_reloadtables(db_base *base);
[[nodiscard]] int eng_reloadindexes(db_base *base);

// ---- login (user_login.cpp, password_form.cpp) ---------------------------

// eng_login: logs USER (may be null: the empty text) in with PASSWORD (may
// be null) against SYS_USER of BASE, inside the caller's bracket. On
// success the rights of the user's row are put into the catalog and the
// stored name is copied into base->username and, when not null, into USER
// (34 bytes). 1; 0 on failure (the caller sets DB_ELOGIN).
[[nodiscard]] int eng_login(db_base *base, char *user, const char *password);
// eng_passwordform: db_userpassword under BASE's collation (BASE may be
// null); USER and PASSWORD (null: the empty text) are put into key form
// here. STORED has DB_PASSWORD_ROOM bytes.
[[nodiscard]] int eng_passwordform(const db_base *base, const char *user, const char *password,
                                   char *stored);
// eng_passwordmatches: 1 when STORED (a Password field of DB_PASSWORD_ROOM
// bytes) is the stored form of PASSWORD for USER, compared in constant
// time.
[[nodiscard]] int eng_passwordmatches(const db_base *base, const char *user, const char *password,
                                      const char *stored);

// ---- base handles and file names (base_files.cpp) -----------------------

// The two file names of a base.
struct eng_basenames {
  char dat[256];
  char ind[256];
};
// eng_filenames: NAME upper-cased in place, then PATH + NAME + ".DAT" and
// ".IND" into OUT. 0 (nothing changed in OUT) when NAME is null or empty,
// or PATH and NAME together leave no room for the extension within 255
// characters.
[[nodiscard]] int eng_filenames(char *name, const char *path, eng_basenames *out);
// eng_newbase: a zeroed base handle, or null with DB_ENOMEM (21).
[[nodiscard]] db_base *eng_newbase();
// eng_freebase: releases BASE's catalog and the handle; the files must be
// closed already. Null is ignored.
void eng_freebase(db_base *base);
// eng_setnames: basename and basepath of BASE from NAME and PATH (both fit,
// eng_filenames checked them).
void eng_setnames(db_base *base, const char *name, const char *path);

#endif
