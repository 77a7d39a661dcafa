// records/record_buffer.cpp - the Address column and rights masking of a
// record buffer (record layer).
#include "records/records_internal.h"
#include "types/types.h"

int32_t rec_address(const void *record) { return le32_geti(record); }

void rec_setaddress(db_base *base, int16_t table, void *record, int32_t dbadr) {
  // A row too small to hold the address is left untouched, since the write would run past it.
  if (cat_table(base, table)->Size >= REC_ADDRESS_SIZE)
    le32_put(record, static_cast<uint32_t>(dbadr));
}

bool rec_indexshared(const db_base *base) {
  return (base->indexfile->open_flags & IND_OPEN_WRITETHROUGH) != 0;
}

// Masks in place: an insert runs it before packing, so the caller's own buffer loses the values, a
// read after unpacking. Column 0, the address, is kept.
void rec_nullcolumns(db_base *base, int16_t table, void *record, uint16_t right) {
  const cat_tabledesc &t = *cat_table(base, table);
  auto *rec = static_cast<uint8_t *>(record);
  for (int16_t c = 1; cat_validfield(base, table, c); ++c) {
    const cat_fielddesc &f = *cat_field(base, table, c);
    if ((f.Flags & right) != 0) continue;
    int32_t room = cat_fieldroom(t, f);
    // A field with no room inside the row gets no write.
    if (room > 0) cat_setnull(f.Type, rec + f.Addr, room);
  }
}
