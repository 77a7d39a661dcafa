// tools/dump/dump_schema.h - the tables of a dump file as the base will
// have them: numbers, references by name or "#N", record layouts. The
// system tables keep the built-in layout of the catalog; the user tables
// follow them from number 20 on, in the order of the dump, their columns
// back to back from offset 0 (column 0 is the Address).
#ifndef TARVELO_TOOLS_DUMP_DUMP_SCHEMA_H
#define TARVELO_TOOLS_DUMP_DUMP_SCHEMA_H

#include <string>
#include <vector>

#include "tools/dump/dump_format.h"
#include "tools/dump/dump_values.h"

// The number of tables the base gets: 20 system tables and the dump's.
int16_t dump_tablecount(const dump_file &d);
// The name of table T (system or user).
std::string dump_tablename(const dump_file &d, int16_t t);
// A table by name (compared upper-cased, system tables first) or "#N";
// -1 when there is none.
int16_t dump_findtable(const dump_file &d, const std::string &ref);
// The columns of table T: type, offset, room; column 0 first.
std::vector<dump_field> dump_layout(const dump_file &d, int16_t t);
// The row size of table T.
int32_t dump_rowsize(const dump_file &d, int16_t t);
// A column or an index of table T by name (the first with that name) or
// "#N"; -1 when there is none.
int16_t dump_findcolumn(const dump_file &d, int16_t t, const std::string &ref);
int16_t dump_findindex(const dump_file &d, int16_t t, const std::string &ref);
// The records block of table T, or null.
const dump_records *dump_recordsof(const dump_file &d, int16_t t);
// Names compared as the engine compares them (upper-cased, CP437).
bool dump_samename(const std::string &a, const std::string &b);

#endif
