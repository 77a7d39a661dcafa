// demo/commands.h - the commands of the console menu, by number.
//
// Each command runs with the console state and is followed by the loop's
// error line. A command whose condition (an open base, no open base, a
// valid current table or index) is not met does nothing.
#ifndef TARVELO_DEMO_COMMANDS_H
#define TARVELO_DEMO_COMMANDS_H

#include "demo/console_state.h"

// Base commands.
void cmd_create(console_state &st);      // 1
void cmd_open(console_state &st);        // 2
void cmd_close(console_state &st);       // 3
void cmd_baseinfo(console_state &st);    // 4
void cmd_parameters(console_state &st);  // 5
void cmd_tableinfo(console_state &st);   // 14
void cmd_showbuffer(console_state &st);  // 15
void cmd_flush(console_state &st);       // 16
void cmd_deletetree(console_state &st);  // 17

// Record commands.
void cmd_import(console_state &st);      // 6
void cmd_insert(console_state &st);      // 7
void cmd_delete(console_state &st);      // 8
void cmd_change(console_state &st);      // 9
void cmd_search(console_state &st);      // 10
void cmd_undelete(console_state &st);    // 11
void cmd_listlines(console_state &st);   // 12
void cmd_listblocks(console_state &st);  // 13

// The status lines printed by each pass of the loop while a base is open.
void print_status_lines(console_state &st);
// The exit step after the loop: an open base is closed, and an error the
// program-wide cell then holds is printed.
void close_at_exit(console_state &st);

#endif
