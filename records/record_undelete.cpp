// records/record_undelete.cpp - bringing a deleted record back (record
// layer), through the SYS_DELETED row that names it (row layout in
// records/record_delete.cpp).
//
// The record comes back at its old address with its old contents and keys;
// the delete rules that ran when it was deleted are not undone. Until its
// keys are added again every refusal marks the slot deleted again, so a
// refused undelete leaves the record as it was.
#include "records/change_internal.h"

namespace {

// The address of the SYS_DELETED row naming DBADR, 0 when there is none.
int32_t find_row(db_base *base, int32_t dbadr) {
  uint8_t row[REC_DELROW_SIZE] = {};
  mem_move(row + REC_DELADDR_AT, &dbadr, sizeof dbadr);
  uint8_t key[DB_KEYBUFSIZE] = {};
  if (!rec_buildkey(base, SYS_DELETED, REC_DELADDR_INDEX, row, key)) return 0;
  int32_t row_address = 0;
  bool failed = false;  // a search that failed leaves its code
  if (!rec_findkey(base, SYS_DELETED, REC_DELADDR_INDEX, key, &row_address, &failed)) return 0;
  return row_address;
}

// The checks an insert makes, on the stored record. The required check
// fills initial values into what it is given, and nothing of this record
// is written again: it runs on a copy, so that the keys added afterwards
// are those of the record as stored.
int16_t check_record(db_base *base, int16_t table, const void *record, int16_t *offending) {
  if (!rec_uniquecheck(base, table, record, 0, offending)) return 0;
  const int32_t size = cat_table(base, table)->Size;
  rec_block copy(mem_alloc(size));
  if (!copy) {
    err_set(DB_ENOMEM);
    return 0;
  }
  mem_movelarge(copy.get(), record, size);
  if (!rec_requiredcheck(base, table, copy.get(), offending)) return 0;
  return rec_insrulecheck(base, table, record, offending);
}

// The steps after the slot's mark was cleared; 0 before the keys were
// added means the slot is to be marked deleted again (REFUSED set).
int16_t bring_back(db_base *base, int32_t dbadr, int16_t *offending, bool *refused) {
  *refused = true;
  const int32_t rowaddr = find_row(base, dbadr);
  if (rowaddr == 0) {
    if (err_get() == 0) err_set(DB_EKEYNOTFOUND);
    return 0;
  }
  if (!rec_lock(base, rowaddr)) return 0;
  rec_heldlock held(base, rowaddr);  // released before the undelete returns
  rec_block row(rec_readstored(base, SYS_DELETED, rowaddr, nullptr, nullptr));
  if (!row) return 0;
  int16_t table;
  mem_move(&table, row.get() + REC_DELTABLE_AT, sizeof table);
  bool allowed = (rec_tablerights(base, table) & DB_RIGHT_INSERT) != 0;
  if (table == SYS_USER && !(base->datafile->open_flags & DAT_OPEN_USERADMIN)) allowed = false;
  if (!allowed) {
    err_set(DB_ENOTALLOWED);
    return 0;
  }
  rec_block record(rec_readstored(base, table, dbadr, nullptr, nullptr));
  if (!record) return 0;
  if (!check_record(base, table, record.get(), offending)) return 0;

  *refused = false;  // from here on nothing is undone
  if (!rec_addkeys(base, table, record.get(), dbadr, 0)) return 0;
  if (!rec_countrecords(base, table, 1)) return 0;
  if (!rec_removerecord(base, SYS_DELETED, rowaddr)) return 0;
  return rec_countrecords(base, SYS_DELETED, -1);
}

}  // namespace

int16_t rec_undeletecore(db_base *base, int32_t dbadr, int16_t *offending) {
  if (!dat_cleardeleted(base->datafile, dbadr)) return 0;  // 35: not deleted, or unreadable
  bool refused = false;
  if (bring_back(base, dbadr, offending, &refused)) return 1;
  if (refused) {
    int16_t code = err_get();
    (void)dat_markdeleted(base->datafile, dbadr);  // its own failure would hide the refusal
    err_set(code);
  }
  return 0;
}
