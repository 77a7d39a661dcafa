// demo/table_info_commands.cpp - commands 14 (table and field information)
// and 15 (the record buffer field by field).
#include "demo/commands.h"
#include "demo/console_ask.h"
#include "demo/console_io.h"
#include "demo/record_fields.h"
#include "platform/text.h"

// Prints what the engine reports about the current table and its columns, and the record buffer as
// text. cmd_tableinfo may change the current table, since the number db_tableinfo returns becomes
// st.table. cmd_showbuffer leaves that number alone and goes through current_table, because
// field_text relies on st.tinfo and on a row that fits the buffer.
void cmd_tableinfo(console_state &st) {
  if (!st.base) return;
  if (st.table == -1) {  // look the table up by name
    con_printf("Name der Tabelle: ");
    if (!read_answer(st)) return;
    const char *name = st.line[0] ? st.line : "SYS_TABLE";
    // The copy leaves the last byte of the name free for the zero set below, so an overlong answer
    // is cut and still terminated.
    text_copyn(st.tinfo.name, name, sizeof st.tinfo.name - 1);
    st.tinfo.name[sizeof st.tinfo.name - 1] = '\0';
  }
  // With st.table at -1 the name just stored in st.tinfo selects the table; otherwise the number
  // does.
  st.table = db_tableinfo(st.base, st.table, &st.tinfo);
  if (st.table == -1) {  // the next command 14 asks for a name again
    con_printf("FAILURE db_table/field info\n");
    return;
  }
  const tableinfo &t = st.tinfo;
  con_printf("TABLE INFO:\n");
  con_printf("table   : %d\n", st.table);
  con_printf("name    : %s\n", t.name);
  con_printf("recs    : %ld\n", static_cast<long>(t.recs));
  con_printf("cols    : %d\n", t.cols);
  con_printf("indexes : %d\n", t.indexes);
  con_printf("size    : %ld\n", static_cast<long>(t.size));
  con_printf("color   : %d\n", t.color);
  con_printf("icon    : %d\n", t.icon);
  con_printf("children: %d\n", t.children);
  con_printf("parents : %d\n", t.parents);
  con_printf("flags   : %04x\n", static_cast<unsigned>(t.flags));
  con_printf("\n");

  con_printf("FIELD INFO:\n");
  con_printf("name                             type      addr     size flags\n");
  con_printf("==============================================================\n");
  const int16_t cols = t.cols;
  // Starts at column 0, which insert and change skip. A column that db_fieldinfo refuses is left
  // out and the listing goes on.
  for (int16_t c = 0; c < cols; ++c) {
    if (db_fieldinfo(st.base, st.table, c, &st.finfo) == -1) continue;
    char type_name[8];
    db_typename(st.finfo.type, type_name);
    con_printf("%-32s %-5s %8ld %8ld  %04x\n", st.finfo.name, type_name,
               static_cast<long>(st.finfo.addr), static_cast<long>(st.finfo.size),
               static_cast<unsigned>(st.finfo.flags));
  }
}

void cmd_showbuffer(console_state &st) {
  if (!st.base || !current_table(st)) return;
  const int16_t cols = st.tinfo.cols;
  for (int16_t c = 0; c < cols; ++c) {
    if (db_fieldinfo(st.base, st.table, c, &st.finfo) == -1) continue;
    field_text(st, st.finfo, st.line);
    con_printf("%-20s: %s\n", st.finfo.name, st.line);
  }
}
