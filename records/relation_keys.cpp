// records/relation_keys.cpp - copying the key columns of a relation from a
// parent record into a child record, or clearing them (record layer).
//
// The child index (RelTable/RelIndex of a SYS_REL row) and the parent index
// (RefTable/RefIndex) are matched entry by entry through their InxCols. Each
// value is read only inside the parent's field and written only inside the
// child's; a text copied is always zero-ended.
#include <cstring>

#include "records/records.h"
#include "types/types.h"

namespace {

int32_t smaller(int32_t a, int32_t b) { return a < b ? a : b; }

// The stored size of the value in a field of ROOM bytes, kept to the room.
int32_t size_in_field(int16_t type, const uint8_t *value, int32_t room) {
  if (cat_istext(type) && cat_textlen(value, room) == room) return room;
  if (cat_isblob(type) && room < BLOB_LENGTH_SIZE) return room;  // no length to read
  int32_t size = db_valsize(type, value);
  return size < 0 ? 0 : smaller(size, room);
}

}  // namespace

int16_t rec_copyrelkey(db_base *base, int16_t ctable, int16_t cindex, void *child, int16_t ptable,
                       int16_t pindex, const void *parent) {
  const cat_indexdesc &cx = *cat_index(base, ctable, cindex);
  const cat_indexdesc &px = *cat_index(base, ptable, pindex);
  int32_t n = smaller(cat_inxcount(cx.InxCols), cat_inxcount(px.InxCols));
  for (int32_t k = 0; k < n; ++k) {
    int16_t ccol = cx.InxCols.cols[k].column, pcol = px.InxCols.cols[k].column;
    if (!cat_validfield(base, ctable, ccol)) continue;
    const cat_fielddesc &cf = *cat_field(base, ctable, ccol);
    int32_t croom = cat_fieldroom(*cat_table(base, ctable), cf);
    uint8_t *dest = static_cast<uint8_t *>(child) + cf.Addr;
    if (parent == nullptr) {
      cat_setnull(cf.Type, dest, croom);
      continue;
    }
    if (!cat_validfield(base, ptable, pcol)) continue;
    const cat_fielddesc &pf = *cat_field(base, ptable, pcol);
    if (pf.Type != cf.Type || croom <= 0) continue;
    int32_t proom = cat_fieldroom(*cat_table(base, ptable), pf);
    const uint8_t *src = static_cast<const uint8_t *>(parent) + pf.Addr;
    if (cat_istext(cf.Type)) {
      // TEXT and FILE are cut to the child entry's key length; every text
      // to the child's field, and ended by a zero byte.
      int32_t len = smaller(cat_textinfield(src, proom), croom - 1);
      if (cf.Type != DB_CFLOA) len = smaller(len, cx.InxCols.cols[k].length);
      if (len < 0) len = 0;
      std::memmove(dest, src, static_cast<size_t>(len));
      dest[len] = 0;
      continue;
    }
    int32_t size = smaller(size_in_field(pf.Type, src, proom), size_in_field(cf.Type, dest, croom));
    std::memmove(dest, src, static_cast<size_t>(size));
  }
  return static_cast<int16_t>(n);
}
