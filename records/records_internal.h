// records/records_internal.h - helpers shared by the record cores and the
// insert steps (record layer only; the layers above use records/records.h).
#ifndef TARVELO_RECORDS_RECORDS_INTERNAL_H
#define TARVELO_RECORDS_RECORDS_INTERNAL_H

#include <cstdint>

#include "records/records.h"

// Every record buffer starts with its Address column: the record's dbadr as
// 4 little-endian bytes at offset 0. A table narrower than that (the empty
// SYS_DUMMY tables) has no room for it.
constexpr int32_t REC_ADDRESS_SIZE = 4;

int32_t rec_address(const void *record);
// rec_setaddress: the Address column of RECORD of TABLE, when the table's
// row has room for it.
void rec_setaddress(db_base *base, int16_t table, void *record, int32_t dbadr);

// rec_indexshared: the index file writes every change through (any of its
// open flags 0x0007), so a changed index descriptor is written back at once
// instead of being marked dirty.
bool rec_indexshared(const db_base *base);

// rec_recsmaywait: the stored row of TABLE may go on counting other Recs
// than its descriptor until one of the table's dirty index descriptors is
// written back (the rule is at the top of records/descriptor_writeback.cpp).
bool rec_recsmaywait(db_base *base, int16_t table);
// rec_writecount: after Recs of TABLE rose, its SYS_TABLE row written
// back, unless it may wait. 1, or the code of rec_writeback.
[[nodiscard]] int16_t rec_writecount(db_base *base, int16_t table);

// rec_nullcolumns: every column 1 .. Cols-1 of TABLE in RECORD whose flags
// lack RIGHT (DB_RIGHT_*) gets its type's null value.
void rec_nullcolumns(db_base *base, int16_t table, void *record, uint16_t right);

// The read cores with a choice of rights: USERRIGHTS false reads every
// column as stored. The rewrite reads the old record so, because a column
// the user may neither read nor change must keep its stored value.
[[nodiscard]] int16_t rec_readcore(db_base *base, int16_t table, void *record, db_cursor *cursor,
                                   int32_t dbadr, int16_t lock, int32_t *version,
                                   bool userrights);
[[nodiscard]] void *rec_readblobcore(db_base *base, void *previous, db_cursor *cursor,
                                     int32_t dbadr, int16_t lock, bool userrights);
// rec_packed: the stored body of RECORD of TABLE in a block of its own,
// which the caller returns with mem_free, and its size in *LENGTH; null
// with 21.
[[nodiscard]] void *rec_packed(db_base *base, int16_t table, const void *record, int32_t *length);

// While it lives, the rights bits of a SYS_TABLE or SYS_COLUMN row in
// RECORD read all four, as such rows are stored: a login's narrowed rights
// live in memory only. They come back when it goes.
class stored_rights {
 public:
  stored_rights(int16_t table, void *record);
  ~stored_rights();
  stored_rights(const stored_rights &) = delete;
  stored_rights &operator=(const stored_rights &) = delete;

 private:
  uint8_t *at_ = nullptr;
  uint16_t flags_ = 0;
};

// rec_afterbtree: the bookkeeping after a B-tree call on index INDEX of
// TABLE whose result was OK (root and count already copied back). On
// success this is rec_treechanged. After a failure the changed tree is
// still recorded (written back when shared, else marked dirty; the header
// root followed) and the tree's error code is kept; the result is 0.
[[nodiscard]] int16_t rec_afterbtree(db_base *base, int16_t table, int16_t index, int ok);

// rec_findkey: an ascending search for KEY in index INDEX of TABLE, without
// address or patterns, on a cursor of its own. 1 found (ADDR, when not null,
// gets the address under the cursor), 0 not found. *FAILED is set when the
// search itself set an error code (which is left in the cell); otherwise
// the cell is as it was before the search.
int rec_findkey(db_base *base, int16_t table, int16_t index, const void *key, int32_t *addr,
                bool *failed);

#endif
