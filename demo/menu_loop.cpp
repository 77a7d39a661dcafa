// demo/menu_loop.cpp - the console's menu loop.
//
// Each pass prints the banner, the free memory and the menu, reads a choice
// (an empty line takes the default: 2 without a base, 0 with one), runs the
// command of that number and prints the error line when a code is pending.
// At the end of input the console acts as if 0 had been chosen, so a script
// that runs out never loops on the default choice.
#include "demo/menu_loop.h"

#include <cstdlib>

#include "demo/commands.h"
#include "demo/console_io.h"
#include "demo/console_state.h"
#include "demo/national_settings.h"
#include "platform/memory.h"
#include "platform/text.h"

namespace {

using command_fn = void (*)(console_state &);

constexpr int kLastCommand = 17;

// The commands by number; choice 0 runs nothing.
constexpr command_fn kCommands[kLastCommand + 1] = {
    nullptr,        cmd_create,     cmd_open,       cmd_close,      cmd_baseinfo,
    cmd_parameters, cmd_import,     cmd_insert,     cmd_delete,     cmd_change,
    cmd_search,     cmd_undelete,   cmd_listlines,  cmd_listblocks, cmd_tableinfo,
    cmd_showbuffer, cmd_flush,      cmd_deletetree,
};

// The menu in CP437: 0x81 is ü, 0x99 is Ö. Hex escapes are split from the
// letters that follow them, which could otherwise continue the escape.
constexpr const char *kMenu[] = {
    " 0 - Verlassen          6 - Einf\x81gen aus Datei  12 - Liste ausgeben\n",
    " 1 - Kreieren           7 - Satz einf\x81gen       13 - Masken ausgeben\n",
    " 2 - \x99" "ffnen             8 - Satz l\x94schen        14 - Table/Field-Info\n",
    " 3 - Schliessen         9 - Satz \x84ndern         15 - Puffer ausgeben\n",
    " 4 - DB-Info           10 - Satz suchen         16 - Schl\x81sselseiten schreiben\n",
    " 5 - Parameter setzen  11 - Satz zur\x81" "ckholen    17 - Indexbaum l\x94schen\n",
};

// The standard string-to-integer rule: leading blanks and digits count,
// text that does not start with a number gives 0.
int parse_choice(const char *line) {
  const long v = std::strtol(line, nullptr, 10);
  if (v > 32767 || v < -32768) return -1;  // out of range: runs nothing
  return static_cast<int>(v);
}

void print_menu_pass(console_state &st) {
  con_printf("\n*** Tarvelo Base Demo ***\n\n");
  con_printf("Speicher: %ld bytes\n\n", static_cast<long>(mem_avail()));
  if (st.base) print_status_lines(st);
  for (const char *line : kMenu) con_printf("%s", line);
}

int read_choice(console_state &st) {
  const int fallback = st.base ? 0 : 2;
  std::snprintf(st.line, kConsoleBufferSize, "\nWahl [%d]: ", fallback);
  con_printf("%s", st.line);
  const bool got = con_readline(st.line, kConsoleBufferSize);
  con_printf("\n");
  if (!got) return 0;  // end of input: leave as if 0 had been chosen
  return st.line[0] ? parse_choice(st.line) : fallback;
}

void run_command(console_state &st, int choice) {
  if (choice < 0 || choice > kLastCommand) return;
  if (kCommands[choice]) kCommands[choice](st);
}

void print_error_line(console_state &st) {
  const int16_t code = db_error(st.base);
  if (code != 0) con_printf("error %d !!!\n", code);
}

}  // namespace

int run_console() {
  set_national_settings();
  console_state st;
  st.record = static_cast<char *>(mem_alloc(kConsoleBufferSize));
  st.line = static_cast<char *>(mem_alloc(kConsoleBufferSize));
  if (!st.record || !st.line) {
    mem_free(st.record);
    mem_free(st.line);
    return 0;  // out of memory at start: end silently
  }
  // Zeroed first: bytes no command wrote (a BLOB's data) are never
  // stored as whatever the memory held.
  mem_set(st.record, 0, kConsoleBufferSize);
  text_copy(st.record, "Test der L\x84nge 18");

  do {
    print_menu_pass(st);
    st.choice = read_choice(st);
    run_command(st, st.choice);
    print_error_line(st);
  } while (st.choice != 0);

  close_at_exit(st);
  mem_free(st.line);
  mem_free(st.record);
  std::fflush(stdout);
  return 0;
}
