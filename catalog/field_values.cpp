// catalog/field_values.cpp - values inside the fields of a record buffer,
// kept to the field's room (catalog layer).
#include <cstring>

#include "catalog/catalog.h"
#include "types/types.h"

int32_t cat_textlen(const void *text, int32_t room) {
  if (room <= 0) return 0;
  const void *zero = std::memchr(text, 0, static_cast<size_t>(room));
  return zero ? static_cast<int32_t>(static_cast<const char *>(zero) -
                                     static_cast<const char *>(text))
              : room;
}

int32_t cat_textinfield(const void *text, int32_t room) {
  int32_t len = cat_textlen(text, room);
  return len == room && room > 0 ? room - 1 : len;
}

int32_t cat_blobinfield(const void *value, int32_t room) {
  if (room < BLOB_LENGTH_SIZE) return 0;
  int32_t length = le32_geti(value);
  int32_t fits = room - BLOB_LENGTH_SIZE;
  return length < 0 ? 0 : (length > fits ? fits : length);
}

void cat_setnull(int16_t type, void *field, int32_t room) {
  // The widest null value is a blob reference (76 bytes). A field with
  // less room gets its null value through a scratch copy, so that bytes
  // db_setnull does not write keep their contents.
  if (room >= BREF_VALUE_SIZE) {
    db_setnull(type, field);
    return;
  }
  if (room <= 0) return;
  uint8_t scratch[BREF_VALUE_SIZE] = {};
  std::memcpy(scratch, field, static_cast<size_t>(room));
  db_setnull(type, scratch);
  std::memcpy(field, scratch, static_cast<size_t>(room));
}

int32_t cat_fieldroom(const cat_tabledesc &t, const cat_fielddesc &f) {
  if (f.Addr < 0 || f.Addr >= t.Size || f.Size <= 0) return 0;
  return f.Size < t.Size - f.Addr ? f.Size : t.Size - f.Addr;
}
