// demo/console_state.h - what the console keeps from one command to the next.
#ifndef TARVELO_DEMO_CONSOLE_STATE_H
#define TARVELO_DEMO_CONSOLE_STATE_H

#include <cstdint>

#include "tarvelo.h"

// Size of the record buffer and of the line buffer. A table whose row is
// larger than the record buffer is not worked on (record_fields.h).
constexpr int32_t kConsoleBufferSize = 32768;

struct console_state {
  db_base *base = nullptr;      // the open base, or none
  int16_t table = 0;            // current table; -1 makes command 14 ask for a name
  int16_t index = 1;            // current index of the current table
  char basename[256] = "TEST";  // file name without extension
  char basepath[256] = "";      // directory prefix, ends with its own separator
  char username[34] = "";
  char password[34] = "";
  int32_t cache = 63;
  int16_t cursors = 20;
  char importfile[256] = "TEST.ASC";
  char *record = nullptr;  // record buffer, kConsoleBufferSize bytes
  char *line = nullptr;    // line buffer, kConsoleBufferSize bytes
  int choice = 0;

  // Descriptors filled by the commands; command 14 looks a table up by the
  // name it leaves in tinfo.name.
  tableinfo tinfo{};
  fieldinfo finfo{};
  indexinfo iinfo{};
  baseinfo binfo{};
};

#endif
