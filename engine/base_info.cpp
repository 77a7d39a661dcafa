// engine/base_info.cpp - db_baseinfo, db_version and db_libversion: what an
// open base reports about itself (engine layer).
//
// baseinfo, datainfo and treeinfo (include/tarvelo.h) are packed records
// handed to applications; the asserts below pin their layout, which
// applications compiled against the header rely on.
#include <cstddef>
#include <cstring>

#include "engine/engine.h"

// Pins the layout of the public records and the flag values at compile time, then fills those
// records from an open base. db_baseinfo gathers the names, the data file's header and the index
// file's header and counters into one baseinfo, inside a bracket on the base. The two version
// calls take no bracket: one reads the header held in memory, the other returns a constant.
static_assert(sizeof(datainfo) == 298);
static_assert(offsetof(datainfo, version) == 0);
static_assert(offsetof(datainfo, fieldsize) == 2);
static_assert(offsetof(datainfo, file_size) == 4);
static_assert(offsetof(datainfo, next_rec) == 8);
static_assert(offsetof(datainfo, released) == 12);
static_assert(offsetof(datainfo, created) == 16);
static_assert(offsetof(datainfo, lastuse) == 28);
static_assert(offsetof(datainfo, spare) == 40);
// The last field runs from 42 to the end at 298, so it takes 256 bytes.
static_assert(offsetof(datainfo, collation) == 42);

static_assert(sizeof(treeinfo) == 26);
static_assert(offsetof(treeinfo, num_pages) == 0);
static_assert(offsetof(treeinfo, used_pages) == 4);
static_assert(offsetof(treeinfo, free_page) == 8);
static_assert(offsetof(treeinfo, num_vpages) == 12);
static_assert(offsetof(treeinfo, num_cursors) == 16);
// A 4-byte counter at offset 18 is possible only because the record is packed; with usual
// alignment it would move to 20.
static_assert(offsetof(treeinfo, calls) == 18);
static_assert(offsetof(treeinfo, hits) == 22);

static_assert(sizeof(baseinfo) == 870);
static_assert(offsetof(baseinfo, username) == 0);
static_assert(offsetof(baseinfo, basename) == 34);
static_assert(offsetof(baseinfo, basepath) == 290);
static_assert(offsetof(baseinfo, datainfo) == 546);
// The nested records follow each other without gaps: 546 + 298 = 844, and 844 + 26 = 870, the full
// size.
static_assert(offsetof(baseinfo, treeinfo) == 844);

// The public flag names are the engine's own.
static_assert(DB_CREATE_SCRAMBLERECS == BASE_CREATE_SCRAMBLERECS);
static_assert(DB_CREATE_USERADMIN == BASE_CREATE_USERADMIN);
static_assert(DB_CREATE_SCRAMBLEPAGES == BASE_CREATE_SCRAMBLEPAGES);
static_assert(DB_OPEN_SHARED == BASE_OPEN_SHARED);
static_assert(DB_OPEN_NOLOCK == BASE_OPEN_NOLOCK);
static_assert(DB_OPEN_READONLY == BASE_OPEN_READONLY);
static_assert(DB_OPEN_USERADMIN == BASE_OPEN_USERADMIN);
static_assert(DB_OPEN_INDEXSHARED == BASE_OPEN_INDEXSHARED);
static_assert(DB_OPEN_INDEXSHARED2 == BASE_OPEN_INDEXSHARED2);
static_assert((DB_OPEN_INDEXSHARED | DB_OPEN_WRITETHROUGH | DB_OPEN_INDEXSHARED2) ==
              BASE_OPEN_INDEXWRITETHROUGH);
static_assert(DB_OPEN_INDEXREADONLY == BASE_OPEN_INDEXREADONLY);
static_assert(DB_PASSWORD_ROOM == CAT_NAMESIZE);

int16_t db_baseinfo(db_base *base, baseinfo *info) {
  cat_callframe frame(base);
  eng_bracket bracket(base, 0);
  // Returns before info is touched, so after a 0 the caller's record still holds its earlier
  // bytes.
  if (!bracket.entered()) return 0;

  std::memset(info, 0, sizeof *info);
  // Copies the whole array, not just up to the zero byte. The length is that of the target, 34
  // bytes here and 256 for each of the next two, so the arrays in the handle must be at least that
  // long.
  std::memcpy(info->username, base->username, sizeof info->username);
  std::memcpy(info->basename, base->basename, sizeof info->basename);
  std::memcpy(info->basepath, base->basepath, sizeof info->basepath);

  const dat_header &h = base->datafile->header;
  datainfo &d = info->datainfo;
  d.version = h.version;
  d.fieldsize = h.fieldsize;
  d.file_size = h.file_size;
  d.next_rec = h.next_rec;
  d.released = h.released;
  std::memcpy(d.created, h.created, sizeof d.created);
  std::memcpy(d.lastuse, h.lastuse, sizeof d.lastuse);
  d.spare = h.spare;
  std::memcpy(d.collation, h.collation, sizeof d.collation);

  const db_indexfile *f = base->indexfile;
  treeinfo &t = info->treeinfo;
  t.num_pages = f->header.num_pages;
  t.used_pages = f->header.used_pages;
  t.free_page = f->header.free_page;
  // From here on the values come from the open index handle, not from the file header as the three
  // above do.
  t.num_vpages = f->num_vpages;
  t.num_cursors = f->num_cursors;
  t.calls = f->calls;
  t.hits = f->hits;
  return 1;
}

// BASE must be open, because its data file is followed directly.
uint16_t db_version(db_base *base) { return base->datafile->header.version; }

uint16_t db_libversion(void) { return DAT_VERSION; }
