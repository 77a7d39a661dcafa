// records/record_read.cpp - the read cores: one stored record into a record
// buffer, and a SYS_BLOB record into a buffer of its own (record layer).
//
// The record is unpacked by the columns of the table the caller names; the
// slot's own table number is not compared with it. A record marked deleted
// is still returned, with the warning DB_WDELETED (41) in the error cell.
#include <climits>

#include "records/records_internal.h"
#include "types/types.h"

namespace {

// SYS_BLOB: the fixed columns Size, Ext, Name and Flags end here; the blob
// data follows (the record buffer is the stored body after the address).
constexpr int32_t kBlobFixedEnd = REC_ADDRESS_SIZE + 74;

// The address read: DBADR, else the one under CURSOR; 0 sets DB_ENOADDR.
int32_t address_of(db_cursor *cursor, int32_t dbadr) {
  if (dbadr == 0 && cursor != nullptr) dbadr = bt_cursoraddr(cursor, nullptr);
  if (dbadr == 0) err_set(DB_ENOADDR);
  return dbadr;
}

// The slots of the record at DBADR: its body length, version and deleted
// flag. False (DB_EREAD set) when the slots cannot be read. A body of 0
// bytes (a table whose only column is Address) is a record like any other.
bool read_slots(db_datafile *df, int32_t dbadr, int32_t *length, int32_t *version,
                int16_t *deleted) {
  int16_t flag = -1;  // stays -1 unless the slots were read
  *length = dat_readrec(df, dbadr, nullptr, 0, nullptr, nullptr, version, &flag, nullptr);
  if (deleted != nullptr) *deleted = flag;
  return flag >= 0;
}

// The LENGTH body bytes of the record into BODY.
bool read_body(db_datafile *df, int32_t dbadr, void *body, int32_t length, int16_t *deleted) {
  int16_t flag = -1;
  // Without body bytes only the slots are read: nothing to read into.
  int32_t got = dat_readrec(df, dbadr, length > 0 ? body : nullptr, length, nullptr, nullptr,
                            nullptr, &flag, nullptr);
  if (deleted != nullptr) *deleted = flag;
  return flag >= 0 && got == length;
}

}  // namespace

int16_t rec_readcore(db_base *base, int16_t table, void *record, db_cursor *cursor, int32_t dbadr,
                     int16_t lock, int32_t *version, bool userrights) {
  db_datafile *df = base->datafile;
  dbadr = address_of(cursor, dbadr);
  if (dbadr == 0) return 0;
  if (lock && !rec_lock(base, dbadr)) return 0;
  int32_t length = 0, slot_version = 0;
  if (record == nullptr) {
    if (!read_slots(df, dbadr, &length, &slot_version, nullptr)) return 0;
    if (version != nullptr) *version = slot_version;
    return 1;
  }
  // Slot and body in one read when the body is not longer than the row.
  void *body = nullptr;
  int16_t deleted = 0;
  if (!dat_loadrec(df, dbadr, cat_table(base, table)->Size, &body, &length, &slot_version,
                   &deleted))
    return 0;
  if (version != nullptr) *version = slot_version;
  // A SYS_BLOB buffer of the table's Size holds the fixed columns and the
  // first data bytes; the whole record comes through the blob read.
  int32_t unpacked = length;
  if (table == SYS_BLOB) {
    int32_t room = cat_table(base, table)->Size - REC_ADDRESS_SIZE;
    if (unpacked > room) unpacked = room > 0 ? room : 0;
  }
  rec_unpack(base, table, record, body, unpacked);
  mem_free(body);
  rec_setaddress(base, table, record, dbadr);
  if (userrights) rec_nullcolumns(base, table, record, DB_RIGHT_READ);
  if (deleted) err_set(DB_WDELETED);
  return 1;
}

void *rec_readblobcore(db_base *base, void *previous, db_cursor *cursor, int32_t dbadr,
                       int16_t lock, bool userrights) {
  db_datafile *df = base->datafile;
  dbadr = address_of(cursor, dbadr);
  if (dbadr == 0) return nullptr;
  if (lock && !rec_lock(base, dbadr)) return nullptr;
  int32_t length = 0, version = 0;
  if (!read_slots(df, dbadr, &length, &version, nullptr)) return nullptr;

  // Room for the address and the body, and never less than the table's
  // row, so that every column lies inside the buffer even when the stored
  // body is short.
  int32_t size = cat_table(base, SYS_BLOB)->Size;
  if (size < kBlobFixedEnd) size = kBlobFixedEnd;
  if (length > INT32_MAX - REC_ADDRESS_SIZE) {
    err_set(DB_ENOMEM);
    return nullptr;
  }
  if (length + REC_ADDRESS_SIZE > size) size = length + REC_ADDRESS_SIZE;
  auto *buffer = static_cast<uint8_t *>(mem_alloc(size));
  if (buffer == nullptr) {
    err_set(DB_ENOMEM);
    return nullptr;
  }
  int16_t deleted = 0;
  if (!read_body(df, dbadr, buffer + REC_ADDRESS_SIZE, length, &deleted)) {
    mem_free(buffer);
    return nullptr;
  }
  mem_setlarge(buffer + REC_ADDRESS_SIZE + length, 0, size - REC_ADDRESS_SIZE - length);
  le32_put(buffer, static_cast<uint32_t>(dbadr));
  if (userrights) rec_nullcolumns(base, SYS_BLOB, buffer, DB_RIGHT_READ);
  if (deleted) err_set(DB_WDELETED);
  mem_free(previous);
  return buffer;
}

int16_t rec_read(db_base *base, int16_t table, void *record, db_cursor *cursor, int32_t dbadr,
                 int16_t lock, int32_t *version) {
  return rec_readcore(base, table, record, cursor, dbadr, lock, version, true);
}

void *rec_readblob(db_base *base, void *previous, db_cursor *cursor, int32_t dbadr, int16_t lock) {
  return rec_readblobcore(base, previous, cursor, dbadr, lock, true);
}
