// catalog/base_handle.h - the db_base handle: one open base (catalog layer).
//
// Taken from far memory (zeroed) at db_create or db_open and released by
// db_close, which also releases everything it owns: both file handles and
// the catalog arrays. The handle is defined here, in the lowest layer that
// reads its fields (the catalog and record layers work on its arrays), and
// engine/base_handle.h includes this header for the engine. The flag words
// of create and open are in catalog/base_flags.h.
//
// Invariants of an open base:
//  (1) tables holds ntables rows, fields nfields and indexes nindexes; the
//      first-row table has ntables entries.
//  (2) The rows of table t are fields[firstrow[t].firstcol ..
//      firstcol + Cols - 1] and indexes[firstrow[t].firstinx .. firstinx +
//      Indexes - 1]; lookups check these bounds against the counts (1).
//  (3) relations holds nrelations SYS_REL rows and is null when it holds
//      none. nrelations starts as SYS_REL's Recs at the load and follows
//      this base's own inserts and deletes of SYS_REL rows; a reload takes
//      Recs from the file but not the rows, so the two may then differ and
//      only nrelations says how far the array goes.
#ifndef TARVELO_CATALOG_BASE_HANDLE_H
#define TARVELO_CATALOG_BASE_HANDLE_H

#include <cstdint>

#include "catalog/catalog_rows.h"
#include "tarvelo.h"

struct db_datafile;
struct db_indexfile;

struct db_base {
  db_datafile *datafile = nullptr;    // owned
  db_indexfile *indexfile = nullptr;  // owned
  char username[34] = {};             // user of this opening; empty after create
  char basename[256] = {};            // upper-cased base name
  char basepath[256] = {};            // upper-cased path prefix
  int16_t error = 0;                  // code left by the last call on this base
  int16_t ntables = 0;                // from SYS_TABLE's Recs at open
  int16_t nfields = 0;                // from SYS_COLUMN's Recs at open
  int16_t nindexes = 0;               // from SYS_INDEX's Recs at open
  cat_tabledesc *tables = nullptr;    // owned: table descriptors, by number
  cat_fielddesc *fields = nullptr;    // owned: by table, then column number
  cat_indexdesc *indexes = nullptr;   // owned: by table, then index number
  cat_reldesc *relations = nullptr;   // owned: SYS_REL rows; null when empty
  int32_t nrelations = 0;             // rows in relations (invariant 3)
  cat_firstrow *firstrow = nullptr;   // owned: one entry per table
  // The collation table for key text (256 entries; 0 = the default fold).
  // Not owned: it points at the copy of the data-file header (offset 768)
  // once the data file is open; null means every entry is empty, as in a
  // base built in memory.
  const uint8_t *collation = nullptr;
};

#endif
