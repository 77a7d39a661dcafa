// records/stored_record.cpp - a stored record read whole, for the engine's
// own use (record layer).
//
// The read core hands a record to an application and so nulls the columns
// the user may not read. The engine itself must see every column as stored
// when it builds keys from a record (to remove them, to add them back, to
// find the children of a parent) or keeps stored values in a rewrite: keys
// built from nulled columns would miss the index entries of the record, or
// match the children of another record.
#include "records/change_internal.h"

void *rec_readstored(db_base *base, int16_t table, int32_t dbadr, int32_t *version,
                     int16_t *deleted) {
  db_datafile *df = base->datafile;
  // Slot and body in one read when the body is not longer than the row.
  void *bytes = nullptr;
  int32_t length = 0;
  if (!dat_loadrec(df, dbadr, cat_table(base, table)->Size, &bytes, &length, version, deleted))
    return nullptr;
  rec_block body(bytes);
  if (length <= 0) {
    if (err_get() == 0) err_set(DB_EREAD);
    return nullptr;
  }
  // A SYS_BLOB body is the record buffer from offset 4 on, blob data
  // included, so its buffer is as long as the body needs.
  int32_t size = cat_table(base, table)->Size;
  if (table == SYS_BLOB && size < length + 4) size = length + 4;
  if (size < 4) size = 4;
  void *record = mem_alloc(size);
  if (record == nullptr) {
    err_set(DB_ENOMEM);
    return nullptr;
  }
  mem_setlarge(record, 0, size);  // bytes between columns stay defined
  rec_unpack(base, table, record, body.get(), length);
  rec_setaddress(base, table, record, dbadr);
  return record;
}
