// demo/record_change_command.cpp - command 9: a record found by its key,
// read with its lock, changed field by field and rewritten.
#include <vector>

#include "demo/commands.h"
#include "demo/console_io.h"
#include "demo/record_fields.h"
#include "platform/text.h"

namespace {

// Asks each field with its current value; an empty answer keeps it. False
// at end of input.
bool change_fields(console_state &st) {
  std::vector<char> answer(kConsoleBufferSize);
  for (int16_t j = 1; j < st.tinfo.cols; ++j) {
    if (db_fieldinfo(st.base, st.table, j, &st.finfo) == -1) continue;
    field_text(st, st.finfo, st.line);
    con_printf("%-20s [%s]: ", st.finfo.name, st.line);
    if (!con_readline(answer.data(), kConsoleBufferSize)) return false;
    if (answer[0] == '\0') continue;
    text_copy(st.line, answer.data());
    field_fromtext(st, st.finfo, st.line, whole_field_cut(st.finfo));
  }
  return true;
}

}  // namespace

void cmd_change(console_state &st) {
  if (!st.base || !current_table(st) || !current_index(st)) return;
  con_printf("Satz \x84ndern, zun\x84" "chst suchen\n");
  if (!enter_key(st, true)) return;
  bool found = false;
  db_cursor *cursor = search_record(st, &found);
  if (!cursor) return;
  if (found && db_read(st.base, st.table, st.record, cursor, 0, 1)) {
    con_printf("\n");
    int16_t offending = 0;
    if (change_fields(st)) {
      fit_blob_length(st);
      db_update(st.base, st.table, st.record, &offending);  // releases the lock
    } else {  // input ended: the record stays as it was, and free
      const int32_t address = db_cursoraddr(st.base, cursor, nullptr);
      db_unlockrec(st.base, address);
    }
  }
  const int16_t code = db_error(st.base);
  if (code != 0) con_printf("error %d !!!\n", code);
  db_closecursor(st.base, cursor);
}
