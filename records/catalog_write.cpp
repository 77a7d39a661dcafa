// records/catalog_write.cpp - the catalog of a new base stored into its
// files (record layer).
//
// The base's catalog is a working copy of the built-in one (with any user
// tables): every table descriptor becomes a row of SYS_TABLE, every field
// descriptor a row of SYS_COLUMN and every index descriptor a row of
// SYS_INDEX, in array order, each stored with its keys and its Address
// filled in. The rows of SYS_REL follow when the copy has relations (a new
// base has none), so that SYS_REL's Recs always counts stored rows.
//
// The data-file header then names where the catalog starts: the first row
// of each of the three tables (systable_rec, syscolumn_rec, sysindex_rec)
// and the root of index 1 of each (systable_root, syscolumn_root,
// sysindex_root), through which the catalog is read at open. The index
// descriptors of SYS_INDEX itself changed while the index rows were being
// stored, after their own rows were written: they are written back last.
#include "records/records_internal.h"

namespace {

// Stores the first N rows of ROWS (each SIZE bytes) as rows of TABLE.
bool store_rows(db_base *base, int16_t table, void *rows, int32_t n, int32_t size) {
  auto *row = static_cast<uint8_t *>(rows);
  for (int32_t r = 0; r < n; ++r, row += size)
    if (!rec_storenew(base, table, row)) return false;
  return true;
}

// The rows to store: the descriptor's Recs, never more than the array holds.
int32_t rows_of(db_base *base, int16_t table, int32_t held) {
  int32_t recs = cat_table(base, table)->Recs;
  return recs < 0 ? 0 : (recs > held ? held : recs);
}

bool write_catalog(db_base *base) {
  if (base->ntables <= SYS_REL || base->nfields <= 0 || base->nindexes <= 0) return false;
  const int32_t nt = rows_of(base, SYS_TABLE, base->ntables);
  const int32_t nf = rows_of(base, SYS_COLUMN, base->nfields);
  const int32_t ni = rows_of(base, SYS_INDEX, base->nindexes);
  const int32_t nr = base->relations ? rows_of(base, SYS_REL, cat_table(base, SYS_REL)->Recs) : 0;
  if (!store_rows(base, SYS_TABLE, base->tables, nt, sizeof(cat_tabledesc)) ||
      !store_rows(base, SYS_COLUMN, base->fields, nf, sizeof(cat_fielddesc)) ||
      !store_rows(base, SYS_INDEX, base->indexes, ni, sizeof(cat_indexdesc)) ||
      !store_rows(base, SYS_REL, base->relations, nr, sizeof(cat_reldesc)))
    return false;

  dat_header &h = base->datafile->header;
  h.systable_rec = base->tables[0].Address;
  h.syscolumn_rec = base->fields[0].Address;
  h.sysindex_rec = base->indexes[0].Address;
  h.systable_root = cat_index(base, SYS_TABLE, 1)->Root;
  h.syscolumn_root = cat_index(base, SYS_COLUMN, 1)->Root;
  h.sysindex_root = cat_index(base, SYS_INDEX, 1)->Root;

  const cat_tabledesc &sysindex = *cat_table(base, SYS_INDEX);
  for (int16_t i = 0; i < sysindex.Indexes && cat_validindex(base, SYS_INDEX, i); ++i)
    if (!rec_writeback(base, SYS_INDEX, cat_index(base, SYS_INDEX, i))) return false;
  if (!dat_writeheader(base->datafile)) return false;
  return true;
}

}  // namespace

int16_t rec_writecatalog(db_base *base) {
  if (write_catalog(base)) return 1;
  err_set(DB_ECATWRITE);
  return 0;
}
