// Golden rows of the built-in catalog: every table, column and index row
// written out here as literal values and compared with the built-in arrays
// field by field. These rows are stored in every new base, and the layouts
// of the system tables are read through them when a base is opened, so a
// changed value is a changed file format.
//
// Groups:
//  - builtin_golden: the table rows, the column rows and the index rows.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "catalog/test_catalog.h"

namespace {

// Compares the built-in catalog arrays with literal rows, one test each for tables, columns and
// indexes. Rows are matched by position: golden row n is held against array row n, so the order of
// the rows is checked along with their contents. Each test first asserts that both sides have the
// same number of rows, because its loop runs over the golden rows and uses the same index on the
// built-in array. Descriptor fields without a golden value are compared with a fixed one, mostly
// zero, and names go through expect_name, which looks at the whole field.
struct golden_table {
  int16_t number;
  const char *name;
  int32_t size, recs;
  uint16_t flags;
  int16_t cols, indexes;
};

// One row of SYS_COLUMN. The number starts again at 0 for each table, and addr is the byte offset
// in a row of that table, so changing a size also moves the columns after it.
struct golden_column {
  int16_t table, number;
  const char *name;
  int16_t type;
  int32_t addr, size;
  uint16_t flags;
};

// One row of SYS_INDEX. The key columns are in key order, and their count is not written down
// separately: the test derives it, and the expected byte count, from the length of the vector.
struct golden_index {
  int16_t table, number, type;
  std::vector<std::pair<int16_t, int16_t>> columns;  // column number, key length
  uint16_t flags;
};

// clang-format off
// number, name, row size, Recs, Flags, columns, indexes
const golden_table kTables[] = {
    {0, "SYS_TABLE", 62, 20, 0x000F, 12, 2},
    {1, "SYS_COLUMN", 56, 110, 0x000F, 9, 2},
    {2, "SYS_INDEX", 122, 33, 0x000F, 9, 2},
    {3, "SYS_REL", 20, 0, 0x000F, 9, 2},
    {4, "SYS_USER", 1118, 0, 0x000F, 7, 2},
    {5, "SYS_DELETED", 10, 0, 0x000F, 3, 2},
    {6, "SYS_ICON", 924, 0, 0x000F, 7, 2},
    {7, "SYS_TATTR", 16, 0, 0x000F, 7, 2},
    {8, "SYS_FORMAT", 52, 0, 0x000F, 5, 2},
    {9, "SYS_LOOKUP", 14, 0, 0x000F, 6, 2},
    {10, "SYS_CALC", 16462, 0, 0x004F, 6, 2},
    {11, "SYS_MASK", 8388, 0, 0x000F, 15, 3},
    {12, "SYS_QUERY", 4134, 0, 0x004F, 3, 2},
    {13, "SYS_REPORT", 16422, 0, 0x004F, 3, 2},
    {14, "SYS_BATCH", 8230, 0, 0x004F, 3, 2},
    {15, "SYS_BLOB", 80, 0, 0x000F, 6, 2},
    {16, "SYS_DUMMY16", 0, 0, 0x000F, 0, 0},
    {17, "SYS_DUMMY17", 0, 0, 0x000F, 0, 0},
    {18, "SYS_DUMMY18", 0, 0, 0x000F, 0, 0},
    {19, "SYS_DUMMY19", 0, 0, 0x000F, 0, 0},
};

// table, number, name, type, offset (Addr), size, flags; Format is the type
const golden_column kColumns[] = {
    {0, 0, "Address", 13, 0, 4, 0x001F},
    {0, 1, "Table", 1, 4, 2, 0x001F},
    {0, 2, "Name", 0, 6, 34, 0x000F},
    {0, 3, "Recs", 2, 40, 4, 0x000F},
    {0, 4, "Cols", 1, 44, 2, 0x000F},
    {0, 5, "Indexes", 1, 46, 2, 0x000F},
    {0, 6, "Size", 2, 48, 4, 0x000F},
    {0, 7, "Color", 1, 52, 2, 0x000F},
    {0, 8, "Icon", 1, 54, 2, 0x000F},
    {0, 9, "Children", 1, 56, 2, 0x000F},
    {0, 10, "Parents", 1, 58, 2, 0x000F},
    {0, 11, "Flags", 1, 60, 2, 0x000F},
    {1, 0, "Address", 13, 0, 4, 0x001F},
    {1, 1, "Table", 1, 4, 2, 0x000F},
    {1, 2, "Number", 1, 6, 2, 0x000F},
    {1, 3, "Name", 0, 8, 34, 0x000F},
    {1, 4, "Type", 1, 42, 2, 0x000F},
    {1, 5, "Addr", 2, 44, 4, 0x000F},
    {1, 6, "Size", 2, 48, 4, 0x000F},
    {1, 7, "Format", 1, 52, 2, 0x000F},
    {1, 8, "Flags", 1, 54, 2, 0x000F},
    {2, 0, "Address", 13, 0, 4, 0x001F},
    {2, 1, "Table", 1, 4, 2, 0x000F},
    {2, 2, "Number", 1, 6, 2, 0x000F},
    {2, 3, "Name", 0, 8, 34, 0x000F},
    {2, 4, "Type", 1, 42, 2, 0x000F},
    {2, 5, "Root", 2, 44, 4, 0x000F},
    {2, 6, "NumKeys", 2, 48, 4, 0x000F},
    {2, 7, "InxCols", 9, 52, 68, 0x000F},
    {2, 8, "Flags", 1, 120, 2, 0x000F},
    {3, 0, "Address", 13, 0, 4, 0x001F},
    {3, 1, "RefTable", 1, 4, 2, 0x001F},
    {3, 2, "RefIndex", 1, 6, 2, 0x000F},
    {3, 3, "RelTable", 1, 8, 2, 0x000F},
    {3, 4, "RelIndex", 1, 10, 2, 0x000F},
    {3, 5, "InsRule", 1, 12, 2, 0x000F},
    {3, 6, "DelRule", 1, 14, 2, 0x000F},
    {3, 7, "UpdRule", 1, 16, 2, 0x000F},
    {3, 8, "Flags", 1, 18, 2, 0x000F},
    {4, 0, "Address", 13, 0, 4, 0x001F},
    {4, 1, "Name", 0, 4, 34, 0x001F},
    {4, 2, "Password", 0, 38, 34, 0x000F},
    {4, 3, "Count", 2, 72, 4, 0x000F},
    {4, 4, "LastUsed", 7, 76, 12, 0x000F},
    {4, 5, "Access", 9, 88, 1028, 0x000F},
    {4, 6, "Flags", 1, 1116, 2, 0x000F},
    {5, 0, "Address", 13, 0, 4, 0x001F},
    {5, 1, "DelAddr", 13, 4, 4, 0x001F},
    {5, 2, "Table", 1, 8, 2, 0x000F},
    {6, 0, "Address", 13, 0, 4, 0x001F},
    {6, 1, "Number", 1, 4, 2, 0x001F},
    {6, 2, "Width", 1, 6, 2, 0x000F},
    {6, 3, "Height", 1, 8, 2, 0x000F},
    {6, 4, "Icon", 9, 10, 712, 0x000F},
    {6, 5, "Bitmap", 8, 722, 200, 0x000F},
    {6, 6, "Flags", 1, 922, 2, 0x000F},
    {7, 0, "Address", 13, 0, 4, 0x001F},
    {7, 1, "Table", 1, 4, 2, 0x001F},
    {7, 2, "X", 1, 6, 2, 0x000F},
    {7, 3, "Y", 1, 8, 2, 0x000F},
    {7, 4, "Width", 1, 10, 2, 0x000F},
    {7, 5, "Height", 1, 12, 2, 0x000F},
    {7, 6, "Flags", 1, 14, 2, 0x000F},
    {8, 0, "Address", 13, 0, 4, 0x001F},
    {8, 1, "Number", 1, 4, 2, 0x001F},
    {8, 2, "Type", 1, 6, 2, 0x000F},
    {8, 3, "Format", 0, 8, 42, 0x000F},
    {8, 4, "Flags", 1, 50, 2, 0x000F},
    {9, 0, "Address", 13, 0, 4, 0x001F},
    {9, 1, "Table", 1, 4, 2, 0x000F},
    {9, 2, "Column", 1, 6, 2, 0x000F},
    {9, 3, "RefTable", 1, 8, 2, 0x000F},
    {9, 4, "RefColumn", 1, 10, 2, 0x000F},
    {9, 5, "Flags", 1, 12, 2, 0x000F},
    {10, 0, "Address", 13, 0, 4, 0x001F},
    {10, 1, "Tablename", 0, 4, 34, 0x000F},
    {10, 2, "Name", 0, 38, 34, 0x000F},
    {10, 3, "Text", 0, 72, 8192, 0x000F},
    {10, 4, "Code", 8, 8264, 8196, 0x000F},
    {10, 5, "Flags", 1, 16460, 2, 0x000F},
    {11, 0, "Address", 13, 0, 4, 0x001F},
    {11, 1, "Device", 0, 4, 2, 0x000F},
    {11, 2, "Name", 0, 6, 34, 0x000F},
    {11, 3, "Tablename", 0, 40, 34, 0x001F},
    {11, 4, "Username", 0, 74, 34, 0x000F},
    {11, 5, "Flags", 1, 108, 2, 0x000F},
    {11, 6, "Mask", 8, 110, 8196, 0x000F},
    {11, 7, "Version", 1, 8306, 2, 0x000F},
    {11, 8, "CalcEntry", 0, 8308, 34, 0x000F},
    {11, 9, "CalcExit", 0, 8342, 34, 0x000F},
    {11, 10, "X", 1, 8376, 2, 0x000F},
    {11, 11, "Y", 1, 8378, 2, 0x000F},
    {11, 12, "W", 1, 8380, 2, 0x000F},
    {11, 13, "H", 1, 8382, 2, 0x000F},
    {11, 14, "BkColor", 2, 8384, 4, 0x000F},
    {12, 0, "Address", 13, 0, 4, 0x001F},
    {12, 1, "Name", 0, 4, 34, 0x001F},
    {12, 2, "Query", 0, 38, 4096, 0x000F},
    {13, 0, "Address", 13, 0, 4, 0x001F},
    {13, 1, "Name", 0, 4, 34, 0x001F},
    {13, 2, "Report", 0, 38, 16384, 0x000F},
    {14, 0, "Address", 13, 0, 4, 0x001F},
    {14, 1, "Name", 0, 4, 34, 0x001F},
    {14, 2, "Batch", 0, 38, 8192, 0x000F},
    {15, 0, "Address", 13, 0, 4, 0x001F},
    {15, 1, "Size", 2, 4, 4, 0x000F},
    {15, 2, "Ext", 0, 8, 4, 0x000F},
    {15, 3, "Name", 0, 12, 64, 0x000F},
    {15, 4, "Flags", 1, 76, 2, 0x000F},
    {15, 5, "Blob", 0, 78, 2, 0x000F},
};

// table, number, key type, key columns (column number, key length), flags
const golden_index kIndexes[] = {
    {0, 0, 13, {{0, 0}}, 0x0000},
    {0, 1, 1, {{1, 0}}, 0x0002},
    {1, 0, 13, {{0, 0}}, 0x0000},
    {1, 1, 2, {{1, 0}, {2, 0}}, 0x0002},
    {2, 0, 13, {{0, 0}}, 0x0000},
    {2, 1, 2, {{1, 0}, {2, 0}}, 0x0002},
    {3, 0, 13, {{0, 0}}, 0x0000},
    {3, 1, 1, {{1, 0}}, 0x0000},
    {4, 0, 13, {{0, 0}}, 0x0000},
    {4, 1, 0, {{1, 33}}, 0x0002},
    {5, 0, 13, {{0, 0}}, 0x0000},
    {5, 1, 13, {{1, 0}}, 0x0000},
    {6, 0, 13, {{0, 0}}, 0x0000},
    {6, 1, 1, {{1, 0}}, 0x0002},
    {7, 0, 13, {{0, 0}}, 0x0000},
    {7, 1, 1, {{1, 0}}, 0x0002},
    {8, 0, 13, {{0, 0}}, 0x0000},
    {8, 1, 1, {{1, 0}}, 0x0002},
    {9, 0, 13, {{0, 0}}, 0x0000},
    {9, 1, 2, {{1, 0}, {2, 0}}, 0x0002},
    {10, 0, 13, {{0, 0}}, 0x0000},
    {10, 1, 0, {{1, 33}, {2, 33}}, 0x0002},
    {11, 0, 13, {{0, 0}}, 0x0000},
    {11, 1, 0, {{1, 1}, {2, 33}}, 0x0002},
    {11, 2, 0, {{3, 33}}, 0x0000},
    {12, 0, 13, {{0, 0}}, 0x0000},
    {12, 1, 0, {{1, 33}}, 0x0002},
    {13, 0, 13, {{0, 0}}, 0x0000},
    {13, 1, 0, {{1, 33}}, 0x0002},
    {14, 0, 13, {{0, 0}}, 0x0000},
    {14, 1, 0, {{1, 33}}, 0x0002},
    {15, 0, 13, {{0, 0}}, 0x0000},
    {15, 1, 0, {{3, 63}}, 0x0000},
};
// clang-format on

// A name field holds the name and zero bytes up to its 34 bytes.
void expect_name(const char *field, const char *name) {
  // The buffer starts as zeros, so "Recs" is expected as 4 letters and 30 zero bytes. Leftover
  // bytes after the name would be stored in the base, and a plain string comparison would miss
  // them. The name may have at most 33 characters, as strcpy does not check the room.
  char want[CAT_NAMESIZE] = {};
  std::strcpy(want, name);
  // The message is built with the full field length, so it also shows bytes after the first zero
  // and does not rely on the field being terminated.
  EXPECT_EQ(0, std::memcmp(field, want, CAT_NAMESIZE)) << std::string(field, CAT_NAMESIZE);
}

TEST(builtin_golden, table_rows) {
  // This has to be an ASSERT: with more golden rows than built-in ones, the loop would read past
  // the end of the array. With fewer, the last built-in rows would go unchecked.
  ASSERT_EQ(std::size(kTables), static_cast<size_t>(CAT_BUILTIN_TABLES));
  const cat_tabledesc *tables = cat_builtintables();
  for (size_t n = 0; n < std::size(kTables); ++n) {
    const golden_table &g = kTables[n];
    const cat_tabledesc &t = tables[n];
    SCOPED_TRACE(g.name);
    EXPECT_EQ(t.Address, 0);
    EXPECT_EQ(t.Table, g.number);
    expect_name(t.Name, g.name);
    EXPECT_EQ(t.Recs, g.recs);
    EXPECT_EQ(t.Cols, g.cols);
    EXPECT_EQ(t.Indexes, g.indexes);
    EXPECT_EQ(t.Size, g.size);
    EXPECT_EQ(t.Color, 0);
    EXPECT_EQ(t.Icon, 0);
    // Children and Parents count relations, and the built-in catalog has none: SYS_REL starts with
    // 0 rows. They become nonzero only in the copy that belongs to a base.
    EXPECT_EQ(t.Children, 0);
    EXPECT_EQ(t.Parents, 0);
    EXPECT_EQ(t.Flags, g.flags);
  }
}

TEST(builtin_golden, column_rows) {
  ASSERT_EQ(std::size(kColumns), static_cast<size_t>(CAT_BUILTIN_FIELDS));
  const cat_fielddesc *fields = cat_builtinfields();
  // The rows of one table stand together in the order of their numbers. Inserting a column in the
  // middle shifts all later rows, so one such change makes many rows fail; the first failing trace
  // shows where it begins.
  for (size_t n = 0; n < std::size(kColumns); ++n) {
    const golden_column &g = kColumns[n];
    const cat_fielddesc &f = fields[n];
    // Gives traces such as "1.Addr". The table number is needed because names like Address, Name
    // and Flags occur in several tables.
    SCOPED_TRACE(std::to_string(g.table) + "." + g.name);
    EXPECT_EQ(f.Address, 0);
    EXPECT_EQ(f.Table, g.table);
    EXPECT_EQ(f.Number, g.number);
    expect_name(f.Name, g.name);
    EXPECT_EQ(f.Type, g.type);
    EXPECT_EQ(f.Addr, g.addr);
    EXPECT_EQ(f.Size, g.size);
    // The golden row has no format of its own, since the built-in columns use their type number
    // for it. A column with a different format would need another member in golden_column.
    EXPECT_EQ(f.Format, g.type);
    EXPECT_EQ(f.Flags, g.flags);
  }
}

TEST(builtin_golden, index_rows) {
  ASSERT_EQ(std::size(kIndexes), static_cast<size_t>(CAT_BUILTIN_INDEXES));
  const cat_indexdesc *indexes = cat_builtinindexes();
  for (size_t n = 0; n < std::size(kIndexes); ++n) {
    const golden_index &g = kIndexes[n];
    const cat_indexdesc &x = indexes[n];
    // Built-in indexes have no name to show, so the trace gives the row: row 3, for example, is
    // index 1 of SYS_COLUMN.
    SCOPED_TRACE("row " + std::to_string(n));
    EXPECT_EQ(x.Address, 0);
    EXPECT_EQ(x.Table, g.table);
    EXPECT_EQ(x.Number, g.number);
    // An empty name here means that all 34 bytes are zero, not just the first one.
    expect_name(x.Name, "");
    EXPECT_EQ(x.Type, g.type);
    EXPECT_EQ(x.Root, 0);
    EXPECT_EQ(x.NumKeys, 0);
    // The list starts with its length in bytes, at 4 bytes per key column: 4 for the address
    // index, 8 for the index over Table and Number.
    EXPECT_EQ(x.InxCols.bytes, static_cast<int32_t>(4 * g.columns.size()));
    for (int32_t k = 0; k < CAT_MAXKEYCOLS; ++k) {  // entries past the count are zero
      SCOPED_TRACE("key column " + std::to_string(k));
      // Keeps the vector from being read past its end. An unused entry looks just like the key
      // column {0, 0} of an address index, so only the byte count above tells how many entries are
      // in use.
      bool used = k < static_cast<int32_t>(g.columns.size());
      EXPECT_EQ(x.InxCols.cols[k].column, used ? g.columns[k].first : 0);
      EXPECT_EQ(x.InxCols.cols[k].length, used ? g.columns[k].second : 0);
    }
    EXPECT_EQ(x.Flags, g.flags);
  }
}

}  // namespace
