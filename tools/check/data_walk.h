// tools/check/data_walk.h - one walk over the allocations of a base's data
// file, with the checks of its header and its slots, and the figures per
// table. The header and slot formats are described at the top of
// datafile/datafile_header.cpp and datafile/record_slots.cpp.
#ifndef TARVELO_TOOLS_CHECK_DATA_WALK_H
#define TARVELO_TOOLS_CHECK_DATA_WALK_H

#include <cstdint>
#include <vector>

#include "tools/check/check_report.h"
#include "tools/common/tool_base.h"

// A record's first slot as the walk met it.
struct walk_record {
  int32_t address;
  int16_t table;
  bool deleted;
  int64_t capacity;  // length + slack of the first slot
  int32_t moved_to;  // the moved copy holding the bytes, 0 when not moved
};

// An allocation holding a moved record's bytes.
struct walk_copy {
  int32_t address;
  int16_t table;
  int64_t capacity;
  int claims = 0;  // first slots that point at it; 0: left behind by a second move
};

// Figures of one table: records live and deleted, and the bytes of every
// allocation whose slot names the table (first slots, moved copies and the
// copies a second move left behind).
struct walk_table {
  int64_t live = 0;
  int64_t deleted = 0;
  int64_t bytes = 0;
};

struct data_walk {
  std::vector<walk_record> records;  // first slots, ascending by address
  std::vector<walk_copy> copies;     // moved copies, ascending by address
  std::vector<walk_table> tables;    // by table number (the base's tables)
  int64_t allocations = 0;
  bool complete = false;             // every allocation up to next_rec was read
  // The record at ADDRESS (null when no first slot is there).
  const walk_record *find(int32_t address) const;
};

// walk_datafile: checks the header of BASE's data file (version, the
// bounds of next_rec and file_size against the file, the in-call and open
// counts), walks every allocation from 1024 to next_rec (sound slot
// headers, allocations of whole units back to back, known flags and
// tables, moves that point at a moved copy of the same table) and looks
// at what lies at next_rec (only the zeros of the pre-extension). Each
// problem goes to REPORT. REQUIRES: the caller holds the base's bracket.
void walk_datafile(db_base *base, check_report *report, tool_progress *progress, data_walk *out);

#endif
