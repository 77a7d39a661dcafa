// catalog/field_calls.cpp - the calls on single fields of a record buffer
// (catalog layer): db_initrec, db_getfield, db_putfield and db_cmpfield.
//
// A record buffer of table T has T's Size bytes; column c keeps its value
// at the column's Addr in at most its Size bytes. These calls never read or
// write a field outside that room, and leave every text zero-ended in it.
#include <cstring>

#include "catalog/catalog.h"
#include "types/types.h"

namespace {

uint8_t *at(void *record, const cat_fielddesc &f) {
  return static_cast<uint8_t *>(record) + f.Addr;
}

const uint8_t *at(const void *record, const cat_fielddesc &f) {
  return static_cast<const uint8_t *>(record) + f.Addr;
}

int32_t at_most(int32_t size, int32_t room) { return size < 0 ? 0 : (size < room ? size : room); }

}  // namespace

int16_t db_initrec(db_base *base, int16_t table, void *record) {
  cat_callframe frame(base);
  const cat_tabledesc *t = cat_checktable(base, table);
  if (t == nullptr) return 0;
  for (int16_t c = 0; cat_validfield(base, table, c); ++c) {
    const cat_fielddesc &f = *cat_field(base, table, c);
    cat_setnull(f.Type, at(record, f), cat_fieldroom(*t, f));
  }
  return 1;
}

int16_t db_getfield(db_base *base, int16_t table, int16_t field, const void *record, void *value) {
  cat_callframe frame(base);
  const cat_fielddesc *f = cat_checkfield(base, table, field);
  if (f == nullptr) return 0;
  int32_t room = cat_fieldroom(*cat_table(base, table), *f);
  const uint8_t *src = at(record, *f);
  auto *dest = static_cast<uint8_t *>(value);
  if (cat_istext(f->Type) && room > 0 && cat_textlen(src, room) == room) {
    // A text without its zero byte in the field is handed out cut.
    std::memcpy(dest, src, static_cast<size_t>(room - 1));
    dest[room - 1] = 0;
    return 1;
  }
  // A BLOB field too narrow for its length has no value to measure: its
  // bytes are handed out as they are.
  bool blob = cat_isblob(f->Type);
  int32_t size = blob && room < BLOB_LENGTH_SIZE ? room : db_valsize(f->Type, src);
  int32_t n = at_most(size, room);
  std::memcpy(dest, src, static_cast<size_t>(n));
  // A BLOB claiming more data than its field holds is handed out with the
  // length of the data copied, so the copy never claims bytes it lacks.
  if (blob && size > room && room >= BLOB_LENGTH_SIZE)
    le32_put(dest, static_cast<uint32_t>(room - BLOB_LENGTH_SIZE));
  return 1;
}

int16_t db_putfield(db_base *base, int16_t table, int16_t field, void *record, const void *value) {
  cat_callframe frame(base);
  const cat_fielddesc *f = cat_checkfield(base, table, field);
  if (f == nullptr) return 0;
  int32_t room = cat_fieldroom(*cat_table(base, table), *f);
  uint8_t *dest = at(record, *f);
  int32_t size = db_valsize(f->Type, value);
  int32_t n = at_most(size, room);
  if (n == 0) return 1;
  if (cat_istext(f->Type)) {
    // The text and its zero byte; the padding byte that makes the stored
    // size even is not the caller's and is written as 0. The last byte
    // copied is 0, so a text that was cut stays zero-ended.
    int32_t len = cat_textlen(value, n);
    std::memcpy(dest, value, static_cast<size_t>(len));
    std::memset(dest + len, 0, static_cast<size_t>(n - len));
    dest[n - 1] = 0;
    return 1;
  }
  std::memcpy(dest, value, static_cast<size_t>(n));
  if (cat_isblob(f->Type) && size > room && room >= BLOB_LENGTH_SIZE)
    le32_put(dest, static_cast<uint32_t>(room - BLOB_LENGTH_SIZE));  // cut to the data kept
  return 1;
}

int16_t db_cmpfield(db_base *base, int16_t table, int16_t field, const void *a, const void *b) {
  cat_callframe frame(base);
  const cat_fielddesc *f = cat_checkfield(base, table, field);
  if (f == nullptr) return 0;
  return db_compare(static_cast<uint16_t>(f->Type), at(a, *f), at(b, *f));
}
