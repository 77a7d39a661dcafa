// Test support: the consistency check of an open base. It walks the data
// file's allocations to find the live records of every table, builds the
// key of each live record for every index of its table, walks every index
// tree, and demands:
//  (1) the allocations lie back to back and every moved record's copy
//      exists (dat_check);
//  (2) every live record belongs to a table of the catalog;
//  (3) each table's Recs is the number of its live records;
//  (4) each index holds exactly one entry (key, address) for every live
//      record of its table whose key can be built, and nothing else; its
//      NumKeys is that number;
//  (5) every tree keeps the B-tree invariants, and every page of the index
//      file is in one tree or on the free chain (bt_check);
//  (6) the data-file header's three catalog roots are the roots of index 1
//      of SYS_TABLE, SYS_COLUMN and SYS_INDEX.
// base_check_stored adds what holds only when no call failed half-way:
//  (7) every table's stored SYS_TABLE row counts its Recs, and every index
//      descriptor not marked dirty is its stored SYS_INDEX row (Root and
//      NumKeys). In an exclusive opening whose index file does not write
//      through, the row of a table after SYS_USER may count other Recs
//      while one of the table's index descriptors is dirty: its count then
//      waits for that descriptor's write-back.
// Run it on a base opened without a user whose rights hide columns: the
// records are read through the read core, which nulls unreadable columns.
// The error cell is left as it was found.
#ifndef TARVELO_TESTS_SUPPORT_BASE_CHECK_H
#define TARVELO_TESTS_SUPPORT_BASE_CHECK_H

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog.h"
#include "datafile/datafile.h"
#include "indexfile/indexfile.h"
#include "platform/memory.h"
#include "records/records.h"
#include "tarvelo.h"

namespace base_check_detail {

struct entry {
  int32_t address;
  uint8_t key[DB_KEYBUFSIZE + 2];
};

inline bool by_address(const entry &a, const entry &b) { return a.address < b.address; }

// The record at ADDRESS of TABLE as a record buffer (a SYS_BLOB record
// with its data); empty when it cannot be read.
inline std::vector<uint8_t> read_record(db_base *base, int16_t table, int32_t address) {
  if (table == SYS_BLOB) {
    void *blob = rec_readblob(base, nullptr, nullptr, address, 0);
    if (blob == nullptr) return {};
    int32_t size = 0;
    std::memcpy(&size, static_cast<uint8_t *>(blob) + 4, sizeof size);
    int32_t bytes = cat_table(base, table)->Size + (size > 0 ? size : 0);
    std::vector<uint8_t> out(static_cast<const uint8_t *>(blob),
                             static_cast<const uint8_t *>(blob) + bytes);
    mem_free(blob);
    return out;
  }
  std::vector<uint8_t> out(static_cast<size_t>(cat_table(base, table)->Size));
  if (!rec_read(base, table, out.data(), nullptr, address, 0, nullptr)) return {};
  return out;
}

inline std::string check(db_base *base) {
  db_datafile *df = base->datafile;
  db_indexfile *f = base->indexfile;
  if (!dat_check(df, nullptr)) return "(1) the data file's allocations are broken";

  std::vector<std::vector<int32_t>> live(static_cast<size_t>(base->ntables));
  for (int32_t offset = DAT_FIRST_REC; offset < df->header.next_rec;) {
    dat_slot slot{};
    if (!dat_readslot(df, offset, &slot)) return "(1) unreadable slot at " + std::to_string(offset);
    if (!(slot.flags & DAT_SLOT_MOVEDCOPY) && !(slot.flags & DAT_SLOT_DELETED)) {
      if (!cat_validtable(base, slot.table))
        return "(2) live record of table " + std::to_string(slot.table) + " at " +
               std::to_string(offset);
      live[static_cast<size_t>(slot.table)].push_back(offset);
    }
    offset += dat_allocsize(df, slot);
  }

  std::vector<bt_tree> trees;
  for (int16_t t = 0; t < base->ntables; ++t) {
    const cat_tabledesc *table = cat_table(base, t);
    const std::string name = "table " + std::to_string(t) + " (" + table->Name + ")";
    if (table->Recs != static_cast<int32_t>(live[t].size()))
      return "(3) " + name + " counts " + std::to_string(table->Recs) + " records, holds " +
             std::to_string(live[t].size());
    std::vector<std::vector<uint8_t>> records;
    for (int32_t address : live[t]) {
      records.push_back(read_record(base, t, address));
      if (records.back().empty()) return "(3) " + name + ": unreadable record " +
                                         std::to_string(address);
    }
    for (int16_t i = 0; i < table->Indexes; ++i) {
      if (!cat_validindex(base, t, i)) return "(4) " + name + ": index rows missing";
      const bt_tree tree = cat_tree(base, t, i);
      trees.push_back(tree);
      const std::string where = name + " index " + std::to_string(i);

      std::vector<entry> expected;
      for (size_t r = 0; r < live[t].size(); ++r) {
        entry e{};
        e.address = live[t][r];
        if (rec_buildkey(base, t, i, records[r].data(), e.key)) expected.push_back(e);
      }
      std::vector<entry> found;
      db_cursor cursor{};
      if (bt_setcursor(f, 1, &tree, &cursor)) {
        while (bt_skip(&cursor, 1)) {
          entry e{};
          e.address = bt_cursoraddr(&cursor, e.key);
          found.push_back(e);
        }
      }
      if (tree.NumKeys != static_cast<int32_t>(found.size()))
        return "(4) " + where + ": NumKeys " + std::to_string(tree.NumKeys) + ", tree holds " +
               std::to_string(found.size());
      if (expected.size() != found.size())
        return "(4) " + where + ": " + std::to_string(expected.size()) + " keys expected, " +
               std::to_string(found.size()) + " found";
      std::stable_sort(expected.begin(), expected.end(), by_address);
      std::stable_sort(found.begin(), found.end(), by_address);
      for (size_t k = 0; k < found.size(); ++k) {
        if (expected[k].address != found[k].address ||
            db_compare(tree.Type, expected[k].key, found[k].key) != 0)
          return "(4) " + where + ": entry of record " + std::to_string(found[k].address) +
                 " differs from the record's key (expected record " +
                 std::to_string(expected[k].address) + ")";
      }
    }
  }

  char why[200] = {};
  if (!bt_check(f, trees.data(), static_cast<int32_t>(trees.size()), why, sizeof why))
    return std::string("(5) ") + why;

  const dat_header &h = df->header;
  if (h.systable_root != cat_index(base, SYS_TABLE, 1)->Root ||
      h.syscolumn_root != cat_index(base, SYS_COLUMN, 1)->Root ||
      h.sysindex_root != cat_index(base, SYS_INDEX, 1)->Root)
    return "(6) the header's catalog roots are not those of the catalog indexes";
  return "";
}

// A dirty index descriptor of TABLE carries a Recs of its row still to be
// written, in an exclusive opening whose index file does not write
// through; the catalog tables and SYS_USER never wait.
inline bool count_may_wait(db_base *base, int16_t table) {
  if (table <= SYS_USER || !dat_isexclusive(base->datafile) ||
      (base->indexfile->open_flags & IND_OPEN_WRITETHROUGH) != 0)
    return false;
  for (int16_t i = 0; i < base->tables[table].Indexes && cat_validindex(base, table, i); ++i)
    if ((cat_index(base, table, i)->Flags & DB_INX_DIRTY) != 0) return true;
  return false;
}

inline std::string check_stored(db_base *base) {
  for (int16_t t = 0; t < base->ntables; ++t) {
    const cat_tabledesc &table = base->tables[t];
    if (count_may_wait(base, t)) continue;
    void *row = rec_readstored(base, SYS_TABLE, table.Address, nullptr, nullptr);
    const bool same = row != nullptr && static_cast<cat_tabledesc *>(row)->Recs == table.Recs;
    mem_free(row);
    if (!same) return "(7) table " + std::to_string(t) + ": its stored row counts other Recs";
  }
  for (int16_t i = 0; i < base->nindexes; ++i) {
    const cat_indexdesc &x = base->indexes[i];
    if ((x.Flags & DB_INX_DIRTY) != 0) continue;
    void *row = rec_readstored(base, SYS_INDEX, x.Address, nullptr, nullptr);
    const auto *stored = static_cast<cat_indexdesc *>(row);
    const bool same = row != nullptr && stored->Root == x.Root && stored->NumKeys == x.NumKeys;
    mem_free(row);
    if (!same)
      return "(7) index row " + std::to_string(i) + ": stored root or key count differs";
  }
  return "";
}

}  // namespace base_check_detail

// base_check: the empty text when BASE is consistent (see above), else what
// was found first.
inline std::string base_check(db_base *base) {
  const int16_t code = err_get();
  std::string why = base_check_detail::check(base);
  err_set(code);
  return why;
}

// base_check_stored: base_check, and (7): the descriptors in memory are the
// stored rows. A call that failed after writing part of its work (an insert
// whose SYS_TABLE row could not be rewritten) breaks (7) and nothing else.
inline std::string base_check_stored(db_base *base) {
  const int16_t code = err_get();
  std::string why = base_check_detail::check(base);
  if (why.empty()) why = base_check_detail::check_stored(base);
  err_set(code);
  return why;
}

#endif
