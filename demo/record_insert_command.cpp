// demo/record_insert_command.cpp - command 7: a record typed field by field
// and inserted into the current table.
#include "demo/commands.h"
#include "demo/console_io.h"
#include "demo/record_fields.h"

void cmd_insert(console_state &st) {
  if (!st.base || !current_table(st)) return;
  con_printf("Satz eingeben:\n");
  for (int16_t j = 1; j < st.tinfo.cols; ++j) {
    if (db_fieldinfo(st.base, st.table, j, &st.finfo) == -1) continue;
    con_printf("%-20s: ", st.finfo.name);
    if (!ask_field(st, st.finfo, whole_field_cut(st.finfo))) return;
  }
  fit_blob_length(st);
  int16_t offending = 0;
  db_insert(st.base, st.table, st.record, &offending);
}
