// Tests of the built-in catalog and of catalogs built in memory.
//
// Groups:
//  - builtin_catalog: the counts after preparation, the first-row table,
//    contiguous columns ending at each row size, the rows that describe the
//    descriptor rows themselves, and the key columns of the indexes.
//  - memory_catalog: a base whose catalog is a working copy of the built-in
//    one with user tables and relations; running out of memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "catalog/test_catalog.h"
#include "platform/memory.h"

namespace {

// Checks the descriptor arrays of the built-in catalog, and the db_base objects made from them in
// memory. The builtin_catalog tests share the expected counts in kTables and index it by table
// number, so its rows must stay in number order. A descriptor is reached in two ways: directly in
// the arrays, by adding a column number to the start that cat_buildfirstrow gives for the table,
// or through a memory_base with cat_table, cat_field and cat_index. The memory_catalog tests then
// add user tables and a relation, change the copy and make allocations fail.
struct table_counts {
  const char *name;
  int16_t cols, indexes;
  int32_t size, recs;
  uint16_t flags;
};

// The tables of the built-in catalog: name, columns, indexes, row size,
// rows in a new base and flags.
constexpr table_counts kTables[CAT_BUILTIN_TABLES] = {
    {"SYS_TABLE", 12, 2, 62, 20, 0x000F}, {"SYS_COLUMN", 9, 2, 56, 110, 0x000F},
    {"SYS_INDEX", 9, 2, 122, 33, 0x000F}, {"SYS_REL", 9, 2, 20, 0, 0x000F},
    {"SYS_USER", 7, 2, 1118, 0, 0x000F},  {"SYS_DELETED", 3, 2, 10, 0, 0x000F},
    {"SYS_ICON", 7, 2, 924, 0, 0x000F},   {"SYS_TATTR", 7, 2, 16, 0, 0x000F},
    {"SYS_FORMAT", 5, 2, 52, 0, 0x000F},  {"SYS_LOOKUP", 6, 2, 14, 0, 0x000F},
    {"SYS_CALC", 6, 2, 16462, 0, 0x004F}, {"SYS_MASK", 15, 3, 8388, 0, 0x000F},
    {"SYS_QUERY", 3, 2, 4134, 0, 0x004F}, {"SYS_REPORT", 3, 2, 16422, 0, 0x004F},
    {"SYS_BATCH", 3, 2, 8230, 0, 0x004F}, {"SYS_BLOB", 6, 2, 80, 0, 0x000F},
    {"SYS_DUMMY16", 0, 0, 0, 0, 0x000F},  {"SYS_DUMMY17", 0, 0, 0, 0, 0x000F},
    {"SYS_DUMMY18", 0, 0, 0, 0, 0x000F},  {"SYS_DUMMY19", 0, 0, 0, 0, 0x000F},
};

// Each row is read at its table number, which holds because Table must equal the position in the
// array. The checks in the loop are EXPECTs, so a wrong count in one table does not hide the
// others, and the trace names the table.
TEST(builtin_catalog, preparation_counts_columns_and_indexes_of_every_table) {
  cat_prepare();
  cat_prepare();  // a second preparation changes nothing
  const cat_tabledesc *tables = cat_builtintables();
  for (int16_t t = 0; t < CAT_BUILTIN_TABLES; ++t) {
    SCOPED_TRACE(kTables[t].name);
    EXPECT_EQ(tables[t].Table, t);
    EXPECT_STREQ(tables[t].Name, kTables[t].name);
    EXPECT_EQ(tables[t].Cols, kTables[t].cols);
    EXPECT_EQ(tables[t].Indexes, kTables[t].indexes);
    EXPECT_EQ(tables[t].Size, kTables[t].size);
    EXPECT_EQ(tables[t].Recs, kTables[t].recs);
    EXPECT_EQ(tables[t].Flags, kTables[t].flags);
    EXPECT_EQ(tables[t].Address, 0);
  }
  // The catalog tables count their own rows.
  EXPECT_EQ(tables[SYS_TABLE].Recs, CAT_BUILTIN_TABLES);
  // The column counts in kTables add up to 110 and the index counts to 33: two for each of sixteen
  // tables and a third for SYS_MASK. Adding a column to a system table therefore changes its Cols
  // and Size and also the Recs of SYS_COLUMN.
  EXPECT_EQ(tables[SYS_COLUMN].Recs, CAT_BUILTIN_FIELDS);
  EXPECT_EQ(tables[SYS_INDEX].Recs, CAT_BUILTIN_INDEXES);
}

// An entry is the sum of the column and index counts of the tables with lower numbers. SYS_TABLE
// has 12 columns and 2 indexes, so SYS_COLUMN starts at 12 and 2.
TEST(builtin_catalog, first_row_table_places_each_table_after_the_previous_ones) {
  cat_firstrow first[CAT_BUILTIN_TABLES];
  cat_buildfirstrow(cat_builtintables(), first, CAT_BUILTIN_TABLES);
  EXPECT_EQ(first[SYS_TABLE].firstcol, 0);
  EXPECT_EQ(first[SYS_TABLE].firstinx, 0);
  EXPECT_EQ(first[SYS_COLUMN].firstcol, 12);
  EXPECT_EQ(first[SYS_COLUMN].firstinx, 2);
  // Only the 6 columns and 2 indexes of SYS_BLOB are left at this point, which gives 110 - 6 = 104
  // and 33 - 2 = 31.
  EXPECT_EQ(first[SYS_BLOB].firstcol, 104);
  EXPECT_EQ(first[SYS_BLOB].firstinx, 31);
  // Every table's rows start where they are in the arrays, and the dummy
  // tables (no rows) stand at the ends.
  for (int16_t t = 0; t < CAT_BUILTIN_TABLES; ++t) {
    SCOPED_TRACE(kTables[t].name);
    if (kTables[t].cols > 0) {
      EXPECT_EQ(cat_builtinfields()[first[t].firstcol].Table, t);
      EXPECT_EQ(cat_builtinfields()[first[t].firstcol].Number, 0);
    } else {
      // A table without columns gets the sum reached so far, here 110. That is one past the last
      // row, so it is compared as a number and not used to read the array.
      EXPECT_EQ(first[t].firstcol, CAT_BUILTIN_FIELDS);
    }
    if (kTables[t].indexes > 0) {
      EXPECT_EQ(cat_builtinindexes()[first[t].firstinx].Table, t);
      EXPECT_EQ(cat_builtinindexes()[first[t].firstinx].Number, 0);
    } else {
      EXPECT_EQ(first[t].firstinx, CAT_BUILTIN_INDEXES);
    }
  }
}

TEST(builtin_catalog, columns_are_contiguous_and_end_at_the_row_size) {
  const cat_tabledesc *tables = cat_builtintables();
  cat_firstrow first[CAT_BUILTIN_TABLES];
  cat_buildfirstrow(tables, first, CAT_BUILTIN_TABLES);
  for (int16_t t = 0; t < CAT_BUILTIN_TABLES; ++t) {
    SCOPED_TRACE(kTables[t].name);
    // The first byte of the row not yet covered by a column. In SYS_TABLE it goes from 0 to 4
    // after Address, 6 after Table, 40 after Name and finally 62.
    int32_t end = 0;
    for (int16_t c = 0; c < tables[t].Cols; ++c) {
      const cat_fielddesc &f = cat_builtinfields()[first[t].firstcol + c];
      SCOPED_TRACE(f.Name);
      EXPECT_EQ(f.Table, t);
      EXPECT_EQ(f.Number, c);
      EXPECT_EQ(f.Addr, end);
      EXPECT_EQ(f.Format, f.Type);
      EXPECT_EQ(f.Address, 0);
      // The rights are masked out because the columns do not all have the same flags: some carry
      // 0x001F, others 0x000F.
      EXPECT_EQ(f.Flags & DB_RIGHTS_ALL, DB_RIGHTS_ALL);
      EXPECT_EQ(f.Name[CAT_NAMESIZE - 1], 0);
      end = f.Addr + f.Size;
    }
    // A gap or overlap between columns fails at the Addr check above; this one finds a row size
    // that disagrees with the last column. The dummy tables skip the loop and compare 0 with 0.
    EXPECT_EQ(end, tables[t].Size);
    if (tables[t].Cols > 0) {  // column 0 is the record address
      const cat_fielddesc &a = cat_builtinfields()[first[t].firstcol];
      EXPECT_STREQ(a.Name, "Address");
      EXPECT_EQ(a.Type, DB_DBADR);
      EXPECT_EQ(a.Size, 4);
      EXPECT_EQ(a.Flags, 0x001F);
    }
  }
  EXPECT_EQ(tables[SYS_USER].Size, 1118);
  EXPECT_EQ(tables[SYS_CALC].Size, 16462);
}

// The catalog describes its own rows: the columns of SYS_TABLE, SYS_COLUMN,
// SYS_INDEX and SYS_REL lie exactly where the descriptor structs keep the
// fields of the same names.
TEST(builtin_catalog, catalog_tables_describe_the_descriptor_rows) {
  struct member {
    int16_t table;
    const char *name;
    size_t offset, size;
  };
// The member name becomes both the text looked up in the catalog and the argument of offsetof, so
// a member renamed in the struct alone no longer finds its column.
#define M(t, s, f) \
  { t, #f, offsetof(s, f), sizeof(s::f) }
  const member members[] = {
      M(SYS_TABLE, cat_tabledesc, Address),  M(SYS_TABLE, cat_tabledesc, Table),
      M(SYS_TABLE, cat_tabledesc, Name),     M(SYS_TABLE, cat_tabledesc, Recs),
      M(SYS_TABLE, cat_tabledesc, Cols),     M(SYS_TABLE, cat_tabledesc, Indexes),
      M(SYS_TABLE, cat_tabledesc, Size),     M(SYS_TABLE, cat_tabledesc, Color),
      M(SYS_TABLE, cat_tabledesc, Icon),     M(SYS_TABLE, cat_tabledesc, Children),
      M(SYS_TABLE, cat_tabledesc, Parents),  M(SYS_TABLE, cat_tabledesc, Flags),
      M(SYS_COLUMN, cat_fielddesc, Address), M(SYS_COLUMN, cat_fielddesc, Table),
      M(SYS_COLUMN, cat_fielddesc, Number),  M(SYS_COLUMN, cat_fielddesc, Name),
      M(SYS_COLUMN, cat_fielddesc, Type),    M(SYS_COLUMN, cat_fielddesc, Addr),
      M(SYS_COLUMN, cat_fielddesc, Size),    M(SYS_COLUMN, cat_fielddesc, Format),
      M(SYS_COLUMN, cat_fielddesc, Flags),   M(SYS_INDEX, cat_indexdesc, Address),
      M(SYS_INDEX, cat_indexdesc, Table),    M(SYS_INDEX, cat_indexdesc, Number),
      M(SYS_INDEX, cat_indexdesc, Name),     M(SYS_INDEX, cat_indexdesc, Type),
      M(SYS_INDEX, cat_indexdesc, Root),     M(SYS_INDEX, cat_indexdesc, NumKeys),
      M(SYS_INDEX, cat_indexdesc, InxCols),  M(SYS_INDEX, cat_indexdesc, Flags),
      M(SYS_REL, cat_reldesc, Address),      M(SYS_REL, cat_reldesc, RefTable),
      M(SYS_REL, cat_reldesc, RefIndex),     M(SYS_REL, cat_reldesc, RelTable),
      M(SYS_REL, cat_reldesc, RelIndex),     M(SYS_REL, cat_reldesc, InsRule),
      M(SYS_REL, cat_reldesc, DelRule),      M(SYS_REL, cat_reldesc, UpdRule),
      M(SYS_REL, cat_reldesc, Flags),
  };
#undef M
  memory_base base;
  for (const member &m : members) {
    SCOPED_TRACE(std::string(kTables[m.table].name) + "." + m.name);
    int16_t c = cat_findfield(base, m.table, m.name);
    // A negative result means that no column has this name. The test stops here because c is the
    // column number in the next two lines.
    ASSERT_GE(c, 0);
    EXPECT_EQ(cat_field(base, m.table, c)->Addr, static_cast<int32_t>(m.offset));
    EXPECT_EQ(cat_field(base, m.table, c)->Size, static_cast<int32_t>(m.size));
  }
  // The member offsets alone would not show padding at the end of a struct. A SYS_TABLE row has 62
  // bytes, while a struct aligned to 4 would be rounded up to 64 and no longer match the stored
  // row.
  EXPECT_EQ(cat_table(base, SYS_TABLE)->Size, static_cast<int32_t>(sizeof(cat_tabledesc)));
  EXPECT_EQ(cat_table(base, SYS_COLUMN)->Size, static_cast<int32_t>(sizeof(cat_fielddesc)));
  EXPECT_EQ(cat_table(base, SYS_INDEX)->Size, static_cast<int32_t>(sizeof(cat_indexdesc)));
  EXPECT_EQ(cat_table(base, SYS_REL)->Size, static_cast<int32_t>(sizeof(cat_reldesc)));
}

// The key columns of an index as "Name:length,...".
std::string key_columns(db_base *base, int16_t t, const cat_indexdesc &x) {
  // For index 1 of SYS_COLUMN the result is "Table:0,Number:0". Putting columns and lengths into
  // one string lets a test compare number, order and length of the key columns at once.
  std::string s;
  for (int32_t k = 0; k < cat_inxcount(x.InxCols); ++k) {
    if (!s.empty()) s += ",";
    s += cat_field(base, t, x.InxCols.cols[k].column)->Name;
    s += ":" + std::to_string(x.InxCols.cols[k].length);
  }
  return s;
}

TEST(builtin_catalog, indexes_have_their_key_columns_types_and_flags) {
  memory_base base;
  for (int16_t t = 0; t < CAT_BUILTIN_TABLES; ++t) {
    for (int16_t i = 0; i < kTables[t].indexes; ++i) {
      const cat_indexdesc &x = *cat_index(base, t, i);
      SCOPED_TRACE(std::string(kTables[t].name) + " index " + std::to_string(i));
      EXPECT_EQ(x.Table, t);
      EXPECT_EQ(x.Number, i);
      EXPECT_EQ(x.Name[0], 0);
      EXPECT_EQ(x.Root, 0);
      EXPECT_EQ(x.NumKeys, 0);
      int32_t n = cat_inxcount(x.InxCols);
      // An index needs at least one key column. Without one, the checks of entry 0 below would
      // read an unused entry.
      ASSERT_GE(n, 1);
      for (int32_t k = n; k < CAT_MAXKEYCOLS; ++k) {  // unused entries are zero
        EXPECT_EQ(x.InxCols.cols[k].column, 0);
        EXPECT_EQ(x.InxCols.cols[k].length, 0);
      }
      for (int32_t k = 0; k < n; ++k) {
        // The key length leaves room for the closing zero byte: 33 for a name column of 34 bytes,
        // 63 for the 64 bytes of the blob name, 1 for the 2 bytes of Device.
        const cat_fielddesc &f = *cat_field(base, t, x.InxCols.cols[k].column);
        // A text column gives fewer characters than its room; others 0.
        if (f.Type == DB_TEXT)
          EXPECT_LT(x.InxCols.cols[k].length, f.Size);
        else
          EXPECT_EQ(x.InxCols.cols[k].length, 0);
      }
      if (i == 0) {
        EXPECT_EQ(key_columns(base, t, x), "Address:0");
        EXPECT_EQ(x.Type, DB_DBADR);
        EXPECT_EQ(x.Flags, 0);
      } else if (n == 1) {  // a single column is keyed under its own type
        // An index over several columns can have a type that none of them has: Table and Number
        // are two-byte words, but the index over both has type DB_LONG. Such types are listed in
        // the table below.
        EXPECT_EQ(x.Type, cat_field(base, t, x.InxCols.cols[0].column)->Type);
      }
    }
  }
  struct expected {
    int16_t table, index, type;
    const char *columns;
    uint16_t flags;
  };
  // Some rows here have a single key column. They are listed because the loop above checks the
  // flags of index 0 only.
  const expected composite[] = {
      {SYS_COLUMN, 1, DB_LONG, "Table:0,Number:0", 0x0002},
      {SYS_INDEX, 1, DB_LONG, "Table:0,Number:0", 0x0002},
      {SYS_REL, 1, DB_WORD, "RefTable:0", 0x0000},
      {SYS_USER, 1, DB_TEXT, "Name:33", 0x0002},
      {SYS_DELETED, 1, DB_DBADR, "DelAddr:0", 0x0000},
      {SYS_LOOKUP, 1, DB_LONG, "Table:0,Column:0", 0x0002},
      {SYS_CALC, 1, DB_TEXT, "Tablename:33,Name:33", 0x0002},
      {SYS_MASK, 1, DB_TEXT, "Device:1,Name:33", 0x0002},
      {SYS_MASK, 2, DB_TEXT, "Tablename:33", 0x0000},
      {SYS_BLOB, 1, DB_TEXT, "Name:63", 0x0000},
  };
  for (const expected &e : composite) {
    const cat_indexdesc &x = *cat_index(base, e.table, e.index);
    EXPECT_EQ(key_columns(base, e.table, x), e.columns);
    EXPECT_EQ(x.Type, e.type) << e.columns;
    EXPECT_EQ(x.Flags, e.flags) << e.columns;
  }
}

TEST(memory_catalog, user_tables_and_relations_follow_the_system_tables) {
  // Only the extra columns and indexes are given here. The record address is already column 0 and
  // its index is index 0, so Name becomes column 1 and the text index becomes index 1.
  user_table a("Kunde");
  int16_t name = a.column("Name", DB_TEXT, 34);
  a.index(DB_TEXT, {{name, 20}}, DB_INX_UNIQUE);
  user_table b("Auftrag");
  b.column("Kunde", DB_TEXT, 34);
  b.column("Menge", DB_WORD, 2);
  b.index(DB_TEXT, {{1, 20}});
  cat_reldesc rel{};
  // The relation names its tables by number before the base exists. User tables are numbered from
  // 20 in the order passed to memory_base, so swapping a and b there would turn the relation
  // round.
  rel.RefTable = 20;
  rel.RefIndex = 1;
  rel.RelTable = 21;
  rel.RelIndex = 1;
  memory_base base({&a, &b}, {rel});
  db_base *db = base;

  EXPECT_EQ(db->ntables, 22);
  // Two columns for Kunde and three for Auftrag, each count including the address column; likewise
  // two indexes each.
  EXPECT_EQ(db->nfields, CAT_BUILTIN_FIELDS + 2 + 3);
  EXPECT_EQ(db->nindexes, CAT_BUILTIN_INDEXES + 2 + 2);
  EXPECT_EQ(cat_table(db, SYS_TABLE)->Recs, 22);
  EXPECT_EQ(cat_table(db, SYS_COLUMN)->Recs, db->nfields);
  EXPECT_EQ(cat_table(db, SYS_INDEX)->Recs, db->nindexes);
  EXPECT_EQ(cat_table(db, SYS_REL)->Recs, 1);
  ASSERT_NE(db->relations, nullptr);
  EXPECT_EQ(db->relations[0].RelTable, 21);
  EXPECT_EQ(db->collation, nullptr);

  EXPECT_EQ(cat_table(db, 20)->Table, 20);
  EXPECT_EQ(cat_table(db, 20)->Cols, 2);
  // The one relation counts as a child of the table it refers to, 20, and as a parent of the
  // related table, 21.
  EXPECT_EQ(cat_table(db, 20)->Children, 1);
  EXPECT_EQ(cat_table(db, 21)->Parents, 1);
  EXPECT_EQ(cat_firstcol(db, 20), CAT_BUILTIN_FIELDS);
  EXPECT_EQ(cat_firstcol(db, 21), CAT_BUILTIN_FIELDS + 2);
  EXPECT_EQ(cat_firstinx(db, 21), CAT_BUILTIN_INDEXES + 2);
  EXPECT_EQ(cat_field(db, 21, 2)->Table, 21);
  EXPECT_EQ(cat_field(db, 21, 2)->Number, 2);
  EXPECT_STREQ(cat_field(db, 21, 2)->Name, "Menge");
  EXPECT_EQ(cat_index(db, 21, 1)->Table, 21);
  EXPECT_EQ(cat_index(db, 21, 1)->Number, 1);

  // The base works on its own copy: the built-in catalog does not change.
  cat_table(db, SYS_TABLE)->Flags = 0x0008;
  // The tree is a separate value: the new Root and NumKeys reach the index row only through
  // cat_settree.
  bt_tree tree = cat_tree(db, SYS_TABLE, 1);
  EXPECT_EQ(tree.Type, DB_WORD);
  tree.Root = 7;
  tree.NumKeys = 22;
  cat_settree(db, SYS_TABLE, 1, tree);
  EXPECT_EQ(cat_index(db, SYS_TABLE, 1)->Root, 7);
  EXPECT_EQ(cat_index(db, SYS_TABLE, 1)->NumKeys, 22);
  EXPECT_EQ(cat_builtintables()[SYS_TABLE].Flags, 0x000F);
  EXPECT_EQ(cat_builtintables()[SYS_TABLE].Recs, 20);
  EXPECT_EQ(cat_builtinindexes()[1].Root, 0);
}

TEST(memory_catalog, working_copy_of_a_new_base_has_no_relations) {
  memory_base base;
  db_base *db = base;
  EXPECT_EQ(db->ntables, CAT_BUILTIN_TABLES);
  EXPECT_EQ(db->nfields, CAT_BUILTIN_FIELDS);
  EXPECT_EQ(db->nindexes, CAT_BUILTIN_INDEXES);
  EXPECT_EQ(db->relations, nullptr);
  // Compares whole rows as bytes, counts included: with no user tables, Recs stays at 20, 110 and
  // 33 as in the built-in rows.
  EXPECT_EQ(
      0, std::memcmp(db->tables, cat_builtintables(), sizeof(cat_tabledesc) * CAT_BUILTIN_TABLES));
  EXPECT_EQ(
      0, std::memcmp(db->fields, cat_builtinfields(), sizeof(cat_fielddesc) * CAT_BUILTIN_FIELDS));
  EXPECT_EQ(0, std::memcmp(db->indexes, cat_builtinindexes(),
                           sizeof(cat_indexdesc) * CAT_BUILTIN_INDEXES));
}

// Each allocation of the catalog can fail; the maker then leaves 21 and
// nothing allocated (the leak checker sees every block).
TEST(memory_catalog, running_out_of_memory_leaves_nothing_behind) {
  user_table a("T");
  a.column("N", DB_WORD, 2);
  cat_usertable def = a.definition();
  cat_reldesc rel{};
  // With n allocations allowed, the next one fails, so the rounds 0 to 5 stop cat_openmemory at a
  // different allocation each time.
  for (int32_t n = 0; n < 6; ++n) {
    SCOPED_TRACE(n);
    // Without this, the error of the previous round would still be set and could satisfy the check
    // below.
    err_clear();
    mem_failafter(n);
    db_base *base = cat_openmemory(&def, 1, &rel, 1);
    // Turns the failures off before the checks, so that they cannot affect later allocations.
    mem_failafter(-1);
    EXPECT_EQ(base, nullptr);
    EXPECT_EQ(err_get(), DB_ENOMEM);
  }
  // Six allocations are enough, which shows that the loop above covered them all. If
  // cat_openmemory comes to need another one, this call fails and both numbers have to be raised.
  mem_failafter(6);
  db_base *base = cat_openmemory(&def, 1, &rel, 1);
  mem_failafter(-1);
  EXPECT_NE(base, nullptr);
  cat_closememory(base);
}

}  // namespace
