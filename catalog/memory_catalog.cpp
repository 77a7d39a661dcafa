// catalog/memory_catalog.cpp - catalogs made from the built-in catalog in
// memory (catalog layer): the working copy a new base starts from, and
// bases without files for the catalog and record calls.
#include <new>

#include "catalog/catalog.h"
#include "platform/memory.h"

namespace {

// The arrays of one catalog while it is being made; whatever is still held
// when the maker gives up is released.
struct catalog_arrays {
  cat_tabledesc *tables = nullptr;
  cat_fielddesc *fields = nullptr;
  cat_indexdesc *indexes = nullptr;
  cat_reldesc *relations = nullptr;
  cat_firstrow *firstrow = nullptr;

  ~catalog_arrays() {
    mem_free(tables);
    mem_free(fields);
    mem_free(indexes);
    mem_free(relations);
    mem_free(firstrow);
  }
  // Moves ownership of the five arrays to base. Nulling the members afterwards keeps the
  // destructor from freeing arrays that base now uses. Pointers base held before are overwritten,
  // not released.
  void hand_to(db_base *base) {
    base->tables = tables;
    base->fields = fields;
    base->indexes = indexes;
    base->relations = relations;
    base->firstrow = firstrow;
    tables = nullptr;
    fields = nullptr;
    indexes = nullptr;
    relations = nullptr;
    firstrow = nullptr;
  }
};

template <typename Row>
[[nodiscard]] bool take(Row **rows, int32_t n) {
  *rows = static_cast<Row *>(mem_alloc(n * static_cast<int32_t>(sizeof(Row))));
  return *rows != nullptr;
}

// Takes int32_t so that the table count is compared before it is narrowed to 16 bits.
bool valid_table(int32_t t, int32_t ntables) { return t >= 0 && t < ntables; }

}  // namespace

// Builds everything in local arrays and touches base only at the end, so a return of 0 leaves base
// as it was. Negative counts are taken as 0.
int cat_usebuiltin(db_base *base, const cat_usertable *users, int16_t nusers,
                   const cat_reldesc *rels, int16_t nrels) {
  cat_prepare();
  if (nusers < 0) nusers = 0;
  if (nrels < 0) nrels = 0;
  int32_t nt = CAT_BUILTIN_TABLES + nusers;
  int32_t nf = CAT_BUILTIN_FIELDS, ni = CAT_BUILTIN_INDEXES;
  for (int16_t u = 0; u < nusers; ++u) {
    nf += users[u].nfields > 0 ? users[u].nfields : 0;
    ni += users[u].nindexes > 0 ? users[u].nindexes : 0;
  }
  // The counts of a base are 16-bit.
  if (nt > INT16_MAX || nf > INT16_MAX || ni > INT16_MAX) {
    err_set(DB_ENOMEM);
    return 0;
  }

  catalog_arrays a;
  // With no relations the array stays null, and base->relations is then null too. If a later
  // allocation fails, the destructor of a releases the earlier ones.
  if (!take(&a.tables, nt) || !take(&a.fields, nf) || !take(&a.indexes, ni) ||
      !take(&a.firstrow, nt) || (nrels > 0 && !take(&a.relations, nrels))) {
    err_set(DB_ENOMEM);
    return 0;
  }

  for (int16_t t = 0; t < CAT_BUILTIN_TABLES; ++t) a.tables[t] = cat_builtintables()[t];
  for (int16_t f = 0; f < CAT_BUILTIN_FIELDS; ++f) a.fields[f] = cat_builtinfields()[f];
  for (int16_t i = 0; i < CAT_BUILTIN_INDEXES; ++i) a.indexes[i] = cat_builtinindexes()[i];

  // Both positions run on across the user tables, which packs their rows back to back. With user
  // tables of 3 and 2 fields, the first fills CAT_BUILTIN_FIELDS + 0 to + 2 and the second + 3 to
  // + 4.
  int32_t f = CAT_BUILTIN_FIELDS, i = CAT_BUILTIN_INDEXES;
  for (int16_t u = 0; u < nusers; ++u) {
    const cat_usertable &user = users[u];
    int16_t number = static_cast<int16_t>(CAT_BUILTIN_TABLES + u);
    cat_tabledesc &t = a.tables[number];
    // The caller's row is copied whole first; its number and counts are then replaced by those of
    // this catalog.
    t = user.table;
    t.Table = number;
    t.Cols = user.nfields > 0 ? user.nfields : 0;
    t.Indexes = user.nindexes > 0 ? user.nindexes : 0;
    for (int16_t c = 0; c < t.Cols; ++c, ++f) {
      a.fields[f] = user.fields[c];
      a.fields[f].Table = number;
      a.fields[f].Number = c;
    }
    for (int16_t x = 0; x < t.Indexes; ++x, ++i) {
      a.indexes[i] = user.indexes[x];
      a.indexes[i].Table = number;
      a.indexes[i].Number = x;
    }
  }

  // Must follow the copying of the table rows, which would overwrite these counts. A relation
  // naming a table outside 0 .. nt - 1 is still stored but not counted on that side; one from a
  // table to itself raises both counts of that table.
  for (int16_t r = 0; r < nrels; ++r) {
    a.relations[r] = rels[r];
    if (valid_table(rels[r].RefTable, nt)) ++a.tables[rels[r].RefTable].Children;
    if (valid_table(rels[r].RelTable, nt)) ++a.tables[rels[r].RelTable].Parents;
  }
  // The system tables count one record per descriptor, built-in ones included.
  a.tables[SYS_TABLE].Recs = nt;
  a.tables[SYS_COLUMN].Recs = nf;
  a.tables[SYS_INDEX].Recs = ni;
  a.tables[SYS_REL].Recs = nrels;
  cat_buildfirstrow(a.tables, a.firstrow, static_cast<int16_t>(nt));

  a.hand_to(base);
  base->ntables = static_cast<int16_t>(nt);
  base->nfields = static_cast<int16_t>(nf);
  base->nindexes = static_cast<int16_t>(ni);
  base->nrelations = nrels;
  return 1;
}

// Base itself stays allocated; with null arrays and zero counts, cat_validtable refuses every
// table number.
void cat_freecatalog(db_base *base) {
  mem_free(base->tables);
  mem_free(base->fields);
  mem_free(base->indexes);
  mem_free(base->relations);
  mem_free(base->firstrow);
  base->tables = nullptr;
  base->fields = nullptr;
  base->indexes = nullptr;
  base->relations = nullptr;
  base->firstrow = nullptr;
  base->ntables = base->nfields = base->nindexes = 0;
  base->nrelations = 0;
}

db_base *cat_openmemory(const cat_usertable *users, int16_t nusers, const cat_reldesc *rels,
                        int16_t nrels) {
  void *room = mem_alloc(sizeof(db_base));
  if (room == nullptr) {
    err_set(DB_ENOMEM);
    return nullptr;
  }
  // Constructed inside a mem_alloc block, so it is destroyed by an explicit destructor call and
  // mem_free, never by delete.
  db_base *base = new (room) db_base{};
  if (!cat_usebuiltin(base, users, nusers, rels, nrels)) {
    base->~db_base();
    mem_free(room);
    return nullptr;
  }
  return base;
}

void cat_closememory(db_base *base) {
  if (base == nullptr) return;
  cat_freecatalog(base);
  base->~db_base();
  mem_free(base);
}
