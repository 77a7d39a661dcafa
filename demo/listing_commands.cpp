// demo/listing_commands.cpp - commands 12 (one line per record) and 13 (one
// block per record): the records of the current table along the current
// index, in either direction and with any step.
#include "demo/commands.h"
#include "demo/console_ask.h"
#include "demo/console_io.h"
#include "demo/list_formatter.h"
#include "demo/record_fields.h"

namespace {

enum class listing { lines, blocks };

void print_block(console_state &st) {
  for (int16_t j = 0; j < st.tinfo.cols; ++j) {
    if (db_fieldinfo(st.base, st.table, j, &st.finfo) == -1) continue;
    field_text(st, st.finfo, st.line);
    con_printf("%-20s: %s\n", st.finfo.name, st.line);
  }
  con_printf("------------------------------------------------------------\n");
}

void list_records(console_state &st, listing kind) {
  if (!st.base || !current_table(st) || !current_index(st)) return;
  con_printf("Richtung (1 = aufsteigend, -1 = absteigend) [1]: ");
  if (!read_answer(st)) return;
  const int16_t dir = st.line[0] ? text_toint(st.line) : 1;
  con_printf("Sprungweite [%d]: ", dir);
  if (!read_answer(st)) return;
  int32_t step = dir;
  if (st.line[0]) scan_long(st.line, &step);

  db_cursor *cursor = db_opencursor(st.base);
  if (!cursor) return;
  // A step of 0 would stand on one key for ever (db_skip by 0 succeeds
  // without moving): it lists nothing.
  if (step != 0 && db_setcursor(st.base, st.table, st.index, dir, cursor)) {
    while (db_skip(st.base, cursor, step)) {
      if (!db_read(st.base, st.table, st.record, cursor, 0, 0)) continue;
      if (kind == listing::lines) {
        format_record(st.base, st.table, st.record, st.line, kConsoleBufferSize);
        con_printf("%s\n", st.line);
      } else {
        print_block(st);
      }
    }
  }
  const int16_t code = db_error(st.base);
  if (code != 0) con_printf("error %d !!!\n", code);
  db_closecursor(st.base, cursor);
}

}  // namespace

void cmd_listlines(console_state &st) { list_records(st, listing::lines); }
void cmd_listblocks(console_state &st) { list_records(st, listing::blocks); }
