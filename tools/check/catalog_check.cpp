// tools/check/catalog_check.cpp - the catalog of a base against itself,
// its data file and its header.
//
// What a sound catalog looks like, checked here:
//  (1) Each table's Recs is the number of its live records.
//  (2) The tables' Cols and Indexes add up to the rows loaded from
//      SYS_COLUMN and SYS_INDEX, and column c (index i) of table t is the
//      row with Table t and Number c (i).
//  (3) Column 0 of every table is its DBADR Address at offset 0; every
//      column of a user table has a type and lies inside the row.
//  (4) An index has 1 to 16 key columns, each a column of its table.
//  (5) A relation names tables and indexes of the base; each table's
//      Children and Parents count the relations it is in.
//  (6) The header's anchors are the first rows of SYS_TABLE, SYS_COLUMN
//      and SYS_INDEX and the roots of their index 1.
//  (7) A live SYS_DELETED row names a deleted record of its Table.
//  (8) released is what the given-up allocations hold (check_released).
//  (9) Every live catalog row in the data file is a loaded descriptor, and
//      every loaded descriptor a live row (check_rows).
#include <algorithm>
#include <cstring>
#include <vector>

#include "datafile/datafile.h"
#include "platform/memory.h"
#include "records/records.h"
#include "tools/check/base_check.h"

namespace {

constexpr int16_t kFirstUserTable = CAT_BUILTIN_TABLES;
constexpr int16_t kMaxType = DB_USERTYPE_LAST;

// Smallest room a column of a fixed-size type needs (0: no fixed size).
int32_t fixed_room(int16_t type) {
  switch (type) {
    case DB_WORD: return 2;
    case DB_LONG: case DB_DBADR: case DB_DATE: return 4;
    case DB_FLOAT: case DB_TIME: return 8;
    case DB_TSTMP: return 12;
    case DB_BLOB8: case DB_BLOB9: case DB_BLOB10: case DB_PIC: return 4;
    case DB_BLOBREF: return 76;
    default: return 0;
  }
}

void check_layout(db_base *base, check_report *report) {
  int32_t cols = 0, indexes = 0;
  for (int16_t t = 0; t < base->ntables; ++t) {
    cols += cat_table(base, t)->Cols;
    indexes += cat_table(base, t)->Indexes;
  }
  if (cols != base->nfields)
    report->add(check_repair::not_by_reorg,
                "catalog: the tables have %d columns in all, SYS_COLUMN holds %d rows", cols,
                base->nfields);
  if (indexes != base->nindexes)
    report->add(check_repair::not_by_reorg,
                "catalog: the tables have %d indexes in all, SYS_INDEX holds %d rows", indexes,
                base->nindexes);

  for (int16_t t = 0; t < base->ntables; ++t) {
    const cat_tabledesc *td = cat_table(base, t);
    const std::string tname = check_tablename(base, t);
    if (td->Table != t)
      report->add(check_repair::not_by_reorg, "%s: its SYS_TABLE row has the number %d",
                  tname.c_str(), td->Table);
    for (int16_t c = 0; c < td->Cols; ++c) {
      if (!cat_validfield(base, t, c)) {
        report->add(check_repair::not_by_reorg, "%s: column %d has no SYS_COLUMN row",
                    tname.c_str(), c);
        break;
      }
      const cat_fielddesc *f = cat_field(base, t, c);
      if (f->Table != t || f->Number != c) {
        report->add(check_repair::not_by_reorg,
                    "%s: column %d is the SYS_COLUMN row of table %d, column %d", tname.c_str(),
                    c, f->Table, f->Number);
        break;
      }
      char fname[CAT_NAMESIZE];
      cat_copyname(fname, f->Name);
      if (c == 0 && (f->Type != DB_DBADR || f->Addr != 0 || f->Size != 4))
        report->add(check_repair::not_by_reorg,
                    "%s: column 0 (%s) is not a DBADR Address at offset 0", tname.c_str(), fname);
      if (t < kFirstUserTable) continue;  // the built-in layout wins for system tables
      if (f->Type < 0 || f->Type > kMaxType)
        report->add(check_repair::not_by_reorg, "%s: column %s has the unknown type %d",
                    tname.c_str(), fname, f->Type);
      else if (f->Size < 1 || f->Size < fixed_room(f->Type))
        report->add(check_repair::not_by_reorg, "%s: column %s has room for %d bytes only",
                    tname.c_str(), fname, f->Size);
      if (f->Addr < 0 || int64_t{f->Addr} + f->Size > td->Size)
        report->add(check_repair::not_by_reorg,
                    "%s: column %s (bytes %d to %lld) lies outside the row of %d bytes",
                    tname.c_str(), fname, f->Addr, static_cast<long long>(int64_t{f->Addr} + f->Size),
                    td->Size);
    }
    for (int16_t i = 0; i < td->Indexes; ++i) {
      if (!cat_validindex(base, t, i)) {
        report->add(check_repair::not_by_reorg, "%s: index %d has no SYS_INDEX row",
                    tname.c_str(), i);
        break;
      }
      const cat_indexdesc *x = cat_index(base, t, i);
      const std::string iname = check_indexname(base, t, i);
      if (x->Table != t || x->Number != i) {
        report->add(check_repair::not_by_reorg, "%s is the SYS_INDEX row of table %d, index %d",
                    iname.c_str(), x->Table, x->Number);
        break;
      }
      const int32_t n = x->InxCols.bytes / 4;
      if (x->InxCols.bytes % 4 != 0 || n < 1 || n > CAT_MAXKEYCOLS) {
        report->add(check_repair::not_by_reorg, "%s: InxCols holds %d bytes, not 1 to 16 columns",
                    iname.c_str(), x->InxCols.bytes);
        continue;
      }
      for (int32_t k = 0; k < n; ++k)
        if (x->InxCols.cols[k].column < 0 || x->InxCols.cols[k].column >= td->Cols)
          report->add(check_repair::not_by_reorg, "%s: key column %d is column %d, not one of %s",
                      iname.c_str(), k + 1, x->InxCols.cols[k].column, tname.c_str());
    }
  }
}

void check_relations(db_base *base, check_report *report) {
  const int32_t n = cat_table(base, SYS_REL)->Recs;
  std::vector<int32_t> children(static_cast<size_t>(base->ntables), 0),
      parents(static_cast<size_t>(base->ntables), 0);
  for (int32_t r = 0; r < n && base->relations != nullptr; ++r) {
    const cat_reldesc &rel = base->relations[r];
    const bool ref_ok = cat_validindex(base, rel.RefTable, rel.RefIndex);
    const bool rel_ok = cat_validindex(base, rel.RelTable, rel.RelIndex);
    if (!ref_ok || !rel_ok) {
      report->add(check_repair::not_by_reorg,
                  "relation %d: table %d index %d or table %d index %d is not in the base", r + 1,
                  rel.RefTable, rel.RefIndex, rel.RelTable, rel.RelIndex);
      continue;
    }
    children[static_cast<size_t>(rel.RefTable)]++;
    parents[static_cast<size_t>(rel.RelTable)]++;
  }
  for (int16_t t = 0; t < base->ntables; ++t) {
    const cat_tabledesc *td = cat_table(base, t);
    if (td->Children != children[static_cast<size_t>(t)] ||
        td->Parents != parents[static_cast<size_t>(t)])
      report->add(check_repair::not_by_reorg,
                  "%s: Children %d and Parents %d, but it is the parent in %d relations and the "
                  "child in %d",
                  check_tablename(base, t).c_str(), td->Children, td->Parents,
                  children[static_cast<size_t>(t)], parents[static_cast<size_t>(t)]);
  }
}

void check_anchors(db_base *base, check_report *report) {
  const dat_header &h = base->datafile->header;
  if (h.systable_rec != cat_table(base, SYS_TABLE)->Address ||
      h.syscolumn_rec != cat_field(base, SYS_TABLE, 0)->Address ||
      h.sysindex_rec != cat_index(base, SYS_TABLE, 0)->Address)
    report->add(check_repair::by_reorg,
                "data file: the header's first catalog rows (%d, %d, %d) are not those of the "
                "catalog (%d, %d, %d)",
                h.systable_rec, h.syscolumn_rec, h.sysindex_rec, cat_table(base, SYS_TABLE)->Address,
                cat_field(base, SYS_TABLE, 0)->Address, cat_index(base, SYS_TABLE, 0)->Address);
  const int32_t roots[3] = {h.systable_root, h.syscolumn_root, h.sysindex_root};
  for (int16_t t = SYS_TABLE; t <= SYS_INDEX; ++t)
    if (roots[t] != cat_index(base, t, 1)->Root)
      report->add(check_repair::by_reorg,
                  "data file: the header names page %d as the root of %s, its SYS_INDEX row %d",
                  roots[t], check_indexname(base, t, 1).c_str(), cat_index(base, t, 1)->Root);
}

bool recorded_table(int16_t t) {
  return t >= kFirstUserTable || t == SYS_CALC || t == SYS_QUERY || t == SYS_REPORT ||
         t == SYS_BATCH;
}

// (8) released counts the allocations given up: the first allocation of
// each moved record (its first move) and the copies a second move left
// behind, by their capacity; each record deleted for good with the
// allocation holding it and the slot's overhead. A deleted SYS_DELETED row
// was released when it was deleted, not when an undelete removed it: the
// file cannot tell, so released may hold those or not.
void check_released(db_base *base, const data_walk &walk, const std::vector<int32_t> &named,
                    check_report *report) {
  const dat_header &h = base->datafile->header;
  const int64_t overhead = int64_t{h.slot_offset} + h.slot_size;
  int64_t least = 0, open = 0;
  for (const walk_record &r : walk.records) {
    if (r.moved_to != 0) least += r.capacity;
    if (!r.deleted) continue;
    int64_t holder = r.capacity;
    if (r.moved_to != 0) {
      auto c = std::lower_bound(walk.copies.begin(), walk.copies.end(), r.moved_to,
                                [](const walk_copy &x, int32_t a) { return x.address < a; });
      if (c == walk.copies.end() || c->address != r.moved_to) return;  // reported by the walk
      holder = c->capacity;
    }
    if (r.table == SYS_DELETED)
      open += holder + overhead;
    else if (!recorded_table(r.table) ||
             !std::binary_search(named.begin(), named.end(), r.address))
      least += holder + overhead;
  }
  for (const walk_copy &c : walk.copies)
    if (c.claims == 0) least += c.capacity;
  if (h.released < least || h.released > least + open) {
    std::string expected = std::to_string(least);
    if (open > 0) expected += " to " + std::to_string(least + open);
    report->add(check_repair::by_reorg,
                "data file: released is %d, but the allocations given up hold %s bytes",
                h.released, expected.c_str());
  }
}

// SYS_DELETED rows (Address, DelAddr, Table). NAMED gets the addresses the
// live rows name, ascending.
void check_deleted(db_base *base, const data_walk &walk, check_report *report,
                   std::vector<int32_t> *named_out) {
  std::vector<int32_t> &named_list = *named_out;
  for (const walk_record &r : walk.records) {
    if (r.table != SYS_DELETED || r.deleted) continue;
    void *row = rec_readstored(base, SYS_DELETED, r.address, nullptr, nullptr);
    if (row == nullptr) continue;  // reported with the records
    int32_t deladdr = 0;
    int16_t table = 0;
    std::memcpy(&deladdr, static_cast<uint8_t *>(row) + 4, 4);
    std::memcpy(&table, static_cast<uint8_t *>(row) + 8, 2);
    mem_free(row);
    named_list.push_back(deladdr);
    const walk_record *named = walk.find(deladdr);
    if (named == nullptr || !named->deleted || named->table != table)
      report->add(check_repair::by_reorg,
                  "SYS_DELETED row at %d: it names the record at %d of table %d, %s", r.address,
                  deladdr, table,
                  named == nullptr ? "where no record is"
                  : !named->deleted ? "which is not deleted"
                                    : "which is a record of another table");
  }
  std::sort(named_list.begin(), named_list.end());
}

// (9) The rows of SYS_TABLE, SYS_COLUMN, SYS_INDEX and SYS_REL in the data
// file are the descriptors the catalog loaded, each once.
void check_rows(db_base *base, const data_walk &walk, check_report *report) {
  static const char *const kNames[] = {"SYS_TABLE", "SYS_COLUMN", "SYS_INDEX", "SYS_REL"};
  std::vector<int32_t> loaded[4];
  for (int16_t t = 0; t < base->ntables; ++t) loaded[SYS_TABLE].push_back(cat_table(base, t)->Address);
  for (int16_t f = 0; f < base->nfields; ++f) loaded[SYS_COLUMN].push_back(base->fields[f].Address);
  for (int16_t i = 0; i < base->nindexes; ++i) loaded[SYS_INDEX].push_back(base->indexes[i].Address);
  for (int32_t r = 0; r < cat_table(base, SYS_REL)->Recs && base->relations != nullptr; ++r)
    loaded[SYS_REL].push_back(base->relations[r].Address);
  for (int16_t t = SYS_TABLE; t <= SYS_REL; ++t) {
    std::vector<int32_t> &have = loaded[t];
    std::sort(have.begin(), have.end());
    for (size_t k = 1; k < have.size(); ++k)
      if (have[k] == have[k - 1])
        report->add(check_repair::not_by_reorg, "catalog: the %s row at %d was loaded twice",
                    kNames[t], have[k]);
    std::vector<int32_t> stored;
    for (const walk_record &r : walk.records)
      if (r.table == t && !r.deleted) stored.push_back(r.address);
    for (int32_t at : stored)
      if (!std::binary_search(have.begin(), have.end(), at))
        report->add(check_repair::not_by_reorg,
                    "catalog: the %s row at %d is not part of the catalog loaded", kNames[t], at);
    for (int32_t at : have)
      if (!std::binary_search(stored.begin(), stored.end(), at))
        report->add(check_repair::not_by_reorg,
                    "catalog: a %s row loaded from %d is no live row there", kNames[t], at);
  }
}

}  // namespace

void check_catalog(db_base *base, const data_walk &walk, check_report *report) {
  const int16_t code = err_get();
  if (walk.complete) {
    for (int16_t t = 0; t < base->ntables; ++t) {
      const int64_t live = walk.tables[static_cast<size_t>(t)].live;
      if (cat_table(base, t)->Recs != live)
        report->add(check_repair::by_reorg,
                    "%s: Recs is %d, but the data file holds %lld live records of it",
                    check_tablename(base, t).c_str(), cat_table(base, t)->Recs,
                    static_cast<long long>(live));
    }
  }
  check_layout(base, report);
  if (walk.complete) check_rows(base, walk, report);
  check_relations(base, report);
  check_anchors(base, report);
  std::vector<int32_t> named;
  check_deleted(base, walk, report, &named);
  if (walk.complete) check_released(base, walk, named, report);
  err_set(code);
}
