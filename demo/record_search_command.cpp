// demo/record_search_command.cpp - command 10: a record found by its key
// and shown field by field, Address included.
#include "demo/commands.h"
#include "demo/console_io.h"
#include "demo/record_fields.h"

void cmd_search(console_state &st) {
  if (!st.base || !current_table(st) || !current_index(st)) return;
  con_printf("Satz suchen\n");
  if (!enter_key(st, false)) return;
  bool found = false;
  db_cursor *cursor = search_record(st, &found);
  if (!cursor) return;
  if (found && db_read(st.base, st.table, st.record, cursor, 0, 0)) {
    con_printf("\n");
    for (int16_t j = 0; j < st.tinfo.cols; ++j) {
      if (db_fieldinfo(st.base, st.table, j, &st.finfo) == -1) continue;
      field_text(st, st.finfo, st.line);
      con_printf("%-20s: %s\n", st.finfo.name, st.line);
    }
  }
  db_closecursor(st.base, cursor);
}
