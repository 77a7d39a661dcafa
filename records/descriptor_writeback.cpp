// records/descriptor_writeback.cpp - changed catalog descriptors written
// back into their system-table rows, and the bookkeeping after a change of
// an index tree (record layer).
//
// An index descriptor whose Root or NumKeys changed is written back at once
// when the index file writes through (other programs read the rows), else
// marked dirty (DB_INX_DIRTY) for db_flush and db_close.
//
// A table descriptor whose Recs changed is written back at once, except
// when the count rose (an insert, an undelete, a SYS_DELETED row added) in
// an exclusive opening whose index file does not write through, for a
// table after SYS_USER that has a dirty index descriptor: its row then
// waits for that descriptor. Invariant: a table's stored row counts its
// Recs, or one of its index descriptors is dirty. Writing back the last
// dirty index descriptor of such a table stores the table's row first, so
// db_flush and db_close (rec_writedirty) bring both up to date; a
// descriptor whose table row could not be written stays dirty. No other
// program reads the rows meanwhile, and after a kill the index pages held
// back are lost as well: the reorganisation that recovers the base counts
// the records again. The catalog tables and SYS_USER, whose counts an open
// and a login rely on, are always written at once.
//
// The catalog is read at open through index 1 of SYS_TABLE, SYS_COLUMN and
// SYS_INDEX, whose roots the data-file header keeps (systable_root,
// syscolumn_root, sysindex_root). Whenever the root of one of these three
// indexes moves (a split adds a level, a delete collapses one), the header
// field follows it and the header is written, so a base never names a
// released page as the start of its catalog.
#include "records/records_internal.h"

namespace {

// The header field that keeps the root of index 1 of TABLE, or null.
int32_t *header_root(db_base *base, int16_t table, int16_t index) {
  if (index != 1) return nullptr;
  dat_header &h = base->datafile->header;
  switch (table) {
    case SYS_TABLE:
      return &h.systable_root;
    case SYS_COLUMN:
      return &h.syscolumn_root;
    case SYS_INDEX:
      return &h.sysindex_root;
    default:
      return nullptr;
  }
}

// The header root follows the descriptor. 0 with DB_EWRITE (38) when the
// header could not be written.
int16_t follow_root(db_base *base, int16_t table, int16_t index) {
  int32_t *root = header_root(base, table, index);
  const int32_t now = cat_index(base, table, index)->Root;
  if (root == nullptr || *root == now) return 1;
  *root = now;
  if (dat_writeheader(base->datafile)) return 1;
  err_set(DB_EWRITE);
  return 0;
}

// The descriptor ROW of SYSTABLE packed and stored over its row, as the
// rewrite of an update stores a record, without what only an update needs:
// no column keeps its stored value, no key moves and no version is
// compared, so the stored row is not read first. 0 with 21 or 36 (also for
// a row marked deleted).
int16_t store_row(db_base *base, int16_t systable, void *row) {
  stored_rights rights(systable, row);
  int32_t length = 0;
  void *body = rec_packed(base, systable, row, &length);
  if (body == nullptr) return 0;
  const int16_t ok =
      dat_rewrite(base->datafile, systable, length, body, 0, rec_address(row)) ? 1 : 0;
  mem_free(body);
  return ok;
}

// The number of dirty index descriptors of TABLE.
int16_t dirty_indexes(db_base *base, int16_t table) {
  int16_t n = 0;
  const cat_tabledesc &t = *cat_table(base, table);
  for (int16_t i = 0; i < t.Indexes && cat_validindex(base, table, i); ++i)
    if ((cat_index(base, table, i)->Flags & DB_INX_DIRTY) != 0) ++n;
  return n;
}

// The row of the table of index descriptor X, when X is the last dirty
// index descriptor of a table whose Recs may have waited for it. 0 with
// the code of the write when it could not be stored.
int16_t store_waiting_table(db_base *base, const cat_indexdesc &x) {
  if ((x.Flags & DB_INX_DIRTY) == 0 || x.Table <= SYS_USER || !cat_validtable(base, x.Table))
    return 1;
  if (dirty_indexes(base, x.Table) > 1) return 1;  // another one carries the row
  return store_row(base, SYS_TABLE, cat_table(base, x.Table));
}

}  // namespace

bool rec_recsmaywait(db_base *base, int16_t table) {
  if (table <= SYS_USER || !dat_isexclusive(base->datafile) || rec_indexshared(base)) return false;
  return dirty_indexes(base, table) > 0;
}

int16_t rec_writecount(db_base *base, int16_t table) {
  if (rec_recsmaywait(base, table)) return 1;
  return rec_writeback(base, SYS_TABLE, cat_table(base, table));
}

int16_t rec_settlerow(db_base *base, db_cursor *cursor, int32_t dbadr) {
  if (dbadr == 0 && cursor != nullptr) dbadr = bt_cursoraddr(cursor, nullptr);
  if (dbadr == 0) return 1;  // the read or change reports it
  for (int16_t t = SYS_USER + 1; t < base->ntables; ++t) {
    if (cat_table(base, t)->Address != dbadr) continue;
    if (!rec_recsmaywait(base, t)) return 1;
    const cat_tabledesc &table = *cat_table(base, t);
    for (int16_t i = 0; i < table.Indexes && cat_validindex(base, t, i); ++i) {
      cat_indexdesc *x = cat_index(base, t, i);
      if ((x->Flags & DB_INX_DIRTY) != 0 && !rec_writeback(base, SYS_INDEX, x)) return 0;
    }
    return 1;
  }
  return 1;
}

int16_t rec_writeback(db_base *base, int16_t systable, void *descriptor) {
  if (systable == SYS_INDEX) {
    auto *x = static_cast<cat_indexdesc *>(descriptor);
    if (!store_waiting_table(base, *x)) return 0;  // still dirty: tried again later
    x->Flags = static_cast<uint16_t>(x->Flags & ~DB_INX_DIRTY);
    if (store_row(base, systable, descriptor)) return 1;
    // Still to be written: a later flush or close tries again.
    x->Flags = static_cast<uint16_t>(x->Flags | DB_INX_DIRTY);
    return 0;
  }
  return store_row(base, systable, descriptor);
}

int16_t rec_treechanged(db_base *base, int16_t table, int16_t index) {
  cat_indexdesc *x = cat_index(base, table, index);
  int16_t ok = follow_root(base, table, index);
  if (rec_indexshared(base)) {
    if (ok) ok = rec_writeback(base, SYS_INDEX, x);
  } else {
    x->Flags = static_cast<uint16_t>(x->Flags | DB_INX_DIRTY);
  }
  // A root the tree dropped goes once the stored descriptor (or, in an
  // exclusive opening, which no other program reads, the one in memory)
  // names the new one.
  if (ok && !ind_releaseretired(base->indexfile)) ok = 0;
  return ok;
}

int16_t rec_afterbtree(db_base *base, int16_t table, int16_t index, int ok) {
  if (ok) return rec_treechanged(base, table, index);
  const int16_t code = err_get();
  (void)rec_treechanged(base, table, index);
  err_set(code);
  return 0;
}

int16_t rec_writedirty(db_base *base) {
  for (int16_t i = 0; i < base->nindexes; ++i) {
    cat_indexdesc &x = base->indexes[i];
    if ((x.Flags & DB_INX_DIRTY) != 0 && !rec_writeback(base, SYS_INDEX, &x)) return 0;
  }
  return 1;
}
