// demo/base_close.cpp - command 3 (close the base) and the exit step.
#include "demo/commands.h"
#include "demo/console_io.h"

void cmd_close(console_state &st) {
  if (!st.base) return;
  db_close(st.base);  // its code stays in the program-wide cell
  st.base = nullptr;
}

void close_at_exit(console_state &st) {
  if (st.base) {
    db_close(st.base);
    st.base = nullptr;
  }
  const int16_t code = db_error(nullptr);
  if (code != 0) con_printf("error %d !!!\n", code);
}
