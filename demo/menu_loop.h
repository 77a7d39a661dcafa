// demo/menu_loop.h - start-up, the numbered menu and exit of the console.
#ifndef TARVELO_DEMO_MENU_LOOP_H
#define TARVELO_DEMO_MENU_LOOP_H

// Runs the console until choice 0 or the end of input; the exit status.
int run_console();

#endif
