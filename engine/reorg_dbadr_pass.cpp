// engine/reorg_dbadr_pass.cpp - the last pass of a reorganisation's copy
// (engine layer): record addresses kept in DBADR columns follow the
// records they name to their new addresses.
//
// Every record gets a new address in the new base, so an address that a
// record keeps in a column of its own would name the wrong record, or
// none. Forward references (to records later in the file) are not known
// while the records are copied, hence one pass after all are in: each
// DBADR column but Address of every copied record gets the new address of
// the record it named, or 0 when that record was not copied (it was
// deleted, or never existed). Blob references (type 14) are set while
// their blobs are copied.
#include <cstring>

#include "engine/reorg_internal.h"

namespace {

// TABLE has a DBADR column besides Address.
bool keeps_addresses(db_base *base, int16_t table) {
  for (int16_t c = 1; cat_validfield(base, table, c); ++c)
    if (cat_field(base, table, c)->Type == DB_DBADR) return true;
  return false;
}

// The DBADR columns of RECORD (a record buffer of TABLE) mapped; true when
// any changed.
bool map_columns(const reorg_state &s, int16_t table, uint8_t *record) {
  db_base *base = s.base;
  const cat_tabledesc &t = *cat_table(base, table);
  bool changed = false;
  for (int16_t c = 1; cat_validfield(base, table, c); ++c) {
    const cat_fielddesc &f = *cat_field(base, table, c);
    if (f.Type != DB_DBADR || cat_fieldroom(t, f) < 4) continue;
    int32_t old = 0;
    std::memcpy(&old, record + f.Addr, sizeof old);
    if (old == 0) continue;
    const int32_t now = s.map.find(old);
    if (now == old) continue;
    std::memcpy(record + f.Addr, &now, sizeof now);
    changed = true;
  }
  return changed;
}

}  // namespace

int reorg_fixaddresses(reorg_state &s) {
  s.map.seal();
  db_base *base = s.base;
  uint8_t *record = nullptr;
  int32_t room = 0;
  int ok = 1;
  for (int32_t i = 0; ok && i < s.map.size(); ++i) {
    const reorg_addressmap::entry &e = s.map.at(i);
    if (e.new_address == 0 || !cat_validtable(base, e.table) || !keeps_addresses(base, e.table))
      continue;
    const int32_t size = cat_table(base, e.table)->Size;
    if (size > room) {
      mem_free(record);
      record = static_cast<uint8_t *>(mem_alloc(size));
      room = record != nullptr ? size : 0;
      if (record == nullptr) {
        err_set(DB_ENOMEM);
        ok = 0;
        break;
      }
    }
    if (db_read(base, e.table, record, nullptr, e.new_address, 0) != 1) {
      ok = 0;
      break;
    }
    int16_t offending = 0;
    if (map_columns(s, e.table, record) && db_update(base, e.table, record, &offending) != 1)
      ok = 0;
  }
  mem_free(record);
  return ok;
}
