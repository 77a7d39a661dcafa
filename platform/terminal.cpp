// platform/terminal.cpp - terminal queries on POSIX.
#include "platform/terminal.h"

#include <unistd.h>

int stdout_isterminal() { return isatty(STDOUT_FILENO) ? 1 : 0; }
