// tools/dump/dump_format.h - the front door of the dump format: a base's
// user tables, their columns, indexes and relations, then the records of
// every table, in one text file a person can read and write. The format is
// described at the top of tools/dump/dump_read.cpp, which reads it.
#ifndef TARVELO_TOOLS_DUMP_DUMP_FORMAT_H
#define TARVELO_TOOLS_DUMP_DUMP_FORMAT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tarvelo.h"
#include "tools/common/tool_base.h"

// ---- the model of a dump file ---------------------------------------------

struct dump_column {
  std::string name;
  int16_t type = 0;
  int32_t size = 0;
  int16_t format = 0;
  uint16_t flags = 0;  // DB_COL_* and other stored bits; the rights are added on load
  int line = 0;
};

struct dump_keycol {
  std::string column;
  int16_t length = 0;
  bool has_length = false;
};

struct dump_index {
  std::string name;
  std::vector<dump_keycol> columns;
  int16_t type = -1;  // -1: the type the key columns give (dump_keytype)
  uint16_t flags = 0;
  int line = 0;
};

struct dump_table {
  std::string name;
  int16_t color = 0;
  int16_t icon = 0;
  uint16_t flags = 0;  // bits above the rights
  std::vector<dump_column> columns;  // column 0 is the Address
  std::vector<dump_index> indexes;
  int line = 0;
};

// A table (name or "#N") and one of its indexes (name or "#N").
struct dump_indexref {
  std::string table;
  std::string index;
};

struct dump_relation {
  dump_indexref parent;  // RefTable, RefIndex
  dump_indexref child;   // RelTable, RelIndex
  int16_t ins = 0, del = 0, upd = 0;
  uint16_t flags = 0;
  int line = 0;
};

// One value of a record line as it was written: its text with escapes
// undone, and whether it stood in quotes (a quoted @ is no reference).
struct dump_value {
  std::string text;
  bool quoted = false;
};

struct dump_records {
  std::string table;
  int line = 0;
  std::vector<std::vector<dump_value>> rows;
  std::vector<int> lines;  // the line of each row
};

struct dump_file {
  uint16_t create_flags = 0;  // db_create's flags: 0x7F00 data file, 0x00FF index file
  bool own_collation = false;
  uint8_t collation[256] = {};
  std::vector<dump_table> tables;
  std::vector<dump_relation> relations;
  std::vector<dump_records> records;
};

// ---- reading, checking, writing and loading ------------------------------

// dump_read: parses the dump file IN (named NAME in messages) into OUT and
// checks it whole: names that resolve, types, sizes, key columns, value
// texts that fit their columns, references to records that are there. On
// the first problem the message "NAME:LINE: what" goes to *ERROR and the
// result is false.
bool dump_read(std::FILE *in, const std::string &name, dump_file *out, std::string *error);

// dump_write: BASE (open, every table and column readable) as a dump file
// into OUT. 1; 0 with the error cell set (a read that failed, or
// DB_ENOTALLOWED when the user may not read a table or column), or -1
// after a write error of OUT.
int dump_write(db_base *base, std::FILE *out, tool_progress *progress);

// dump_load: the checked dump DUMP into the new base NAME in PATH, built
// under a temporary name in the same directory and put in place only when
// every row was inserted. REPLACE allows an existing base NAME to be
// replaced. 1; 0 with *ERROR set (and the error code, if the engine gave
// one, in *CODE); nothing of the new base is left behind then.
int dump_load(const dump_file &dump, const std::string &name, const std::string &path,
              bool replace, tool_progress *progress, std::string *error, int16_t *code);

// ---- shared by the reader, the writer and the loader ---------------------

constexpr int16_t DUMP_FIRST_USER_TABLE = 20;
constexpr int16_t DUMP_SYS_BLOB = 15;

// The type's name in a dump ("TEXT", "BLOB9", "BLOBREF", "TYPE17"), and the
// code of a name (-1 for none).
std::string dump_typename(int16_t type);
int16_t dump_typecode(const std::string &name);
// The room a value of a fixed-size type needs (0 for the types that take
// their size from the column: TEXT, CFLOA, FILE, BLOB8 to PIC, 15 to 19).
int32_t dump_fixedsize(int16_t type);
// The key type an index over columns of TYPES gets when its row names none:
// the one column's type, LONG for two WORD columns, else TEXT.
int16_t dump_keytype(const std::vector<int16_t> &types);
// Whether a table's records are dumped: user tables and the system tables
// that hold data (SYS_USER, SYS_ICON ... SYS_BLOB), not the catalog, not
// SYS_DELETED.
bool dump_hasrecords(int16_t table);

#endif
