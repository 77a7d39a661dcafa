// catalog/catalog_rows.h - the descriptor rows of the catalog (catalog layer).
//
// A table descriptor is a SYS_TABLE row, a field descriptor a SYS_COLUMN
// row, an index descriptor a SYS_INDEX row and a relation a SYS_REL row:
// the same bytes in the in-memory catalog arrays, in a record buffer of
// those tables and (packed by the record layer) in the data file. The rows
// are packed structs, so a row may sit at any offset of an array or buffer;
// their integers are little-endian, which is why the host must be too.
// DO NOT CHANGE A LAYOUT: every base stores these rows.
//
// SYS_TABLE row (62 bytes), one per table, in table-number order:
//   OFFSET SIZE NAME      MEANING
//   0      4    Address   record address of this row in the data file
//   4      2    Table     table number (0..19 system tables, then user tables)
//   6      34   Name      table name, at most 33 characters and a zero byte
//   40     4    Recs      number of rows of the table
//   44     2    Cols      number of columns, Address included
//   46     2    Indexes   number of indexes
//   48     4    Size      row size in bytes (the record buffer)
//   52     2    Color     display property, stored only
//   54     2    Icon      display property, stored only
//   56     2    Children  relations in which this table is the referenced one
//   58     2    Parents   relations in which this table refers to another
//   60     2    Flags     rights (low four bits) and DB_TAB_* bits
//
// SYS_COLUMN row (56 bytes), ordered by table, then column number:
//   OFFSET SIZE NAME      MEANING
//   0      4    Address   record address of this row
//   4      2    Table     table number
//   6      2    Number    column number; 0 is the Address column of the table
//   8      34   Name      column name
//   42     2    Type      type code (DB_TEXT ...)
//   44     4    Addr      offset of the value in the record buffer
//   48     4    Size      room of the value in the record buffer
//   52     2    Format    display format number (equal to Type when built in)
//   54     2    Flags     rights (low four bits) and DB_COL_* bits
//
// SYS_INDEX row (122 bytes), ordered by table, then index number:
//   OFFSET SIZE NAME      MEANING
//   0      4    Address   record address of this row
//   4      2    Table     table number
//   6      2    Number    index number; index 0 of every table is on Address
//   8      34   Name      index name (empty in the built-in catalog)
//   42     2    Type      type code under which the keys are compared
//   44     4    Root      root page of the B-tree; 0 for an empty tree
//   48     4    NumKeys   number of keys in the tree
//   52     68   InxCols   key columns, a BLOB value (below)
//   120    2    Flags     DB_INX_* bits
//
// InxCols (68 bytes, BLOB type 9):
//   OFFSET SIZE NAME      MEANING
//   0      4    bytes     4 x the number of key columns (1..16)
//   4+4k   2    column    column number of key column k
//   6+4k   2    length    TEXT, FILE: characters the column gives the key
//                         (and its width in a key of several columns); else 0
//   entries past the count are zero.
//
// SYS_REL row (20 bytes):
//   OFFSET SIZE NAME      MEANING
//   0      4    Address   record address of this row
//   4      2    RefTable  the referenced table
//   6      2    RefIndex  its index whose key is referred to
//   8      2    RelTable  the referring table
//   10     2    RelIndex  its index whose key holds the reference
//   12     2    InsRule   rule code applied on insert
//   14     2    DelRule   rule code applied on delete
//   16     2    UpdRule   rule code applied on update
//   18     2    Flags     stored only
#ifndef TARVELO_CATALOG_CATALOG_ROWS_H
#define TARVELO_CATALOG_CATALOG_ROWS_H

#include <bit>
#include <cstddef>
#include <cstdint>

#include "tarvelo.h"

static_assert(std::endian::native == std::endian::little,
              "catalog rows are the file's little-endian bytes");

// Catalog names have at most 33 characters in 34-byte fields.
constexpr int32_t CAT_NAMESIZE = 34;
// Key columns of one index.
constexpr int32_t CAT_MAXKEYCOLS = 16;

struct __attribute__((packed)) cat_inxcol {
  int16_t column;
  int16_t length;
};

struct __attribute__((packed)) cat_inxcols {
  int32_t bytes;
  cat_inxcol cols[CAT_MAXKEYCOLS];
};

struct __attribute__((packed)) cat_tabledesc {
  int32_t Address;
  int16_t Table;
  char Name[CAT_NAMESIZE];
  int32_t Recs;
  int16_t Cols;
  int16_t Indexes;
  int32_t Size;
  int16_t Color;
  int16_t Icon;
  int16_t Children;
  int16_t Parents;
  uint16_t Flags;
};

struct __attribute__((packed)) cat_fielddesc {
  int32_t Address;
  int16_t Table;
  int16_t Number;
  char Name[CAT_NAMESIZE];
  int16_t Type;
  int32_t Addr;
  int32_t Size;
  int16_t Format;
  uint16_t Flags;
};

struct __attribute__((packed)) cat_indexdesc {
  int32_t Address;
  int16_t Table;
  int16_t Number;
  char Name[CAT_NAMESIZE];
  int16_t Type;
  int32_t Root;
  int32_t NumKeys;
  cat_inxcols InxCols;
  uint16_t Flags;
};

struct __attribute__((packed)) cat_reldesc {
  int32_t Address;
  int16_t RefTable;
  int16_t RefIndex;
  int16_t RelTable;
  int16_t RelIndex;
  int16_t InsRule;
  int16_t DelRule;
  int16_t UpdRule;
  uint16_t Flags;
};

// First-row table, in memory only: for each table the position of its
// column 0 in the field array and of its index 0 in the index array.
struct cat_firstrow {
  int16_t firstcol;
  int16_t firstinx;
};

static_assert(sizeof(cat_inxcols) == 68);
static_assert(sizeof(cat_inxcols) == sizeof(db_inxcols), "the public copy has the same bytes");

static_assert(sizeof(cat_tabledesc) == 62);
static_assert(offsetof(cat_tabledesc, Table) == 4);
static_assert(offsetof(cat_tabledesc, Name) == 6);
static_assert(offsetof(cat_tabledesc, Recs) == 40);
static_assert(offsetof(cat_tabledesc, Cols) == 44);
static_assert(offsetof(cat_tabledesc, Indexes) == 46);
static_assert(offsetof(cat_tabledesc, Size) == 48);
static_assert(offsetof(cat_tabledesc, Color) == 52);
static_assert(offsetof(cat_tabledesc, Icon) == 54);
static_assert(offsetof(cat_tabledesc, Children) == 56);
static_assert(offsetof(cat_tabledesc, Parents) == 58);
static_assert(offsetof(cat_tabledesc, Flags) == 60);

static_assert(sizeof(cat_fielddesc) == 56);
static_assert(offsetof(cat_fielddesc, Table) == 4);
static_assert(offsetof(cat_fielddesc, Number) == 6);
static_assert(offsetof(cat_fielddesc, Name) == 8);
static_assert(offsetof(cat_fielddesc, Type) == 42);
static_assert(offsetof(cat_fielddesc, Addr) == 44);
static_assert(offsetof(cat_fielddesc, Size) == 48);
static_assert(offsetof(cat_fielddesc, Format) == 52);
static_assert(offsetof(cat_fielddesc, Flags) == 54);

static_assert(sizeof(cat_indexdesc) == 122);
static_assert(offsetof(cat_indexdesc, Table) == 4);
static_assert(offsetof(cat_indexdesc, Number) == 6);
static_assert(offsetof(cat_indexdesc, Name) == 8);
static_assert(offsetof(cat_indexdesc, Type) == 42);
static_assert(offsetof(cat_indexdesc, Root) == 44);
static_assert(offsetof(cat_indexdesc, NumKeys) == 48);
static_assert(offsetof(cat_indexdesc, InxCols) == 52);
static_assert(offsetof(cat_indexdesc, Flags) == 120);

static_assert(sizeof(cat_reldesc) == 20);
static_assert(offsetof(cat_reldesc, RefTable) == 4);
static_assert(offsetof(cat_reldesc, RefIndex) == 6);
static_assert(offsetof(cat_reldesc, RelTable) == 8);
static_assert(offsetof(cat_reldesc, RelIndex) == 10);
static_assert(offsetof(cat_reldesc, InsRule) == 12);
static_assert(offsetof(cat_reldesc, DelRule) == 14);
static_assert(offsetof(cat_reldesc, UpdRule) == 16);
static_assert(offsetof(cat_reldesc, Flags) == 18);

// cat_inxcount: the number of key columns in INXCOLS, kept to 0..16 so that
// a damaged count never walks past the 16 entries.
inline int32_t cat_inxcount(const cat_inxcols &inxcols) {
  int32_t n = inxcols.bytes / 4;
  return n < 0 ? 0 : (n > CAT_MAXKEYCOLS ? CAT_MAXKEYCOLS : n);
}

#endif
