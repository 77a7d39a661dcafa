// demo/record_fields.cpp - current table and index, field values in the
// record buffer (see record_fields.h).
#include "demo/record_fields.h"

#include <cstring>

#include "demo/console_ask.h"
#include "demo/console_io.h"

namespace {

// Moves values between console text and the record buffer, keeping each access inside the field's
// room. The functions share st: current_table and current_index fill st.tinfo and st.iinfo, and
// the others bound and choose columns by them, so those two calls come first. After that enter_key
// types a key into the buffer and search_record looks it up from there.
bool is_text(int16_t type) { return type == DB_TEXT || type == DB_FILE || type == DB_CFLOA; }

// Bytes a value of TYPE reads or writes at its place: texts need at least
// their zero byte, types above 14 touch nothing.
int32_t value_width(int16_t type) {
  switch (type) {
    case DB_TEXT:
    case DB_CFLOA:
    case DB_FILE:
      return 1;
    case DB_WORD:
      return 2;
    case DB_LONG:
    case DB_DBADR:
    case DB_DATE:
    case DB_BLOB8:
    case DB_BLOB9:
    case DB_BLOB10:
    case DB_PIC:
      return 4;
    case DB_FLOAT:
    case DB_TIME:
      return 8;
    case DB_TSTMP:
      return 12;
    case DB_BLOBREF:
      return 76;
    default:
      return 0;
  }
}

// A DB_LONG with 3 bytes of room fails, while a type of width 0 passes even with no room, since 0
// >= 0.
bool value_fits(const console_state &st, const fieldinfo &f) {
  return field_room(st.tinfo, f) >= value_width(f.type);
}

}  // namespace

bool current_table(console_state &st) {
  if (db_tableinfo(st.base, st.table, &st.tinfo) == -1) return false;
  return st.tinfo.size >= 0 && st.tinfo.size <= kConsoleBufferSize;
}

bool current_index(console_state &st) {
  return db_indexinfo(st.base, st.table, st.index, &st.iinfo) != -1;
}

// In a row of 100 bytes, a field of size 30 at address 90 gets 10 bytes and one at address 100
// gets 0. Comparing the size with the rest of the row avoids the sum of address and size, which
// could overflow.
int32_t field_room(const tableinfo &t, const fieldinfo &f) {
  if (f.addr < 0 || f.size <= 0 || f.addr >= t.size) return 0;
  const int32_t rest = t.size - f.addr;
  return f.size < rest ? f.size : rest;
}

void field_text(const console_state &st, const fieldinfo &f, char *text) {
  text[0] = '\0';
  if (!value_fits(st, f)) return;
  const char *value = st.record + f.addr;
  if (is_text(f.type)) {  // the text up to its zero byte or the room's end
    const int32_t room = field_room(st.tinfo, f);
    int32_t n = 0;
    while (n < room && n < kConsoleBufferSize - 1 && value[n] != '\0') ++n;
    std::memcpy(text, value, static_cast<size_t>(n));
    text[n] = '\0';
    return;
  }
  db_val2str(f.type, value, text);
}

bool field_isnull(const console_state &st, const fieldinfo &f) {
  return !value_fits(st, f) || db_isnull(f.type, st.record + f.addr) != 0;
}

int32_t whole_field_cut(const fieldinfo &f) { return f.size > 0 ? f.size - 1 : 0; }

void field_fromtext(console_state &st, const fieldinfo &f, char *text, int32_t cut) {
  if (!value_fits(st, f)) return;
  if (is_text(f.type)) {
    const int32_t room = field_room(st.tinfo, f);
    // With 10 bytes of room a cut of 19 becomes 9, which leaves one byte for the closing zero.
    if (cut > room - 1) cut = room - 1;
    if (cut < 0) cut = 0;
    if (static_cast<int32_t>(std::strlen(text)) > cut) text[cut] = '\0';
  }
  db_str2val(f.type, text, st.record + f.addr);
}

bool ask_field(console_state &st, const fieldinfo &f, int32_t cut) {
  if (!read_answer(st)) return false;
  field_fromtext(st, f, st.line, cut);
  return true;
}

bool enter_key(console_state &st, bool padded) {
  // Each key column takes 4 bytes, so 12 bytes mean 3 columns. The count is held to 0..16 before
  // cols is indexed with it.
  int32_t count = st.iinfo.inxcols.bytes / 4;
  if (count < 0) count = 0;
  if (count > 16) count = 16;
  for (int32_t k = 0; k < count; ++k) {
    const db_inxcol col = st.iinfo.inxcols.cols[k];
    if (db_fieldinfo(st.base, st.table, col.column, &st.finfo) == -1) continue;
    if (padded)
      con_printf("%-20s: ", st.finfo.name);
    else
      con_printf("%s: ", st.finfo.name);
    // DB_CFLOA is stored as text too, but takes the whole-field cut here instead of the key
    // column's length.
    const bool keyed_text = st.finfo.type == DB_TEXT || st.finfo.type == DB_FILE;
    if (!ask_field(st, st.finfo, keyed_text ? col.length : whole_field_cut(st.finfo))) return false;
  }
  return true;
}

void fit_blob_length(console_state &st) {
  constexpr int16_t kSysBlob = 15;
  constexpr int32_t kSizeAt = 4;   // the LONG Size column
  constexpr int32_t kDataAt = 78;  // the blob data follows the fixed columns
  if (st.table != kSysBlob) return;
  // The record buffer holds integers little-endian.
  auto *at = reinterpret_cast<uint8_t *>(st.record + kSizeAt);
  // The bytes 10 27 00 00 (hex) give 10000. The top byte is made unsigned before its shift,
  // because a value of 0x80 or more would not fit a signed int there.
  const int32_t size = static_cast<int32_t>(static_cast<uint32_t>(at[0]) | at[1] << 8 |
                                            at[2] << 16 | static_cast<uint32_t>(at[3]) << 24);
  const int32_t room = kConsoleBufferSize - kDataAt;
  if (size <= room) return;
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(static_cast<uint32_t>(room) >> (8 * i));
}

// A key that is not found still returns an open cursor, so callers test *found separately and
// close the cursor in both cases.
db_cursor *search_record(console_state &st, bool *found) {
  *found = false;
  db_cursor *cursor = db_opencursor(st.base);
  if (!cursor) return nullptr;
  *found = db_search(st.base, st.table, st.index, 1, cursor, st.record, 0) != 0;
  if (!*found) con_printf("Datensatz nicht gefunden!\n");
  return cursor;
}
