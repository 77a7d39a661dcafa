// platform/error_cell.cpp - the program-wide error cell (see error_cell.h).
#include "platform/error_cell.h"

namespace {
int16_t g_error_cell = 0;  // single-threaded engine: one cell per program
}

void err_set(int16_t code) { g_error_cell = code; }
int16_t err_get() { return g_error_cell; }
