// engine/catalog_storage.cpp - loading the catalog of a base from its
// system tables, and reloading the table and index descriptors after
// another program changed the base (engine layer).
//
// Catalog storage belongs to the catalog, but it reads the catalog's rows
// through the record layer (the read core unpacks each stored row) and the
// B-tree cursors, and the record layer sits above the catalog. So it lives
// here, in the engine, the one layer above both.
//
// The catalog is read in key order through index 1 of each system table
// (SYS_TABLE by Table, SYS_COLUMN and SYS_INDEX by Table and Number,
// SYS_REL by RefTable and RefIndex). The roots of the first three come from
// the data-file header (systable_root, syscolumn_root, sysindex_root),
// because the SYS_INDEX rows that hold every other root are not known until
// they are read; the root of SYS_REL's index comes from the loaded index
// rows. The built-in layout of the system tables always wins over the
// stored one: their Size, and the Addr and Size of their columns, come from
// the built-in catalog.
#include "engine/engine.h"

#include <cstring>

namespace {

// The arrays of one load; whatever is still held when the load gives up is
// released.
struct loaded_catalog {
  cat_tabledesc *tables = nullptr;
  cat_fielddesc *fields = nullptr;
  cat_indexdesc *indexes = nullptr;
  cat_reldesc *relations = nullptr;
  cat_firstrow *firstrow = nullptr;

  loaded_catalog() = default;
  loaded_catalog(const loaded_catalog &) = delete;
  loaded_catalog &operator=(const loaded_catalog &) = delete;
  ~loaded_catalog() {
    mem_free(tables);
    mem_free(fields);
    mem_free(indexes);
    mem_free(relations);
    mem_free(firstrow);
  }
};

template <typename Row>
[[nodiscard]] bool take(Row **rows, int32_t n) {
  const int32_t bytes = n * static_cast<int32_t>(sizeof(Row));
  *rows = static_cast<Row *>(mem_alloc(bytes));
  if (*rows == nullptr) {
    err_set(DB_ENOMEM);
    return false;
  }
  // Unpacking fills a text column only up to its zero byte: the rest of
  // each row starts as zeros, so that equal catalogs are equal bytes.
  mem_setlarge(*rows, 0, bytes);
  return true;
}

// Reads COUNT rows of SYSTABLE (ROWSIZE bytes each, the table's Size in the
// current catalog) into INTO, in key order of its index 1 whose tree has
// its root at ROOT, starting before the first key and stepping one key at
// a time. No record locks. The cursor is the load's own: nothing is
// inserted or deleted while it walks, so it needs no place in the cursor
// table. 0 at the first failure (the read's code, or none when the tree
// holds fewer keys).
int read_rows(db_base *base, int16_t systable, int32_t root, int32_t count, int32_t rowsize,
              void *into) {
  if (count <= 0) return 1;
  if (cat_table(base, systable)->Size != rowsize) return 0;
  bt_tree tree{static_cast<uint16_t>(cat_index(base, systable, 1)->Type), root, count};
  db_cursor cursor{};
  if (!bt_setcursor(base->indexfile, 1, &tree, &cursor)) return 0;
  auto *row = static_cast<uint8_t *>(into);
  for (int32_t k = 0; k < count; ++k, row += rowsize) {
    if (!bt_skip(&cursor, 1)) return 0;
    int32_t address = bt_cursoraddr(&cursor, nullptr);
    if (address == 0) return 0;
    if (!rec_read(base, systable, row, nullptr, address, 0, nullptr)) return 0;
  }
  return 1;
}

// The failure of a reload names its cause: the read's code, or 53 when the
// tree simply held fewer rows than the base counted.
int reload_failed() {
  if (err_get() == 0 || err_get() == DB_WDELETED) err_set(DB_ECATLOAD);
  return 0;
}

// The built-in row size wins for the system tables.
void correct_tables(cat_tabledesc *tables, int32_t ntables) {
  const cat_tabledesc *builtin = cat_builtintables();
  for (int32_t t = 0; t < ntables && t < CAT_BUILTIN_TABLES; ++t) tables[t].Size = builtin[t].Size;
}

// The built-in Addr and Size win for the columns of a system table, when
// the built-in table has at least as many columns as the loaded one says.
void correct_fields(cat_fielddesc *fields, int32_t nfields, const cat_tabledesc *tables) {
  const cat_tabledesc *builtin = cat_builtintables();
  cat_firstrow first[CAT_BUILTIN_TABLES];
  cat_buildfirstrow(builtin, first, CAT_BUILTIN_TABLES);
  for (int32_t k = 0; k < nfields; ++k) {
    cat_fielddesc &f = fields[k];
    if (f.Table < 0 || f.Table >= CAT_BUILTIN_TABLES) continue;
    const cat_tabledesc &b = builtin[f.Table];
    if (b.Cols < tables[f.Table].Cols || f.Number < 0 || f.Number >= b.Cols) continue;
    const cat_fielddesc &bf = cat_builtinfields()[first[f.Table].firstcol + f.Number];
    f.Addr = bf.Addr;
    f.Size = bf.Size;
  }
}

bool count_fits(int32_t n) { return n >= 0 && n <= INT16_MAX; }

// The load proper; on 0 the caller releases what it took.
int load(db_base *base, loaded_catalog &c) {
  const dat_header &h = base->datafile->header;

  // The SYS_TABLE row of SYS_TABLE counts the tables.
  cat_tabledesc self{};
  if (!rec_read(base, SYS_TABLE, &self, nullptr, h.systable_rec, 0, nullptr)) return 0;
  const int32_t ntables = self.Recs;
  if (ntables < CAT_BUILTIN_TABLES || !count_fits(ntables)) return 0;
  if (!take(&c.tables, ntables)) return 0;
  if (!read_rows(base, SYS_TABLE, h.systable_root, ntables, sizeof(cat_tabledesc), c.tables))
    return 0;
  correct_tables(c.tables, ntables);
  if (!take(&c.firstrow, ntables)) return 0;
  cat_buildfirstrow(c.tables, c.firstrow, static_cast<int16_t>(ntables));

  const int32_t nfields = c.tables[SYS_COLUMN].Recs;
  const int32_t nindexes = c.tables[SYS_INDEX].Recs;
  const int32_t nrels = c.tables[SYS_REL].Recs;
  if (!count_fits(nfields) || !count_fits(nindexes) || !count_fits(nrels)) return 0;
  if (!take(&c.fields, nfields)) return 0;
  if (!read_rows(base, SYS_COLUMN, h.syscolumn_root, nfields, sizeof(cat_fielddesc), c.fields))
    return 0;
  correct_fields(c.fields, nfields, c.tables);
  if (!take(&c.indexes, nindexes)) return 0;
  if (!read_rows(base, SYS_INDEX, h.sysindex_root, nindexes, sizeof(cat_indexdesc), c.indexes))
    return 0;

  if (nrels > 0) {
    // The relations' tree is index 1 of SYS_REL, as the rows just loaded
    // describe it.
    const int32_t at = c.firstrow[SYS_REL].firstinx + 1;
    if (c.tables[SYS_REL].Indexes < 2 || at >= nindexes) return 0;
    if (!take(&c.relations, nrels)) return 0;
    if (!read_rows(base, SYS_REL, c.indexes[at].Root, nrels, sizeof(cat_reldesc), c.relations))
      return 0;
  }

  // The loaded catalog replaces the built-in one the rows were read with.
  cat_freecatalog(base);
  base->tables = c.tables;
  base->fields = c.fields;
  base->indexes = c.indexes;
  base->relations = c.relations;
  base->firstrow = c.firstrow;
  c.tables = nullptr;
  c.fields = nullptr;
  c.indexes = nullptr;
  c.relations = nullptr;
  c.firstrow = nullptr;
  base->ntables = static_cast<int16_t>(ntables);
  base->nfields = static_cast<int16_t>(nfields);
  base->nindexes = static_cast<int16_t>(nindexes);
  base->nrelations = nrels;
  return 1;
}

}  // namespace

int eng_loadcatalog(db_base *base) {
  // The rows are read through the built-in descriptors of the system
  // tables, a working copy of which is the catalog for the moment.
  if (!cat_usebuiltin(base)) return 0;
  loaded_catalog c;
  if (load(base, c)) return 1;
  cat_freecatalog(base);
  if (err_get() != DB_ENOMEM) err_set(DB_ECATLOAD);
  return 0;
}

int eng_reloadtables(db_base *base) {
  const int32_t n = base->ntables;
  cat_tabledesc *fresh = nullptr;
  if (!take(&fresh, n)) return 0;
  if (!read_rows(base, SYS_TABLE, base->datafile->header.systable_root, n,
                 sizeof(cat_tabledesc), fresh)) {
    mem_free(fresh);
    return reload_failed();
  }
  correct_tables(fresh, n);
  // Rights are the login's, never the file's: stored rows carry all four,
  // and taking them over would hand a narrowed user the rights back.
  for (int32_t t = 0; t < n; ++t)
    fresh[t].Flags = static_cast<uint16_t>((fresh[t].Flags & ~DB_RIGHTS_ALL) |
                                           (base->tables[t].Flags & DB_RIGHTS_ALL));
  std::memcpy(static_cast<void *>(base->tables), fresh, sizeof(cat_tabledesc) * n);
  mem_free(fresh);
  return 1;
}

int eng_reloadindexes(db_base *base) {
  const int32_t n = base->nindexes;
  cat_indexdesc *fresh = nullptr;
  if (!take(&fresh, n)) return 0;
  if (!read_rows(base, SYS_INDEX, base->datafile->header.sysindex_root, n,
                 sizeof(cat_indexdesc), fresh)) {
    mem_free(fresh);
    return reload_failed();
  }
  std::memcpy(static_cast<void *>(base->indexes), fresh, sizeof(cat_indexdesc) * n);
  mem_free(fresh);
  return 1;
}
