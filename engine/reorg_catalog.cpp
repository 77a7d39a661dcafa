// engine/reorg_catalog.cpp - the first three phases of a reorganisation
// (engine layer): the old header's stamps and collation table, the counts
// of the old catalog, and the catalog rows of the user's tables, indexes
// and relations copied into the new base.
//
// The old catalog is read from the data file alone, in file order, without
// its indexes: the first nine allocations of every base are the SYS_TABLE
// rows of tables 0 to 8, written in this order when the base was created,
// and their Recs say how many rows of SYS_TABLE, SYS_COLUMN, SYS_INDEX,
// SYS_REL and SYS_USER there are to find. Rows are unpacked with the new
// base's layout of the system tables, which is the built-in one.
#include <cstring>

#include "engine/reorg_internal.h"

namespace {

constexpr int16_t kCountRows = 9;      // SYS_TABLE rows of tables 0 .. 8 open every base
constexpr int16_t kCatalogTables = 4;  // SYS_TABLE, SYS_COLUMN, SYS_INDEX, SYS_REL
constexpr int32_t kRowSize[kCatalogTables] = {sizeof(cat_tabledesc), sizeof(cat_fielddesc),
                                              sizeof(cat_indexdesc), sizeof(cat_reldesc)};

// The record at AT of the old file unpacked as a row of TABLE into ROW (the
// table's Size in the new base), its Address set to AT. 0 with 37 or 21.
int read_row(reorg_state &s, int32_t at, int16_t table, void *row) {
  int32_t length = 0;
  uint8_t *body = reorg_readbody(s.old, at, &length, nullptr);
  if (body == nullptr) return 0;
  (void)rec_unpack(s.base, table, row, body, length);
  mem_free(body);
  std::memcpy(row, &at, sizeof at);  // column 0, Address, of every table
  return 1;
}

// An array of COUNT rows of SIZE bytes; null with 21 when it cannot be
// had. A negative count (a damaged row) asks for nothing.
void *take_rows(int32_t count, int32_t size) {
  const int64_t bytes = int64_t{count > 0 ? count : 0} * size;
  void *rows = bytes > INT32_MAX ? nullptr : mem_alloc(static_cast<int32_t>(bytes));
  if (rows == nullptr) err_set(DB_ENOMEM);
  return rows;
}

// The row of catalog table TABLE at position I of its array.
void *row_at(reorg_catalog &c, int16_t table, int32_t i) {
  void *rows[kCatalogTables] = {c.tables, c.fields, c.indexes, c.rels};
  return static_cast<uint8_t *>(rows[table]) + int64_t{i} * kRowSize[table];
}

bool all_collected(const reorg_catalog &c) {
  for (int16_t t = 0; t < kCatalogTables; ++t)
    if (c.have[t] < c.counted[t]) return false;
  return c.users <= 0 || c.user_at != 0;
}

// Inserts ROW (a record buffer of TABLE in the new base) and enters it in
// the map under its old address. 0 with the insert's code.
int insert_row(reorg_state &s, int16_t table, void *row) {
  int32_t old_address = 0;
  std::memcpy(&old_address, row, sizeof old_address);
  int16_t offending = 0;
  if (db_insert(s.base, table, row, &offending) != 1) return 0;
  int32_t new_address = 0;
  std::memcpy(&new_address, row, sizeof new_address);
  s.figures.copied++;
  return s.map.add(old_address, new_address, table);
}

}  // namespace

reorg_catalog::~reorg_catalog() {
  mem_free(tables);
  mem_free(fields);
  mem_free(indexes);
  mem_free(rels);
  mem_free(user);
}

int reorg_copyheader(reorg_state &s) {
  const dat_header &from = s.old->header;
  dat_header &to = s.base->datafile->header;
  std::memcpy(to.created, from.created, sizeof to.created);
  std::memcpy(to.lastuse, from.lastuse, sizeof to.lastuse);
  std::memcpy(to.collation, from.collation, sizeof to.collation);
  return 1;
}

int reorg_readcounts(reorg_state &s) {
  reorg_walker walk(s.old, s.old_end);
  int32_t recs[kCountRows] = {};
  for (int16_t t = 0; t < kCountRows; ++t) {
    dat_slot slot{};
    int32_t at = 0;
    if (walk.next(&slot, &at) != reorg_found::allocation || slot.table != SYS_TABLE ||
        (slot.flags & (DAT_SLOT_DELETED | DAT_SLOT_MOVEDCOPY)) != 0) {
      err_set(DB_EREAD);  // not a base: it does not begin with its catalog
      return 0;
    }
    cat_tabledesc row{};
    if (!read_row(s, at, SYS_TABLE, &row)) return 0;
    if (row.Table != t) {
      err_set(DB_EREAD);
      return 0;
    }
    recs[t] = row.Recs;
  }

  reorg_catalog &c = s.catalog;
  for (int16_t t = 0; t < kCatalogTables; ++t) c.counted[t] = recs[t] > 0 ? recs[t] : 0;
  c.users = recs[SYS_USER];
  c.tables = static_cast<cat_tabledesc *>(take_rows(c.counted[SYS_TABLE], kRowSize[SYS_TABLE]));
  if (c.tables == nullptr) return 0;
  c.fields = static_cast<cat_fielddesc *>(take_rows(c.counted[SYS_COLUMN], kRowSize[SYS_COLUMN]));
  if (c.fields == nullptr) return 0;
  c.indexes = static_cast<cat_indexdesc *>(take_rows(c.counted[SYS_INDEX], kRowSize[SYS_INDEX]));
  if (c.indexes == nullptr) return 0;
  c.rels = static_cast<cat_reldesc *>(take_rows(c.counted[SYS_REL], kRowSize[SYS_REL]));
  if (c.rels == nullptr) return 0;
  c.user = static_cast<uint8_t *>(take_rows(1, cat_table(s.base, SYS_USER)->Size));
  return c.user != nullptr ? 1 : 0;
}

int reorg_copycatalog(reorg_state &s) {
  reorg_catalog &c = s.catalog;
  reorg_walker walk(s.old, s.old_end);
  while (!all_collected(c)) {
    dat_slot slot{};
    int32_t at = 0;
    const reorg_found found = walk.next(&slot, &at);
    if (found == reorg_found::end) break;
    if (found == reorg_found::damaged) {
      err_set(DB_EREAD);
      return 0;
    }
    if ((slot.flags & (DAT_SLOT_DELETED | DAT_SLOT_MOVEDCOPY)) != 0) continue;
    const int16_t t = slot.table;
    if (t >= 0 && t < kCatalogTables && c.have[t] < c.counted[t]) {
      if (!read_row(s, at, t, row_at(c, t, c.have[t]))) return 0;
      c.have[t]++;
    } else if (t == SYS_USER && c.user_at == 0) {
      std::memset(c.user, 0, static_cast<size_t>(cat_table(s.base, SYS_USER)->Size));
      if (!read_row(s, at, SYS_USER, c.user)) return 0;
      c.user_at = at;
    }
  }

  // The built-in tables keep the fresh catalog db_create wrote; only the
  // user's own objects are copied, empty trees and no records yet.
  // The rows are inserted from copies: the collected rows keep their
  // counts, against which the record phase counts what it lost.
  for (int32_t i = 0; i < c.have[SYS_TABLE]; ++i) {
    cat_tabledesc row = c.tables[i];
    if (row.Table < CAT_BUILTIN_TABLES) continue;
    row.Recs = 0;
    if (!insert_row(s, SYS_TABLE, &row)) return 0;
  }
  for (int32_t i = 0; i < c.have[SYS_COLUMN]; ++i) {
    cat_fielddesc row = c.fields[i];
    if (row.Table >= CAT_BUILTIN_TABLES && !insert_row(s, SYS_COLUMN, &row)) return 0;
  }
  for (int32_t i = 0; i < c.have[SYS_INDEX]; ++i) {
    cat_indexdesc row = c.indexes[i];
    if (row.Table < CAT_BUILTIN_TABLES) continue;
    row.Root = 0;
    row.NumKeys = 0;
    if (!insert_row(s, SYS_INDEX, &row)) return 0;
  }
  // A new base holds no relations; should it hold some, those rows are
  // not copied a second time.
  for (int32_t i = cat_table(s.base, SYS_REL)->Recs; i < c.have[SYS_REL]; ++i) {
    cat_reldesc row = c.rels[i];
    if (!insert_row(s, SYS_REL, &row)) return 0;
  }
  return 1;
}
