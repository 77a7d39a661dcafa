// engine/reorg_call.cpp - db_reorg: a closed base rebuilt into a fresh pair
// of files that replace the old ones (engine layer).
//
// Steps:
//  1. The old data file opened read-only and exclusively: a base open
//     elsewhere is refused at once, and nothing of the old base is written
//     until its files are replaced. A warning that it was not closed
//     properly does not stop the reorganisation; that is how a base left
//     by a program that died is recovered.
//  2. The temporary base ~TMPnnnn created in the same directory with the
//     old base's flags (the scramble flags as asked), closed, and opened
//     with user administration, the caller's cache and 10 cursors.
//  3. The copy: header, counts, catalog (reorg_catalog.cpp), the new base
//     closed and opened again so that it knows the user's tables, then the
//     records (reorg_records.cpp) and the DBADR pass.
//  4. The new base closed; then, with the old data file still held, its
//     files renamed over the old ones (reorg_swap.cpp). On any failure the
//     temporary files are deleted and the old base stays as it was.
//  5. The old data file closed.
//
// reorginfo is a packed record handed to applications; the asserts below
// pin its layout, which programs compiled against the header rely on.
#include <cstddef>

#include "engine/reorg_internal.h"

static_assert(sizeof(reorginfo) == 22);
static_assert(offsetof(reorginfo, copied) == 0);
static_assert(offsetof(reorginfo, lost) == 4);
static_assert(offsetof(reorginfo, deleted) == 8);
static_assert(offsetof(reorginfo, scanned) == 12);
static_assert(offsetof(reorginfo, new_size) == 16);
static_assert(offsetof(reorginfo, error) == 20);

namespace {

constexpr int32_t kTempKb = 8;  // data and index file of the new base
constexpr int16_t kTempCursors = 10;
constexpr uint16_t kScrambleFlags = BASE_CREATE_SCRAMBLERECS | BASE_CREATE_SCRAMBLEPAGES;

// The create flags of the new base: the old base_flags (data-file bits
// only) with both scramble flags as the caller asks, and user
// administration, so that the copy may insert SYS_USER rows.
uint16_t create_flags(const db_datafile *old, int16_t scramble) {
  uint16_t flags = old->header.base_flags & BASE_CREATE_DATAHEADER & ~kScrambleFlags;
  if (scramble != 0) flags |= kScrambleFlags;
  return static_cast<uint16_t>(flags | BASE_CREATE_USERADMIN);
}

db_base *open_temp(char *name, const char *path, int32_t cache_kb) {
  return db_open(name, path, BASE_OPEN_USERADMIN, cache_kb, kTempCursors, nullptr, nullptr);
}

// Closes the new base; 0 (the close's code in the cell) when it could not
// write everything.
int close_temp(reorg_state &s) {
  db_base *base = s.base;
  s.base = nullptr;
  return db_close(base) == 1 ? 1 : 0;
}

// The copy of phases 1 to 4 into the open new base, with the close and
// reopen between catalog and records.
int copy(reorg_state &s, char *name, const char *path, int32_t cache_kb) {
  if (!reorg_copyheader(s) || !reorg_readcounts(s) || !reorg_copycatalog(s)) return 0;
  if (!close_temp(s)) return 0;
  s.base = open_temp(name, path, cache_kb);
  if (s.base == nullptr) return 0;
  if (!reorg_copyrecords(s)) return 0;
  s.figures.new_size = s.base->datafile->header.next_rec;
  return 1;
}

}  // namespace

int16_t db_reorg(char *name, const char *path, int32_t cache_kb, int16_t scramble,
                 reorginfo *info) {
  cat_prepare();
  err_clear();
  if (path == nullptr) path = "";
  reorg_state s;
  int ok = 0;
  int16_t code = 0;

  eng_basenames old;
  char temp_name[16] = {};
  eng_basenames temp;
  bool made_temp = false;
  if (!eng_filenames(name, path, &old)) {
    code = DB_EDATOPEN;
  } else if ((s.old = dat_open(old.dat, DAT_OPEN_READONLY)) == nullptr) {
    code = err_get();
  } else if (!reorg_tempname(path, temp_name) || !eng_filenames(temp_name, path, &temp)) {
    code = DB_EDATCREATE;
  } else {
    err_clear();  // the warning of an old base that was not closed properly
    s.old_end = file_size(old.dat);
    made_temp = true;
    s.base = db_create(temp_name, path, create_flags(s.old, scramble), kTempKb, kTempKb);
    if (s.base != nullptr && close_temp(s)) s.base = open_temp(temp_name, path, cache_kb);
    ok = s.base != nullptr && copy(s, temp_name, path, cache_kb);
    code = err_get();
    if (s.base != nullptr && !close_temp(s) && ok) {
      ok = 0;
      code = err_get();
    }
    if (ok && !reorg_swap(old, temp)) {
      ok = 0;
      code = err_get();
    }
  }

  if (!ok && made_temp) {
    (void)file_delete(temp.dat);
    (void)file_delete(temp.ind);
  }
  if (s.old != nullptr) (void)dat_close(s.old);  // read-only: writes nothing
  s.old = nullptr;
  if (ok) code = 0;
  s.figures.error = code;
  if (info != nullptr) *info = s.figures;
  err_set(code);
  return ok ? 1 : 0;
}
