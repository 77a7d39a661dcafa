// records/record_delete.cpp - deleting a record (record layer): the delete
// core with its SYS_DELETED bookkeeping, removing a record and removing its
// keys.
//
// States of a record (the deleted flag is the first slot's, see the slot
// format in datafile/record_slots.cpp):
//   live                  slot not marked, keys in every index that can
//                         hold them
//   deleted-and-recorded  slot marked deleted, no keys, a SYS_DELETED row
//                         names it: db_undelete can bring it back
//   deleted-for-good      slot marked deleted, its space counted in the
//                         header's released bytes
// A delete takes a live record of a recorded table to deleted-and-recorded
// and one of any other table to deleted-for-good; deleting its SYS_DELETED
// row makes a deleted-and-recorded record deleted-for-good.
//
// SYS_DELETED row (table 5, 10 bytes in a record buffer):
//   OFFSET SIZE NAME     MEANING
//   0      4    Address  the row's own address
//   4      4    DelAddr  address of the deleted record (key of index 1)
//   8      2    Table    its table number
#include "records/change_internal.h"

namespace {

// A SYS_DELETED row naming the record DBADR of TABLE, stored with its keys.
int16_t record_deletion(db_base *base, int16_t table, int32_t dbadr) {
  // SYS_DELETED keeps its built-in layout in every base (the catalog load
  // takes the Size of the system tables from the built-in catalog).
  uint8_t row[REC_DELROW_SIZE] = {};
  mem_move(row + REC_DELADDR_AT, &dbadr, sizeof dbadr);
  mem_move(row + REC_DELTABLE_AT, &table, sizeof table);
  if (!rec_storenew(base, SYS_DELETED, row)) return 0;
  return rec_countrecords(base, SYS_DELETED, 1);
}

// Keys removed and slot marked, for RECORD (the stored record at DBADR).
int16_t remove_stored(db_base *base, int16_t table, const void *record, int32_t dbadr) {
  if (!rec_removekeys(base, table, record, dbadr)) return 0;
  return dat_markdeleted(base->datafile, dbadr) ? 1 : 0;
}

}  // namespace

int16_t rec_removekeys(db_base *base, int16_t table, const void *record, int32_t dbadr) {
  const int16_t n = cat_table(base, table)->Indexes;
  for (int16_t i = 0; i < n && cat_validindex(base, table, i); ++i) {
    uint8_t key[DB_KEYBUFSIZE] = {};
    if (!rec_buildkey(base, table, i, record, key)) continue;  // never entered (rec_addkeys)
    bt_tree tree = cat_tree(base, table, i);
    int ok = bt_delete(base->indexfile, key, dbadr, &tree);
    cat_settree(base, table, i, tree);
    if (!rec_afterbtree(base, table, i, ok)) return 0;
  }
  return 1;
}

int16_t rec_removerecord(db_base *base, int16_t table, int32_t dbadr) {
  rec_block record(rec_readstored(base, table, dbadr, nullptr, nullptr));
  if (!record) return 0;
  return remove_stored(base, table, record.get(), dbadr);
}

int16_t rec_deletecore(db_base *base, int16_t table, int32_t dbadr, int16_t *offending) {
  if (!(rec_tablerights(base, table) & DB_RIGHT_DELETE)) {
    err_set(DB_ENOTALLOWED);
    return 0;
  }
  int16_t deleted = 0;
  rec_block record(rec_readstored(base, table, dbadr, nullptr, &deleted));
  if (!record) return 0;
  // A record marked deleted has no keys left to remove; refusing it here
  // keeps its delete rules from reaching children by a key it no longer has.
  if (deleted) {
    err_set(DB_EKEYNOTFOUND);
    return 0;
  }
  if (table == SYS_DELETED) {
    // Deleting the row makes the deletion of the record it names final.
    int32_t named;
    mem_move(&named, record.get() + REC_DELADDR_AT, sizeof named);
    if (!dat_release(base->datafile, named)) return 0;
  }
  if (!rec_deleterules(base, table, record.get(), offending)) return 0;
  if (!remove_stored(base, table, record.get(), dbadr)) return 0;
  if (!rec_countrecords(base, table, -1)) return 0;
  if (table == SYS_REL) rec_relforget(base, dbadr);
  if (rec_isrecorded(table)) return record_deletion(base, table, dbadr);
  return dat_release(base->datafile, dbadr) ? 1 : 0;
}
