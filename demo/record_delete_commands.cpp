// demo/record_delete_commands.cpp - commands 8 (delete a record found by
// its key) and 11 (bring a deleted record back by its address).
#include "demo/commands.h"
#include "demo/console_ask.h"
#include "demo/console_io.h"
#include "demo/record_fields.h"

// Deletion goes by key: the key columns are typed into the record buffer, a cursor search finds
// the record, and the address under the cursor is locked before db_delete runs. Undeletion needs
// no table, index or cursor, only a typed address.
void cmd_delete(console_state &st) {
  if (!st.base || !current_index(st) || !current_table(st)) return;
  con_printf("Satz l\x94schen, zun\x84" "chst suchen\n");
  if (!enter_key(st, true)) return;
  bool found = false;
  db_cursor *cursor = search_record(st, &found);
  if (!cursor) return;
  if (found) {
    const int32_t address = db_cursoraddr(st.base, cursor, nullptr);
    int16_t offending = 0;
    // db_delete releases the lock.
    if (address != 0 && db_lockrec(st.base, address))
      db_delete(st.base, st.table, address, &offending);
  }
  // Read before db_closecursor runs, so the code printed belongs to the steps above.
  const int16_t code = db_error(st.base);
  if (code != 0) con_printf("error %d !!!\n", code);
  db_closecursor(st.base, cursor);
}

void cmd_undelete(console_state &st) {
  if (!st.base) return;
  con_printf("Adresse des zur\x81" "ckzuholenden Datensatzes: ");
  if (!read_answer(st)) return;
  if (st.line[0] == '\0') return;
  int32_t address = 0;
  scan_long(st.line, &address);
  int16_t offending = 0;
  db_undelete(st.base, address, &offending);
}
