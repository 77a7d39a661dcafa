// platform/error_cell.h - the program-wide error cell.
//
// One 16-bit code for the whole program, 0 at start. The data file, index
// file, record and catalog layers set it; the platform services and the value
// operations never do. It sits in the lowest layer so that every layer above
// can reach it. The codes are the DB_* constants of include/tarvelo.h.
#ifndef TARVELO_PLATFORM_ERROR_CELL_H
#define TARVELO_PLATFORM_ERROR_CELL_H

#include <cstdint>

// err_set: a later code in the same call replaces an earlier one.
void err_set(int16_t code);
int16_t err_get();
inline void err_clear() { err_set(0); }

#endif
