// catalog/builtin_catalog.cpp - the built-in catalog of the twenty system
// tables, and its one-time preparation (catalog layer).
//
// Every new base receives these rows, and an existing base is read through
// them. The row layouts are described in catalog/catalog_rows.h; all
// Address and Root values are 0 here. DO NOT CHANGE A VALUE: the rows are
// written into every base and the layouts of the system tables are taken
// from here when a base is opened.
#include <initializer_list>

#include "catalog/catalog.h"

namespace {

constexpr cat_tabledesc tab(int16_t number, const char *name, int32_t size, int32_t recs,
                            uint16_t flags) {
  cat_tabledesc t{};
  t.Table = number;
  for (int i = 0; name[i] != 0; ++i) t.Name[i] = name[i];
  t.Recs = recs;
  t.Size = size;
  t.Flags = flags;
  return t;  // Cols and Indexes are counted by cat_prepare
}

// Format equals Type in every built-in column.
constexpr cat_fielddesc col(int16_t table, int16_t number, const char *name, int16_t type,
                            int32_t offset, int32_t size, uint16_t flags) {
  cat_fielddesc f{};
  f.Table = table;
  f.Number = number;
  for (int i = 0; name[i] != 0; ++i) f.Name[i] = name[i];
  f.Type = type;
  f.Addr = offset;
  f.Size = size;
  f.Format = type;
  f.Flags = flags;
  return f;
}

// clang-format off
// Table descriptors, in table-number order.
//     No. Name           Size   Recs Flags
cat_tabledesc g_tables[CAT_BUILTIN_TABLES] = {
    tab(0,  "SYS_TABLE",   62,    20,  0x000F),  // 12 columns, 2 indexes
    tab(1,  "SYS_COLUMN",  56,    110, 0x000F),  // 9 columns, 2 indexes
    tab(2,  "SYS_INDEX",   122,   33,  0x000F),  // 9 columns, 2 indexes
    tab(3,  "SYS_REL",     20,    0,   0x000F),  // 9 columns, 2 indexes
    tab(4,  "SYS_USER",    1118,  0,   0x000F),  // 7 columns, 2 indexes
    tab(5,  "SYS_DELETED", 10,    0,   0x000F),  // 3 columns, 2 indexes
    tab(6,  "SYS_ICON",    924,   0,   0x000F),  // 7 columns, 2 indexes
    tab(7,  "SYS_TATTR",   16,    0,   0x000F),  // 7 columns, 2 indexes
    tab(8,  "SYS_FORMAT",  52,    0,   0x000F),  // 5 columns, 2 indexes
    tab(9,  "SYS_LOOKUP",  14,    0,   0x000F),  // 6 columns, 2 indexes
    tab(10, "SYS_CALC",    16462, 0,   0x004F),  // 6 columns, 2 indexes
    tab(11, "SYS_MASK",    8388,  0,   0x000F),  // 15 columns, 3 indexes
    tab(12, "SYS_QUERY",   4134,  0,   0x004F),  // 3 columns, 2 indexes
    tab(13, "SYS_REPORT",  16422, 0,   0x004F),  // 3 columns, 2 indexes
    tab(14, "SYS_BATCH",   8230,  0,   0x004F),  // 3 columns, 2 indexes
    tab(15, "SYS_BLOB",    80,    0,   0x000F),  // 6 columns, 2 indexes
    tab(16, "SYS_DUMMY16", 0,     0,   0x000F),  // 0 columns, 0 indexes
    tab(17, "SYS_DUMMY17", 0,     0,   0x000F),  // 0 columns, 0 indexes
    tab(18, "SYS_DUMMY18", 0,     0,   0x000F),  // 0 columns, 0 indexes
    tab(19, "SYS_DUMMY19", 0,     0,   0x000F),  // 0 columns, 0 indexes
};
// clang-format on

// clang-format off
// Field descriptors, by table and column number. Offset is Addr, the
// value's place in the record buffer; Size its room there.
constexpr cat_fielddesc kFields[] = {
    // SYS_TABLE (table 0)
    //  table        No. Name         Type      Offset Size   Flags
    col(SYS_TABLE,   0,  "Address",   DB_DBADR, 0,     4,     0x001F),
    col(SYS_TABLE,   1,  "Table",     DB_WORD,  4,     2,     0x001F),
    col(SYS_TABLE,   2,  "Name",      DB_TEXT,  6,     34,    0x000F),
    col(SYS_TABLE,   3,  "Recs",      DB_LONG,  40,    4,     0x000F),
    col(SYS_TABLE,   4,  "Cols",      DB_WORD,  44,    2,     0x000F),
    col(SYS_TABLE,   5,  "Indexes",   DB_WORD,  46,    2,     0x000F),
    col(SYS_TABLE,   6,  "Size",      DB_LONG,  48,    4,     0x000F),
    col(SYS_TABLE,   7,  "Color",     DB_WORD,  52,    2,     0x000F),
    col(SYS_TABLE,   8,  "Icon",      DB_WORD,  54,    2,     0x000F),
    col(SYS_TABLE,   9,  "Children",  DB_WORD,  56,    2,     0x000F),
    col(SYS_TABLE,   10, "Parents",   DB_WORD,  58,    2,     0x000F),
    col(SYS_TABLE,   11, "Flags",     DB_WORD,  60,    2,     0x000F),

    // SYS_COLUMN (table 1)
    //  table        No. Name         Type      Offset Size   Flags
    col(SYS_COLUMN,  0,  "Address",   DB_DBADR, 0,     4,     0x001F),
    col(SYS_COLUMN,  1,  "Table",     DB_WORD,  4,     2,     0x000F),
    col(SYS_COLUMN,  2,  "Number",    DB_WORD,  6,     2,     0x000F),
    col(SYS_COLUMN,  3,  "Name",      DB_TEXT,  8,     34,    0x000F),
    col(SYS_COLUMN,  4,  "Type",      DB_WORD,  42,    2,     0x000F),
    col(SYS_COLUMN,  5,  "Addr",      DB_LONG,  44,    4,     0x000F),
    col(SYS_COLUMN,  6,  "Size",      DB_LONG,  48,    4,     0x000F),
    col(SYS_COLUMN,  7,  "Format",    DB_WORD,  52,    2,     0x000F),
    col(SYS_COLUMN,  8,  "Flags",     DB_WORD,  54,    2,     0x000F),

    // SYS_INDEX (table 2)
    //  table        No. Name         Type      Offset Size   Flags
    col(SYS_INDEX,   0,  "Address",   DB_DBADR, 0,     4,     0x001F),
    col(SYS_INDEX,   1,  "Table",     DB_WORD,  4,     2,     0x000F),
    col(SYS_INDEX,   2,  "Number",    DB_WORD,  6,     2,     0x000F),
    col(SYS_INDEX,   3,  "Name",      DB_TEXT,  8,     34,    0x000F),
    col(SYS_INDEX,   4,  "Type",      DB_WORD,  42,    2,     0x000F),
    col(SYS_INDEX,   5,  "Root",      DB_LONG,  44,    4,     0x000F),
    col(SYS_INDEX,   6,  "NumKeys",   DB_LONG,  48,    4,     0x000F),
    col(SYS_INDEX,   7,  "InxCols",   DB_BLOB9, 52,    68,    0x000F),
    col(SYS_INDEX,   8,  "Flags",     DB_WORD,  120,   2,     0x000F),

    // SYS_REL (table 3)
    //  table        No. Name         Type      Offset Size   Flags
    col(SYS_REL,     0,  "Address",   DB_DBADR, 0,     4,     0x001F),
    col(SYS_REL,     1,  "RefTable",  DB_WORD,  4,     2,     0x001F),
    col(SYS_REL,     2,  "RefIndex",  DB_WORD,  6,     2,     0x000F),
    col(SYS_REL,     3,  "RelTable",  DB_WORD,  8,     2,     0x000F),
    col(SYS_REL,     4,  "RelIndex",  DB_WORD,  10,    2,     0x000F),
    col(SYS_REL,     5,  "InsRule",   DB_WORD,  12,    2,     0x000F),
    col(SYS_REL,     6,  "DelRule",   DB_WORD,  14,    2,     0x000F),
    col(SYS_REL,     7,  "UpdRule",   DB_WORD,  16,    2,     0x000F),
    col(SYS_REL,     8,  "Flags",     DB_WORD,  18,    2,     0x000F),

    // SYS_USER (table 4)
    //  table        No. Name         Type      Offset Size   Flags
    col(SYS_USER,    0,  "Address",   DB_DBADR, 0,     4,     0x001F),
    col(SYS_USER,    1,  "Name",      DB_TEXT,  4,     34,    0x001F),
    col(SYS_USER,    2,  "Password",  DB_TEXT,  38,    34,    0x000F),
    col(SYS_USER,    3,  "Count",     DB_LONG,  72,    4,     0x000F),
    col(SYS_USER,    4,  "LastUsed",  DB_TSTMP, 76,    12,    0x000F),
    col(SYS_USER,    5,  "Access",    DB_BLOB9, 88,    1028,  0x000F),
    col(SYS_USER,    6,  "Flags",     DB_WORD,  1116,  2,     0x000F),

    // SYS_DELETED (table 5)
    //  table        No. Name         Type      Offset Size   Flags
    col(SYS_DELETED, 0,  "Address",   DB_DBADR, 0,     4,     0x001F),
    col(SYS_DELETED, 1,  "DelAddr",   DB_DBADR, 4,     4,     0x001F),
    col(SYS_DELETED, 2,  "Table",     DB_WORD,  8,     2,     0x000F),

    // SYS_ICON (table 6)
    //  table        No. Name         Type      Offset Size   Flags
    col(SYS_ICON,    0,  "Address",   DB_DBADR, 0,     4,     0x001F),
    col(SYS_ICON,    1,  "Number",    DB_WORD,  4,     2,     0x001F),
    col(SYS_ICON,    2,  "Width",     DB_WORD,  6,     2,     0x000F),
    col(SYS_ICON,    3,  "Height",    DB_WORD,  8,     2,     0x000F),
    col(SYS_ICON,    4,  "Icon",      DB_BLOB9, 10,    712,   0x000F),
    col(SYS_ICON,    5,  "Bitmap",    DB_BLOB8, 722,   200,   0x000F),
    col(SYS_ICON,    6,  "Flags",     DB_WORD,  922,   2,     0x000F),

    // SYS_TATTR (table 7)
    //  table        No. Name         Type      Offset Size   Flags
    col(SYS_TATTR,   0,  "Address",   DB_DBADR, 0,     4,     0x001F),
    col(SYS_TATTR,   1,  "Table",     DB_WORD,  4,     2,     0x001F),
    col(SYS_TATTR,   2,  "X",         DB_WORD,  6,     2,     0x000F),
    col(SYS_TATTR,   3,  "Y",         DB_WORD,  8,     2,     0x000F),
    col(SYS_TATTR,   4,  "Width",     DB_WORD,  10,    2,     0x000F),
    col(SYS_TATTR,   5,  "Height",    DB_WORD,  12,    2,     0x000F),
    col(SYS_TATTR,   6,  "Flags",     DB_WORD,  14,    2,     0x000F),

    // SYS_FORMAT (table 8)
    //  table        No. Name         Type      Offset Size   Flags
    col(SYS_FORMAT,  0,  "Address",   DB_DBADR, 0,     4,     0x001F),
    col(SYS_FORMAT,  1,  "Number",    DB_WORD,  4,     2,     0x001F),
    col(SYS_FORMAT,  2,  "Type",      DB_WORD,  6,     2,     0x000F),
    col(SYS_FORMAT,  3,  "Format",    DB_TEXT,  8,     42,    0x000F),
    col(SYS_FORMAT,  4,  "Flags",     DB_WORD,  50,    2,     0x000F),

    // SYS_LOOKUP (table 9)
    //  table        No. Name         Type      Offset Size   Flags
    col(SYS_LOOKUP,  0,  "Address",   DB_DBADR, 0,     4,     0x001F),
    col(SYS_LOOKUP,  1,  "Table",     DB_WORD,  4,     2,     0x000F),
    col(SYS_LOOKUP,  2,  "Column",    DB_WORD,  6,     2,     0x000F),
    col(SYS_LOOKUP,  3,  "RefTable",  DB_WORD,  8,     2,     0x000F),
    col(SYS_LOOKUP,  4,  "RefColumn", DB_WORD,  10,    2,     0x000F),
    col(SYS_LOOKUP,  5,  "Flags",     DB_WORD,  12,    2,     0x000F),

    // SYS_CALC (table 10)
    //  table        No. Name         Type      Offset Size   Flags
    col(SYS_CALC,    0,  "Address",   DB_DBADR, 0,     4,     0x001F),
    col(SYS_CALC,    1,  "Tablename", DB_TEXT,  4,     34,    0x000F),
    col(SYS_CALC,    2,  "Name",      DB_TEXT,  38,    34,    0x000F),
    col(SYS_CALC,    3,  "Text",      DB_TEXT,  72,    8192,  0x000F),
    col(SYS_CALC,    4,  "Code",      DB_BLOB8, 8264,  8196,  0x000F),
    col(SYS_CALC,    5,  "Flags",     DB_WORD,  16460, 2,     0x000F),

    // SYS_MASK (table 11)
    //  table        No. Name         Type      Offset Size   Flags
    col(SYS_MASK,    0,  "Address",   DB_DBADR, 0,     4,     0x001F),
    col(SYS_MASK,    1,  "Device",    DB_TEXT,  4,     2,     0x000F),
    col(SYS_MASK,    2,  "Name",      DB_TEXT,  6,     34,    0x000F),
    col(SYS_MASK,    3,  "Tablename", DB_TEXT,  40,    34,    0x001F),
    col(SYS_MASK,    4,  "Username",  DB_TEXT,  74,    34,    0x000F),
    col(SYS_MASK,    5,  "Flags",     DB_WORD,  108,   2,     0x000F),
    col(SYS_MASK,    6,  "Mask",      DB_BLOB8, 110,   8196,  0x000F),
    col(SYS_MASK,    7,  "Version",   DB_WORD,  8306,  2,     0x000F),
    col(SYS_MASK,    8,  "CalcEntry", DB_TEXT,  8308,  34,    0x000F),
    col(SYS_MASK,    9,  "CalcExit",  DB_TEXT,  8342,  34,    0x000F),
    col(SYS_MASK,    10, "X",         DB_WORD,  8376,  2,     0x000F),
    col(SYS_MASK,    11, "Y",         DB_WORD,  8378,  2,     0x000F),
    col(SYS_MASK,    12, "W",         DB_WORD,  8380,  2,     0x000F),
    col(SYS_MASK,    13, "H",         DB_WORD,  8382,  2,     0x000F),
    col(SYS_MASK,    14, "BkColor",   DB_LONG,  8384,  4,     0x000F),

    // SYS_QUERY (table 12)
    //  table        No. Name         Type      Offset Size   Flags
    col(SYS_QUERY,   0,  "Address",   DB_DBADR, 0,     4,     0x001F),
    col(SYS_QUERY,   1,  "Name",      DB_TEXT,  4,     34,    0x001F),
    col(SYS_QUERY,   2,  "Query",     DB_TEXT,  38,    4096,  0x000F),

    // SYS_REPORT (table 13)
    //  table        No. Name         Type      Offset Size   Flags
    col(SYS_REPORT,  0,  "Address",   DB_DBADR, 0,     4,     0x001F),
    col(SYS_REPORT,  1,  "Name",      DB_TEXT,  4,     34,    0x001F),
    col(SYS_REPORT,  2,  "Report",    DB_TEXT,  38,    16384, 0x000F),

    // SYS_BATCH (table 14)
    //  table        No. Name         Type      Offset Size   Flags
    col(SYS_BATCH,   0,  "Address",   DB_DBADR, 0,     4,     0x001F),
    col(SYS_BATCH,   1,  "Name",      DB_TEXT,  4,     34,    0x001F),
    col(SYS_BATCH,   2,  "Batch",     DB_TEXT,  38,    8192,  0x000F),

    // SYS_BLOB (table 15)
    //  table        No. Name         Type      Offset Size   Flags
    col(SYS_BLOB,    0,  "Address",   DB_DBADR, 0,     4,     0x001F),
    col(SYS_BLOB,    1,  "Size",      DB_LONG,  4,     4,     0x000F),
    col(SYS_BLOB,    2,  "Ext",       DB_TEXT,  8,     4,     0x000F),
    col(SYS_BLOB,    3,  "Name",      DB_TEXT,  12,    64,    0x000F),
    col(SYS_BLOB,    4,  "Flags",     DB_WORD,  76,    2,     0x000F),
    col(SYS_BLOB,    5,  "Blob",      DB_TEXT,  78,    2,     0x000F),
};
// clang-format on
static_assert(sizeof kFields / sizeof kFields[0] == CAT_BUILTIN_FIELDS);

// The number of column NAME of TABLE in kFields, or -1.
constexpr int16_t column_number(int16_t table, const char *name) {
  for (const cat_fielddesc &f : kFields) {
    if (f.Table != table) continue;
    int i = 0;
    while (name[i] != 0 && f.Name[i] == name[i]) ++i;
    if (name[i] == 0 && f.Name[i] == 0) return f.Number;
  }
  return -1;
}

struct key_column {
  const char *name;
  int16_t length;
};

// Name is empty, Root and NumKeys 0 in every built-in index.
constexpr cat_indexdesc inx(int16_t table, int16_t number, int16_t type,
                            std::initializer_list<key_column> columns, uint16_t flags) {
  cat_indexdesc x{};
  x.Table = table;
  x.Number = number;
  x.Type = type;
  int k = 0;
  for (const key_column &c : columns) {
    x.InxCols.cols[k].column = column_number(table, c.name);
    x.InxCols.cols[k].length = c.length;
    ++k;
  }
  x.InxCols.bytes = 4 * k;
  x.Flags = flags;
  return x;
}

// clang-format off
// Index descriptors, by table and index number: key type, then the key
// columns with their key lengths (characters of a TEXT column in the key).
//     table        No. key type  key columns: length              Flags
constexpr cat_indexdesc kIndexes[] = {
    inx(SYS_TABLE,   0, DB_DBADR, {{"Address", 0}}, 0x0000),
    inx(SYS_TABLE,   1, DB_WORD,  {{"Table", 0}}, 0x0002),
    inx(SYS_COLUMN,  0, DB_DBADR, {{"Address", 0}}, 0x0000),
    inx(SYS_COLUMN,  1, DB_LONG,  {{"Table", 0}, {"Number", 0}}, 0x0002),
    inx(SYS_INDEX,   0, DB_DBADR, {{"Address", 0}}, 0x0000),
    inx(SYS_INDEX,   1, DB_LONG,  {{"Table", 0}, {"Number", 0}}, 0x0002),
    inx(SYS_REL,     0, DB_DBADR, {{"Address", 0}}, 0x0000),
    inx(SYS_REL,     1, DB_WORD,  {{"RefTable", 0}}, 0x0000),
    inx(SYS_USER,    0, DB_DBADR, {{"Address", 0}}, 0x0000),
    inx(SYS_USER,    1, DB_TEXT,  {{"Name", 33}}, 0x0002),
    inx(SYS_DELETED, 0, DB_DBADR, {{"Address", 0}}, 0x0000),
    inx(SYS_DELETED, 1, DB_DBADR, {{"DelAddr", 0}}, 0x0000),
    inx(SYS_ICON,    0, DB_DBADR, {{"Address", 0}}, 0x0000),
    inx(SYS_ICON,    1, DB_WORD,  {{"Number", 0}}, 0x0002),
    inx(SYS_TATTR,   0, DB_DBADR, {{"Address", 0}}, 0x0000),
    inx(SYS_TATTR,   1, DB_WORD,  {{"Table", 0}}, 0x0002),
    inx(SYS_FORMAT,  0, DB_DBADR, {{"Address", 0}}, 0x0000),
    inx(SYS_FORMAT,  1, DB_WORD,  {{"Number", 0}}, 0x0002),
    inx(SYS_LOOKUP,  0, DB_DBADR, {{"Address", 0}}, 0x0000),
    inx(SYS_LOOKUP,  1, DB_LONG,  {{"Table", 0}, {"Column", 0}}, 0x0002),
    inx(SYS_CALC,    0, DB_DBADR, {{"Address", 0}}, 0x0000),
    inx(SYS_CALC,    1, DB_TEXT,  {{"Tablename", 33}, {"Name", 33}}, 0x0002),
    inx(SYS_MASK,    0, DB_DBADR, {{"Address", 0}}, 0x0000),
    inx(SYS_MASK,    1, DB_TEXT,  {{"Device", 1}, {"Name", 33}}, 0x0002),
    inx(SYS_MASK,    2, DB_TEXT,  {{"Tablename", 33}}, 0x0000),
    inx(SYS_QUERY,   0, DB_DBADR, {{"Address", 0}}, 0x0000),
    inx(SYS_QUERY,   1, DB_TEXT,  {{"Name", 33}}, 0x0002),
    inx(SYS_REPORT,  0, DB_DBADR, {{"Address", 0}}, 0x0000),
    inx(SYS_REPORT,  1, DB_TEXT,  {{"Name", 33}}, 0x0002),
    inx(SYS_BATCH,   0, DB_DBADR, {{"Address", 0}}, 0x0000),
    inx(SYS_BATCH,   1, DB_TEXT,  {{"Name", 33}}, 0x0002),
    inx(SYS_BLOB,    0, DB_DBADR, {{"Address", 0}}, 0x0000),
    inx(SYS_BLOB,    1, DB_TEXT,  {{"Name", 63}}, 0x0000),
};
// clang-format on
static_assert(sizeof kIndexes / sizeof kIndexes[0] == CAT_BUILTIN_INDEXES);

constexpr bool key_columns_resolved() {
  for (const cat_indexdesc &x : kIndexes)
    for (int k = 0; k < x.InxCols.bytes / 4; ++k)
      if (x.InxCols.cols[k].column < 0) return false;
  return true;
}
static_assert(key_columns_resolved(), "every key column names a column of its table");

// Step 2 of the preparation: for table T, the number of consecutive rows
// with Table == T starting at *POS (never past N); *POS moves past them.
template <typename Row>
int16_t count_run(const Row *rows, int n, int *pos, int16_t table) {
  int16_t count = 0;
  while (*pos < n && rows[*pos].Table == table) {
    ++count;
    ++*pos;
  }
  return count;
}

void fill_counts() {
  int fpos = 0, ipos = 0;
  for (int16_t t = 0; t < CAT_BUILTIN_TABLES; ++t) {
    g_tables[t].Cols = count_run(kFields, CAT_BUILTIN_FIELDS, &fpos, t);
    g_tables[t].Indexes = count_run(kIndexes, CAT_BUILTIN_INDEXES, &ipos, t);
  }
}

}  // namespace

void cat_prepare() {
  // A function-local static runs its initialiser exactly once per run.
  static const bool prepared = (fill_counts(), true);
  (void)prepared;
}

const cat_tabledesc *cat_builtintables() {
  cat_prepare();
  return g_tables;
}

const cat_fielddesc *cat_builtinfields() { return kFields; }

const cat_indexdesc *cat_builtinindexes() { return kIndexes; }

void cat_buildfirstrow(const cat_tabledesc *tables, cat_firstrow *out, int16_t ntables) {
  int16_t firstcol = 0, firstinx = 0;
  for (int16_t t = 0; t < ntables; ++t) {
    out[t].firstcol = firstcol;
    out[t].firstinx = firstinx;
    firstcol = static_cast<int16_t>(firstcol + tables[t].Cols);
    firstinx = static_cast<int16_t>(firstinx + tables[t].Indexes);
  }
}
