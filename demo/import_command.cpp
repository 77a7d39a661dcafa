// demo/import_command.cpp - command 6: records of the current table read
// from a text file and inserted.
//
// The file (CP437, read as it stands whatever the terminal speaks) holds one
// line per field 1 .. cols-1 of each record, records back to back, each
// value in the internal text of its type (db_str2val). Lines end in "\n" or
// "\r\n"; a line keeps at most 511 characters and the rest of a longer line
// is dropped, so one line is always one field. A record cut short by the
// end of the file is not inserted. The import stops at the first insert
// that fails; the records inserted before it stay.
//
// SYS_INDEX rows (table 2) read their InxCols (field 7) from several lines:
// the number n of key columns, then n lines "COLUMN LENGTH". Only 16 pairs
// fit in the value: with more, the first 16 are kept and the lines of the
// others are read and dropped, so the records after it stay in step.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demo/commands.h"
#include "demo/console_ask.h"
#include "demo/console_io.h"
#include "demo/console_line.h"
#include "demo/record_fields.h"

namespace {

constexpr int32_t kFileLine = 512;  // a line and its zero byte
constexpr int16_t kInxColsField = 7;
constexpr int32_t kMaxKeyColumns = 16;

struct import_file {
  std::FILE *file;
  char line[kFileLine];
  // The next line into LINE; false at the end of the file.
  bool next() { return read_console_line(file, console_encoding::cp437, line, kFileLine).read; }
};

// Reads the InxCols value whose count line is in IN.line into the field.
// False when the file ended inside it.
bool read_inxcols(console_state &st, import_file &in, const fieldinfo &f) {
  int16_t n = 0;
  db_str2val(DB_WORD, in.line, &n);  // empty: the null WORD, below 0
  db_inxcols value{};
  const int32_t kept = n < 0 ? 0 : (n > kMaxKeyColumns ? kMaxKeyColumns : n);
  for (int32_t i = 0; i < n; ++i) {
    if (!in.next()) return false;
    if (i >= kept) continue;  // surplus pair: dropped
    char *end = nullptr;
    value.cols[i].column = static_cast<int16_t>(std::strtol(in.line, &end, 10));
    value.cols[i].length = static_cast<int16_t>(std::strtol(end, nullptr, 10));
  }
  value.bytes = 4 * kept;
  int32_t size = 4 + value.bytes;  // the stored size of the value
  const int32_t room = field_room(st.tinfo, f);
  if (size > room) size = room;
  if (size > 0) std::memcpy(st.record + f.addr, &value, static_cast<size_t>(size));
  return true;
}

// Reads one record into the record buffer; false when the file ended
// before its last field.
bool read_record(console_state &st, import_file &in) {
  std::memset(st.record, 0, static_cast<size_t>(st.tinfo.size));
  for (int16_t j = 1; j < st.tinfo.cols; ++j) {
    const bool known = db_fieldinfo(st.base, st.table, j, &st.finfo) != -1;
    if (!in.next()) return false;
    if (!known) continue;  // the line is still this field's
    if (st.table == 2 && j == kInxColsField) {
      if (!read_inxcols(st, in, st.finfo)) return false;
      continue;
    }
    const bool text = st.finfo.type == DB_TEXT || st.finfo.type == DB_FILE;
    field_fromtext(st, st.finfo, in.line, text ? whole_field_cut(st.finfo) : kFileLine);
  }
  return true;
}

}  // namespace

void cmd_import(console_state &st) {
  if (!st.base) return;
  // A table with nothing to read (not valid, too large, or no column after
  // Address) reads no record: it would insert empty records without end.
  const bool readable = current_table(st) && st.tinfo.cols > 1;
  con_printf("Dateiname [%s]: ", st.importfile);
  if (!ask_text(st, st.importfile, sizeof st.importfile)) return;
  import_file in{};
  in.file = std::fopen(st.importfile, "r");
  if (!in.file) {
    con_printf("Datei konnte nicht ge\x94" "ffnet werden!\n");
    return;
  }
  int32_t count = 0;
  while (readable && read_record(st, in)) {
    fit_blob_length(st);
    int16_t offending = 0;
    const bool inserted = db_insert(st.base, st.table, st.record, &offending) != 0;
    ++count;  // failed inserts count too
    con_printf("%ld\r", static_cast<long>(count));
    std::fflush(stdout);
    if (!inserted) break;
  }
  con_printf("\n");
  std::fclose(in.file);
}
