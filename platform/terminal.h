// platform/terminal.h - what the console needs to know about its terminal.
#ifndef TARVELO_PLATFORM_TERMINAL_H
#define TARVELO_PLATFORM_TERMINAL_H

// 1 when standard output is a terminal (not a pipe or a file).
int stdout_isterminal();

#endif
