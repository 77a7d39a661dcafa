// demo/base_create_open.cpp - commands 1 (create a base) and 2 (open one).
//
// Name, path, user, password, cache and cursor count keep what was typed
// the last time; the file sizes and flags start afresh with every command.
#include "demo/commands.h"
#include "demo/console_ask.h"
#include "demo/console_io.h"
#include "demo/record_fields.h"

namespace {

bool ask_name_and_path(console_state &st) {
  con_printf("Name [%s]: ", st.basename);
  if (!ask_text(st, st.basename, sizeof st.basename)) return false;
  con_printf("Pfad [%s]: ", st.basepath);
  return ask_text(st, st.basepath, sizeof st.basepath);
}

// The record buffer of the current table starts null; a table that is not
// valid here shows up in the status lines.
void init_record(console_state &st) {
  if (current_table(st)) db_initrec(st.base, st.table, st.record);
}

}  // namespace

void cmd_create(console_state &st) {
  if (st.base) return;
  if (!ask_name_and_path(st)) return;
  int32_t data_kb = 8, index_kb = 8;
  con_printf("Datendatei-Gr\x94sse (kb) [8]: ");
  if (!ask_long(st, &data_kb)) return;
  con_printf("Schl\x81sseldatei-Gr\x94sse (kb) [8]: ");
  if (!ask_long(st, &index_kb)) return;
  uint16_t flags = 0;
  con_printf("Flags (hex) [%x]: ", flags);
  if (!ask_hex(st, &flags)) return;
  st.base = db_create(st.basename, st.basepath, flags, data_kb, index_kb);
}

void cmd_open(console_state &st) {
  if (st.base) return;
  if (!ask_name_and_path(st)) return;
  uint16_t flags = 0;
  con_printf("flags (hex) [%x]: ", flags);
  if (!ask_hex(st, &flags)) return;
  con_printf("Cache [%ld]: ", static_cast<long>(st.cache));
  if (!ask_long(st, &st.cache)) return;
  con_printf("Anzahl der Cursoren [%d]: ", st.cursors);
  if (!ask_int(st, &st.cursors)) return;
  con_printf("Benutzer [%s]: ", st.username);
  if (!ask_text(st, st.username, sizeof st.username)) return;
  con_printf("Kennwort [%s]: ", "");  // the stored password is never shown
  if (!ask_text(st, st.password, sizeof st.password)) return;

  st.base =
      db_open(st.basename, st.basepath, flags, st.cache, st.cursors, st.username, st.password);
  const int16_t code = db_error(st.base);
  if (code != 0) con_printf("error %d !!!\n", code);
  if (st.base) init_record(st);
}
