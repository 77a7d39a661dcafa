// demo/parameter_command.cpp - command 5: the current table and index.
//
// Neither number is checked here: one that is not valid shows up in the
// status lines of the next pass.
#include "demo/commands.h"
#include "demo/console_ask.h"
#include "demo/console_io.h"
#include "demo/record_fields.h"

void cmd_parameters(console_state &st) {
  con_printf("Nummer der Tabelle [%d]: ", st.table);
  if (!ask_int(st, &st.table)) return;
  con_printf("Nummer des Index [%d]: ", st.index);
  if (!ask_int(st, &st.index)) return;
  if (st.base && current_table(st)) db_initrec(st.base, st.table, st.record);
}
