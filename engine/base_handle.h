// engine/base_handle.h - the db_base handle: one open base.
//
// Taken at db_create or db_open and released by db_close, which also
// releases everything it owns: both file handles and the catalog arrays.
#ifndef TARVELO_ENGINE_BASE_HANDLE_H
#define TARVELO_ENGINE_BASE_HANDLE_H

#include <cstdint>

#include "engine/tarvelo.h"

struct db_datafile;
struct db_indexfile;

struct db_base {
  db_datafile *datafile = nullptr;    // owned
  db_indexfile *indexfile = nullptr;  // owned
  char username[34] = {};             // user of this opening; empty after create
  char basename[256] = {};            // upper-cased base name
  char basepath[256] = {};            // upper-cased path prefix
  int16_t error = 0;                  // code left by the last call on this base
  int16_t ntables = 0;
  int16_t nfields = 0;
  int16_t nindexes = 0;
  void *tables = nullptr;     // table descriptor rows
  void *fields = nullptr;     // field descriptor rows
  void *indexes = nullptr;    // index descriptor rows
  void *relations = nullptr;  // SYS_REL rows; null when SYS_REL is empty
  void *firstrow = nullptr;   // first-row table
};

#endif
