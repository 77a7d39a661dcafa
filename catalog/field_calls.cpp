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

int32_t made_even(int32_t n) { return n + (n & 1); }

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
  if (room == 0) {
    // The row ends before the field (or the field has no size): the record
    // holds no value of it, and nothing past the record is looked at.
    cat_setnull(f->Type, dest, f->Size);
    return 1;
  }
  if (cat_istext(f->Type) && cat_textlen(src, room) == room) {
    // A text without its zero byte in the field is handed out cut.
    std::memcpy(dest, src, static_cast<size_t>(room - 1));
    dest[room - 1] = 0;
    return 1;
  }
  if (cat_isblob(f->Type) && room >= BLOB_LENGTH_SIZE) {
    // The length as the field holds it (kept to 0 .. room - 4, as it is
    // stored), so the copy never claims data it lacks.
    int32_t length = cat_blobinfield(src, room);
    std::memcpy(dest, src,
                static_cast<size_t>(at_most(made_even(BLOB_LENGTH_SIZE + length), room)));
    le32_put(dest, static_cast<uint32_t>(length));
    return 1;
  }
  // A BLOB field too narrow for its length has no value to measure: its
  // bytes are handed out as they are.
  int32_t size = cat_isblob(f->Type) ? room : db_valsize(f->Type, src);
  std::memcpy(dest, src, static_cast<size_t>(at_most(size, room)));
  return 1;
}

int16_t db_putfield(db_base *base, int16_t table, int16_t field, void *record, const void *value) {
  cat_callframe frame(base);
  const cat_fielddesc *f = cat_checkfield(base, table, field);
  if (f == nullptr) return 0;
  int32_t room = cat_fieldroom(*cat_table(base, table), *f);
  uint8_t *dest = at(record, *f);
  if (cat_isblob(f->Type) && room >= BLOB_LENGTH_SIZE) {
    // The length and data of the caller's value (4 + L bytes, read no
    // further), cut to the field; a negative length is stored as empty. The
    // padding byte that makes the stored size even is written as 0.
    int32_t length = cat_blobinfield(value, room);
    int32_t stored = at_most(made_even(BLOB_LENGTH_SIZE + length), room);
    le32_put(dest, static_cast<uint32_t>(length));
    std::memcpy(dest + BLOB_LENGTH_SIZE, static_cast<const uint8_t *>(value) + BLOB_LENGTH_SIZE,
                static_cast<size_t>(length));
    std::memset(dest + BLOB_LENGTH_SIZE + length, 0,
                static_cast<size_t>(stored - BLOB_LENGTH_SIZE - length));
    return 1;
  }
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
  return 1;
}

int16_t db_cmpfield(db_base *base, int16_t table, int16_t field, const void *a, const void *b) {
  cat_callframe frame(base);
  const cat_fielddesc *f = cat_checkfield(base, table, field);
  if (f == nullptr) return 0;
  int32_t room = cat_fieldroom(*cat_table(base, table), *f);
  if (room == 0) return 0;  // neither record holds a value of the field
  const auto type = static_cast<uint16_t>(f->Type);
  if (cat_istext(f->Type) || f->Type > DB_BLOBREF || room >= BREF_VALUE_SIZE)
    return db_compare(type, at(a, *f), at(b, *f));
  // A value of a built-in type is at most a blob reference (76 bytes); one
  // cut by the end of the record is compared as the record holds it, zero
  // past its room.
  uint8_t va[BREF_VALUE_SIZE] = {}, vb[BREF_VALUE_SIZE] = {};
  std::memcpy(va, at(a, *f), static_cast<size_t>(room));
  std::memcpy(vb, at(b, *f), static_cast<size_t>(room));
  return db_compare(type, va, vb);
}
