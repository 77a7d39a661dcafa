// demo/index_tree_commands.cpp - commands 16 (write the key pages) and 17
// (delete the tree of the current index; its records stay).
#include "demo/commands.h"
#include "demo/record_fields.h"

void cmd_flush(console_state &st) {
  if (st.base) db_flush(st.base);
}

void cmd_deletetree(console_state &st) {
  if (st.base && current_index(st)) db_deltree(st.base, st.table, st.index);
}
