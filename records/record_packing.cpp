// records/record_packing.cpp - record buffers packed into stored bodies and
// back (record layer).
//
// The stored body is the form in which the data file keeps a record; the
// data file stores it as an opaque run of bytes. DO NOT CHANGE IT: every
// record of every base is stored so.
//
//   TABLE      BODY
//   SYS_BLOB   the record buffer from offset 4 on, 74 + n bytes (n = the
//              LONG Size column at offset 4): Size, Ext, Name and Flags
//              (74 bytes), then n data bytes, which in the record buffer
//              begin at the Blob column (offset 78)
//   any other  the values of columns 1 .. Cols-1 back to back in column
//              order, each taking exactly its stored size (db_valsize:
//              a text's length + 1 made even, 2 for a WORD, ...); no
//              column 0, no separators, no lengths
//
// A body is read back by walking the same column list, so a body that ends
// early (written before columns were added to the table) unpacks with the
// missing columns null.
//
// Bounds kept here beyond the format: packing reads each value only inside
// its field and writes the padding byte of a text as 0; a text without its
// zero byte in the field is stored cut to the field (Size - 1 characters),
// a BLOB whose length does not fit its field with the length cut to it.
// Unpacking never reads past the body (a value cut by the end of the body,
// or a BLOB whose length is negative, becomes null, and so do the values
// after it) nor writes past a field (texts are cut and stay zero-ended,
// BLOB lengths cut to the data kept).
#include <climits>
#include <cstring>

#include "records/records_internal.h"
#include "types/types.h"

namespace {

constexpr int32_t kBlobHead = 4;    // SYS_BLOB: the body starts after Address
constexpr int32_t kBlobFixed = 74;  // Size, Ext, Name and Flags
constexpr int32_t kBlobSizeAt = 4;  // the Size column

int32_t made_even(int32_t n) { return n + (n & 1); }

// Writes N bytes of value at SRC and zeros up to SIZE into OUT (when not
// null).
void emit(uint8_t *out, const uint8_t *src, int32_t n, int32_t size) {
  if (out == nullptr) return;
  std::memcpy(out, src, static_cast<size_t>(n));
  std::memset(out + n, 0, static_cast<size_t>(size - n));
}

// Packs one value of field F (ROOM bytes at V) into OUT; its stored size.
int32_t pack_value(const cat_fielddesc &f, const uint8_t *v, int32_t room, uint8_t *out) {
  if (cat_istext(f.Type)) {
    int32_t len = cat_textlen(v, room);
    if (len == room) {  // no zero byte in the field: cut to it
      len = room > 0 ? room - 1 : 0;
      int32_t size = made_even(len + 1);
      emit(out, v, len, size);
      return size;
    }
    int32_t size = db_valsize(f.Type, v);
    if (size < 0) size = 0;
    emit(out, v, size < len + 1 ? size : len + 1, size);
    return size;
  }
  if (cat_isblob(f.Type)) {
    int32_t length = room >= BLOB_LENGTH_SIZE ? le32_geti(v) : 0;
    int32_t fits = room >= BLOB_LENGTH_SIZE ? room - BLOB_LENGTH_SIZE : 0;
    if (room < BLOB_LENGTH_SIZE || length < 0 || length > fits) {  // stored empty or cut
      length = length < 0 ? 0 : fits;
      int32_t size = made_even(BLOB_LENGTH_SIZE + length);
      if (out != nullptr) {
        le32_put(out, static_cast<uint32_t>(length));
        emit(out + BLOB_LENGTH_SIZE, v + BLOB_LENGTH_SIZE, length, size - BLOB_LENGTH_SIZE);
      }
      return size;
    }
  }
  int32_t size = db_valsize(f.Type, v);
  if (size < 0) size = 0;
  emit(out, v, size < room ? size : room, size);
  return size;
}

// The stored size of the value at SRC with R bytes of body left, or -1 when
// the value does not end inside them. A BLOB with a negative length (never
// written so: packing stores it empty) has no known end and counts as cut.
int32_t body_value_size(int16_t type, const uint8_t *src, int32_t r) {
  if (cat_istext(type) && cat_textlen(src, r) == r) return -1;
  if (cat_isblob(type) && (r < BLOB_LENGTH_SIZE || le32_geti(src) < 0)) return -1;
  int32_t size = db_valsize(type, src);
  return size < 0 || size > r ? -1 : size;
}

// Unpacks the value of SIZE bytes at SRC into field F (ROOM bytes at DEST).
void unpack_value(const cat_fielddesc &f, uint8_t *dest, int32_t room, const uint8_t *src,
                  int32_t size) {
  if (size <= room) {
    std::memcpy(dest, src, static_cast<size_t>(size));
    return;
  }
  if (room <= 0) return;
  if (cat_istext(f.Type)) {  // cut, and still zero-ended
    std::memcpy(dest, src, static_cast<size_t>(room - 1));
    dest[room - 1] = 0;
    return;
  }
  std::memcpy(dest, src, static_cast<size_t>(room));
  if (cat_isblob(f.Type) && room >= BLOB_LENGTH_SIZE)
    le32_put(dest, static_cast<uint32_t>(room - BLOB_LENGTH_SIZE));
}

}  // namespace

int32_t rec_pack(db_base *base, int16_t table, const void *record, void *body) {
  const auto *rec = static_cast<const uint8_t *>(record);
  auto *out = static_cast<uint8_t *>(body);
  if (table == SYS_BLOB) {
    int32_t n = le32_geti(rec + kBlobSizeAt);
    if (n < 0) n = 0;
    if (n > INT32_MAX - kBlobHead - kBlobFixed) n = INT32_MAX - kBlobHead - kBlobFixed;
    int32_t size = kBlobFixed + n;
    if (out != nullptr) mem_movelarge(out, rec + kBlobHead, size);
    return size;
  }
  const cat_tabledesc &t = *cat_table(base, table);
  int32_t total = 0;
  for (int16_t c = 1; cat_validfield(base, table, c); ++c) {
    const cat_fielddesc &f = *cat_field(base, table, c);
    int32_t room = cat_fieldroom(t, f);
    total += pack_value(f, rec + f.Addr, room, out ? out + total : nullptr);
  }
  return total;
}

int32_t rec_unpack(db_base *base, int16_t table, void *record, const void *body, int32_t length) {
  auto *rec = static_cast<uint8_t *>(record);
  const auto *in = static_cast<const uint8_t *>(body);
  const cat_tabledesc &t = *cat_table(base, table);
  if (table == SYS_BLOB) {
    if (length > 0) mem_movelarge(rec + kBlobHead, in, length);
    return t.Size;
  }
  int32_t r = length;  // body bytes not yet read
  for (int16_t c = 1; cat_validfield(base, table, c); ++c) {
    const cat_fielddesc &f = *cat_field(base, table, c);
    int32_t room = cat_fieldroom(t, f);
    uint8_t *dest = rec + f.Addr;
    int32_t size = r > 0 ? body_value_size(f.Type, in, r) : -1;
    if (size < 0) {  // past the end of the body, or cut by it
      cat_setnull(f.Type, dest, room);
      r = 0;
      continue;
    }
    unpack_value(f, dest, room, in, size);
    in += size;
    r -= size;
  }
  return t.Size;
}

void *rec_packed(db_base *base, int16_t table, const void *record, int32_t *length) {
  *length = rec_pack(base, table, record, nullptr);
  void *body = mem_alloc(*length);
  if (body == nullptr) {
    err_set(DB_ENOMEM);
    return nullptr;
  }
  *length = rec_pack(base, table, record, body);
  return body;
}
