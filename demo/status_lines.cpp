// demo/status_lines.cpp - the lines each pass of the menu loop prints
// while a base is open: the base, the current table and the current index.
#include "demo/commands.h"
#include "demo/console_io.h"

void print_status_lines(console_state &st) {
  if (db_indexinfo(st.base, st.table, st.index, &st.iinfo) == -1) {
    con_printf("Fehler db_indexinfo\n");
    return;
  }
  con_printf("base : %s%s, cache: %ld\n", st.basepath, st.basename, static_cast<long>(st.cache));
  st.table = db_tableinfo(st.base, st.table, &st.tinfo);
  char type_name[8];
  db_typename(st.iinfo.type, type_name);
  con_printf("table: %d = %s, indexes:%d\n", st.table, st.tinfo.name, st.tinfo.indexes);
  // The index is shown by its key columns, not by its (often empty) name.
  con_printf("index: %d = %s, type: %s, num_keys: %ld\n\n", st.index, st.iinfo.columns, type_name,
             static_cast<long>(st.iinfo.num_keys));
}
