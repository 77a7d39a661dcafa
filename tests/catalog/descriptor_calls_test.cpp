// Tests of the descriptor, rights, name and field calls on a base whose
// catalog is the built-in one in memory.
//
// Groups:
//  - table_info, field_info, index_info: by number and by name (-1),
//    invalid numbers, the joined key column names.
//  - rights: table, column and index rights and their invalid numbers.
//  - names: the name calls, also for invalid numbers.
//  - field_calls: db_initrec, db_getfield, db_putfield, db_cmpfield; BLOB
//    values read only to their end, fields the row size ends before.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalog/test_catalog.h"
#include "types/types.h"

namespace {

TEST(table_info, by_number_and_by_name_in_any_case) {
  memory_base base;
  tableinfo info{};
  EXPECT_EQ(db_tableinfo(base, SYS_MASK, &info), SYS_MASK);
  EXPECT_STREQ(info.name, "SYS_MASK");
  EXPECT_EQ(info.cols, 15);
  EXPECT_EQ(info.indexes, 3);
  EXPECT_EQ(info.size, 8388);
  EXPECT_EQ(info.flags, 0x000F);

  std::memset(&info, 0x55, sizeof info);
  std::strcpy(info.name, "sys_column");
  EXPECT_EQ(db_tableinfo(base, -1, &info), SYS_COLUMN);
  EXPECT_STREQ(info.name, "SYS_COLUMN");  // the stored name comes back
  EXPECT_EQ(info.recs, 110);
  EXPECT_EQ(info.cols, 9);
  EXPECT_EQ(code_of(base), 0);
}

TEST(table_info, unknown_names_and_invalid_numbers_fail_with_42) {
  memory_base base;
  tableinfo info{};
  for (int16_t t : {int16_t{-2}, CAT_BUILTIN_TABLES, int16_t{INT16_MAX}}) {
    EXPECT_EQ(db_tableinfo(base, t, &info), -1) << t;
    EXPECT_EQ(code_of(base), DB_ETABLE);
  }
  std::strcpy(info.name, "SYS_NOTHING");
  EXPECT_EQ(db_tableinfo(base, -1, &info), -1);
  EXPECT_EQ(code_of(base), DB_ETABLE);
  EXPECT_EQ(code_of(nullptr), DB_ETABLE);
  // The next call starts from a clear cell.
  EXPECT_EQ(db_tableinfo(base, 0, &info), 0);
  EXPECT_EQ(code_of(base), 0);
  // A name without its zero byte is read as its first 33 characters.
  std::memset(info.name, 'X', sizeof info.name);
  EXPECT_EQ(db_tableinfo(base, -1, &info), -1);
}

// The wanted name used to be cut to 33 characters before it was compared,
// so a longer name found the table named by its first 33.
TEST(table_info, name_longer_than_33_characters_matches_no_table) {
  const std::string n33(33, 'L');
  user_table t(n33.c_str());
  t.column(n33.c_str(), DB_WORD, 2);
  memory_base base({&t});
  tableinfo info{};
  std::memset(info.name, 'l', sizeof info.name);  // 34 characters, no zero byte
  EXPECT_EQ(db_tableinfo(base, -1, &info), -1);
  EXPECT_EQ(code_of(base), DB_ETABLE);
  EXPECT_EQ(cat_findtable(base, (n33 + "LLLLLLL").c_str()), -1);
  EXPECT_EQ(cat_findfield(base, 20, (n33 + "L").c_str()), -1);
  std::strcpy(info.name, std::string(33, 'l').c_str());
  EXPECT_EQ(db_tableinfo(base, -1, &info), 20);
  EXPECT_EQ(cat_findfield(base, 20, n33.c_str()), 1);
}

TEST(field_info, address_column_and_lookup_by_name) {
  memory_base base;
  fieldinfo info{};
  for (int16_t t = 0; t <= SYS_BLOB; ++t) {
    ASSERT_EQ(db_fieldinfo(base, t, 0, &info), 0) << t;
    EXPECT_STREQ(info.name, "Address");
    EXPECT_EQ(info.type, DB_DBADR);
    EXPECT_EQ(info.addr, 0);
    EXPECT_EQ(info.size, 4);
  }
  std::strcpy(info.name, "numkeys");
  EXPECT_EQ(db_fieldinfo(base, SYS_INDEX, -1, &info), 6);
  EXPECT_STREQ(info.name, "NumKeys");
  EXPECT_EQ(info.type, DB_LONG);
  EXPECT_EQ(info.addr, 48);
  EXPECT_EQ(info.format, DB_LONG);
}

TEST(field_info, invalid_numbers_fail_with_42_or_43) {
  memory_base base;
  fieldinfo info{};
  struct {
    int16_t table, field, code;
  } cases[] = {
      {-1, 0, DB_ETABLE},         {20, 0, DB_ETABLE},          {SYS_TABLE, 12, DB_EFIELD},
      {SYS_TABLE, -2, DB_EFIELD}, {SYS_DUMMY16, 0, DB_EFIELD}, {SYS_BLOB, 6, DB_EFIELD},
  };
  for (auto c : cases) {
    EXPECT_EQ(db_fieldinfo(base, c.table, c.field, &info), -1) << c.table << "/" << c.field;
    EXPECT_EQ(code_of(base), c.code) << c.table << "/" << c.field;
  }
  std::strcpy(info.name, "Nothing");
  EXPECT_EQ(db_fieldinfo(base, SYS_TABLE, -1, &info), -1);
  EXPECT_EQ(code_of(base), DB_EFIELD);
}

TEST(index_info, key_columns_of_the_built_in_indexes) {
  memory_base base;
  indexinfo info{};
  EXPECT_EQ(db_indexinfo(base, SYS_COLUMN, 1, &info), 1);
  EXPECT_STREQ(info.columns, "Table,Number");
  EXPECT_EQ(std::strlen(info.columns), 12u);
  EXPECT_EQ(info.type, DB_LONG);
  EXPECT_EQ(info.num_keys, 0);  // no keys in a catalog that is not stored
  EXPECT_EQ(info.inxcols.bytes, 8);
  EXPECT_EQ(info.inxcols.cols[1].column, 2);
  EXPECT_EQ(info.flags, DB_INX_UNIQUE);

  EXPECT_EQ(db_indexinfo(base, SYS_CALC, 1, &info), 1);
  EXPECT_STREQ(info.columns, "Tablename,Name");
  EXPECT_EQ(db_indexinfo(base, SYS_BLOB, 0, &info), 0);
  EXPECT_STREQ(info.columns, "Address");
  EXPECT_EQ(info.type, DB_DBADR);

  // Built-in indexes have empty names: looking up "" finds index 0.
  info.name[0] = 0;
  EXPECT_EQ(db_indexinfo(base, SYS_MASK, -1, &info), 0);
}

TEST(index_info, invalid_numbers_fail_with_42_or_44) {
  memory_base base;
  indexinfo info{};
  EXPECT_EQ(db_indexinfo(base, 20, 0, &info), -1);
  EXPECT_EQ(code_of(base), DB_ETABLE);
  EXPECT_EQ(db_indexinfo(base, SYS_MASK, 3, &info), -1);
  EXPECT_EQ(code_of(base), DB_EINDEX);
  EXPECT_EQ(db_indexinfo(base, SYS_DUMMY19, 0, &info), -1);
  EXPECT_EQ(code_of(base), DB_EINDEX);
  std::strcpy(info.name, "byname");
  EXPECT_EQ(db_indexinfo(base, SYS_MASK, -1, &info), -1);
  EXPECT_EQ(code_of(base), DB_EINDEX);
}

TEST(index_info, joined_names_stay_within_81_characters) {
  const std::string n33a(33, 'A'), n33b(33, 'B'), n20(20, 'C'), n5(5, 'D');
  user_table t("Lang");
  int16_t a = t.column(n33a.c_str(), DB_TEXT, 34);
  int16_t b = t.column(n33b.c_str(), DB_TEXT, 34);
  int16_t c = t.column(n20.c_str(), DB_TEXT, 22);
  int16_t d = t.column(n5.c_str(), DB_TEXT, 6);
  int16_t e = t.column("EEEEEEEEEE", DB_TEXT, 12);   // 10 characters
  int16_t f = t.column("FFFFFFFFFFF", DB_TEXT, 12);  // 11 characters
  int16_t g = t.column("GG", DB_TEXT, 4);
  // A, B (68 with commas), C would pass 81 and is skipped, D still fits.
  t.index(DB_TEXT, {{a, 1}, {b, 1}, {c, 1}, {d, 1}});
  // A, B, GG (71 with commas): F's 11 would make 82, E's 10 make exactly 81.
  t.index(DB_TEXT, {{a, 1}, {b, 1}, {g, 1}, {f, 1}, {e, 1}});
  t.index(DB_TEXT, {{a, 1}, {99, 1}, {b, 1}});  // 99 is not a column
  memory_base base({&t});

  indexinfo info{};
  EXPECT_EQ(db_indexinfo(base, 20, 1, &info), 1);
  EXPECT_EQ(std::string(info.columns), n33a + "," + n33b + "," + n5);
  EXPECT_EQ(db_indexinfo(base, 20, 2, &info), 2);
  EXPECT_EQ(std::string(info.columns), n33a + "," + n33b + ",GG,EEEEEEEEEE");
  EXPECT_EQ(std::strlen(info.columns), 81u);
  EXPECT_EQ(info.type, DB_TEXT);  // the field after the names is intact
  EXPECT_EQ(db_indexinfo(base, 20, 3, &info), 3);
  EXPECT_EQ(std::string(info.columns), n33a + "," + n33b);
}

TEST(rights, of_tables_columns_and_indexes) {
  user_table t("Rechte");
  int16_t x = t.column("X", DB_WORD, 2, DB_RIGHT_READ | DB_RIGHT_UPDATE | DB_COL_REQUIRED);
  int16_t y = t.column("Y", DB_WORD, 2, DB_RIGHT_READ | DB_RIGHT_INSERT);
  t.index(DB_LONG, {{x, 0}, {y, 0}});
  memory_base base({&t});
  cat_table(base, 20)->Flags = DB_TAB_BUSY | DB_RIGHT_READ;

  EXPECT_EQ(db_tablerights(base, SYS_TABLE), 0x000F);
  EXPECT_EQ(db_tablerights(base, 20), DB_RIGHT_READ);
  EXPECT_EQ(db_fieldrights(base, 20, x), DB_RIGHT_READ | DB_RIGHT_UPDATE);
  EXPECT_EQ(db_indexrights(base, 20, 1), DB_RIGHT_READ);  // common to X and Y
  EXPECT_EQ(db_indexrights(base, 20, 0), 0x000F);         // Address
}

TEST(rights, invalid_numbers_give_0_and_a_code_but_do_not_clear_the_cell) {
  memory_base base;
  err_set(DB_ENOMEM);
  EXPECT_EQ(db_tablerights(base, SYS_BLOB), 0x000F);
  EXPECT_EQ(err_get(), DB_ENOMEM);
  EXPECT_EQ(db_tablerights(base, 20), 0);
  EXPECT_EQ(err_get(), DB_ETABLE);
  EXPECT_EQ(db_fieldrights(base, SYS_BLOB, 6), 0);
  EXPECT_EQ(err_get(), DB_EFIELD);
  EXPECT_EQ(db_indexrights(base, SYS_BLOB, 2), 0);
  EXPECT_EQ(err_get(), DB_EINDEX);
  EXPECT_EQ(db_tablerights(nullptr, 0), 0);
  EXPECT_EQ(err_get(), DB_ETABLE);
  err_clear();
}

TEST(names, point_into_the_catalog_and_are_empty_for_invalid_numbers) {
  memory_base base;
  EXPECT_EQ(db_tablename(base, SYS_BLOB), cat_table(base, SYS_BLOB)->Name);
  EXPECT_STREQ(db_tablename(base, SYS_BLOB), "SYS_BLOB");
  EXPECT_STREQ(db_fieldname(base, SYS_MASK, 14), "BkColor");
  EXPECT_STREQ(db_indexname(base, SYS_MASK, 2), "");
  err_clear();
  EXPECT_STREQ(db_tablename(base, 99), "");
  EXPECT_STREQ(db_fieldname(base, SYS_MASK, 15), "");
  EXPECT_STREQ(db_indexname(base, SYS_MASK, -1), "");
  EXPECT_EQ(err_get(), 0);
}

// A user table with a column of every type.
class all_types : public ::testing::Test {
 protected:
  all_types() : table_("Alles") {
    for (const auto &[name, type, size] : kColumns) table_.column(name, type, size);
  }
  struct column_def {
    const char *name;
    int16_t type;
    int32_t size;
  };
  static constexpr column_def kColumns[] = {
      {"Text", DB_TEXT, 34},   {"Word", DB_WORD, 2},     {"Long", DB_LONG, 4},
      {"Float", DB_FLOAT, 8},  {"Cfloa", DB_CFLOA, 20},  {"Date", DB_DATE, 4},
      {"Time", DB_TIME, 8},    {"Stamp", DB_TSTMP, 12},  {"Blob8", DB_BLOB8, 20},
      {"Blob9", DB_BLOB9, 20}, {"Blob10", DB_BLOB10, 8}, {"Pic", DB_PIC, 12},
      {"File", DB_FILE, 30},   {"Dbadr", DB_DBADR, 4},   {"Bref", DB_BLOBREF, 76},
  };
  user_table table_;
};

TEST_F(all_types, initrec_writes_the_null_value_of_every_column) {
  memory_base base({&table_});
  std::vector<uint8_t> rec = record_of(base, 20, 0x5A);
  EXPECT_EQ(db_initrec(base, 20, rec.data()), 1);
  for (int16_t c = 0; c < cat_table(base, 20)->Cols; ++c) {
    const cat_fielddesc &f = *cat_field(base, 20, c);
    EXPECT_EQ(db_isnull(f.Type, rec.data() + f.Addr), 1) << f.Name;
  }
  int16_t word;
  std::memcpy(&word, rec.data() + cat_field(base, 20, 2)->Addr, 2);
  EXPECT_EQ(static_cast<uint16_t>(word), 0x8000);
  EXPECT_EQ(rec[static_cast<size_t>(cat_field(base, 20, 1)->Addr)], 0);  // empty text
  // The data of a BLOB after its length is not touched.
  EXPECT_EQ(rec[static_cast<size_t>(cat_field(base, 20, 9)->Addr + 4)], 0x5A);

  EXPECT_EQ(db_initrec(base, 21, rec.data()), 0);
  EXPECT_EQ(code_of(base), DB_ETABLE);
}

TEST(field_calls, putfield_cuts_a_long_text_and_keeps_it_zero_ended) {
  memory_base base;
  std::vector<uint8_t> rec = record_of(base, SYS_TABLE, 0x77);
  const std::string forty(40, 'n');
  EXPECT_EQ(db_putfield(base, SYS_TABLE, 2, rec.data(), forty.c_str()), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(rec.data() + 6)), std::string(33, 'n'));
  EXPECT_EQ(rec[40], 0x77);  // Recs, the next column, is untouched

  char back[34];
  EXPECT_EQ(db_getfield(base, SYS_TABLE, 2, rec.data(), back), 1);
  EXPECT_EQ(std::string(back), std::string(33, 'n'));

  // A short text: the text, its zero byte and a zero padding byte.
  EXPECT_EQ(db_putfield(base, SYS_TABLE, 2, rec.data(), "AB"), 1);
  EXPECT_EQ(0, std::memcmp(rec.data() + 6, "AB\0\0", 4));
  EXPECT_EQ(rec[10], 'n');  // past the stored size nothing is written

  int16_t word = -5, got = 0;
  EXPECT_EQ(db_putfield(base, SYS_TABLE, 7, rec.data(), &word), 1);
  EXPECT_EQ(db_getfield(base, SYS_TABLE, 7, rec.data(), &got), 1);
  EXPECT_EQ(got, -5);
  EXPECT_EQ(rec[54], 0x77);  // Icon after Color is untouched
}

TEST(field_calls, getfield_hands_out_a_text_without_zero_byte_cut) {
  memory_base base;
  std::vector<uint8_t> rec = record_of(base, SYS_BLOB, 'x');  // Ext holds "xxxx"
  char ext[4];
  EXPECT_EQ(db_getfield(base, SYS_BLOB, 2, rec.data(), ext), 1);
  EXPECT_STREQ(ext, "xxx");
}

TEST(field_calls, blob_longer_than_its_column_is_cut_to_it) {
  memory_base base;
  std::vector<uint8_t> rec = record_of(base, SYS_INDEX, 0);
  uint8_t blob[104] = {};
  le32_put(blob, 100);  // InxCols has room for 64 bytes of data
  std::memset(blob + 4, 0xAB, 100);
  EXPECT_EQ(db_putfield(base, SYS_INDEX, 7, rec.data(), blob), 1);
  EXPECT_EQ(le32_geti(rec.data() + 52), 64);
  EXPECT_EQ(rec[52 + 67], 0xAB);
  EXPECT_EQ(rec[120], 0);  // Flags is untouched
}

// db_getfield used to hand out such a BLOB with its length uncut: the copy
// claimed more data than was copied into it.
TEST(field_calls, getfield_hands_out_a_blob_longer_than_its_column_cut) {
  memory_base base;
  std::vector<uint8_t> rec = record_of(base, SYS_INDEX, 0xAB);
  le32_put(rec.data() + 52, 100);  // InxCols has room for 64 bytes of data
  std::vector<uint8_t> value(68 + 8, 0xCC);
  EXPECT_EQ(db_getfield(base, SYS_INDEX, 7, rec.data(), value.data()), 1);
  EXPECT_EQ(le32_geti(value.data()), 64);
  EXPECT_EQ(value[67], 0xAB);
  EXPECT_EQ(value[68], 0xCC);  // nothing past the column's size
}

// A BLOB column narrower than its 4-byte length, at the end of the record:
// its length used to be read past the record buffer.
TEST(field_calls, blob_column_without_room_for_its_length_is_read_inside_it) {
  user_table t("Eng");
  t.column("Menge", DB_WORD, 2);
  int16_t blob = t.column("Daten", DB_BLOB8, 2);
  memory_base base({&t});
  std::vector<uint8_t> rec = record_of(base, 20, 0x11);  // exactly the row size
  uint8_t value[4] = {0xCC, 0xCC, 0xCC, 0xCC};
  EXPECT_EQ(db_getfield(base, 20, blob, rec.data(), value), 1);
  EXPECT_EQ(value[1], 0x11);
  EXPECT_EQ(value[2], 0xCC);
}

// db_putfield copied the even stored size of a BLOB from the caller's
// value, one byte more than a value of 4 + L bytes holds when L is odd. The
// padding byte is written as 0; a negative length used to be copied in part
// (2 of its 4 bytes for -3) and is stored as an empty BLOB.
TEST(field_calls, putfield_reads_a_blob_value_only_to_its_end) {
  user_table t("Daten");
  int16_t blob = t.column("Daten", DB_BLOB8, 20);
  t.column("Menge", DB_WORD, 2);
  memory_base base({&t});
  struct {
    int32_t length;   // the caller's length
    int32_t stored;   // the length the field gets
    int32_t written;  // bytes of the field written
  } cases[] = {{5, 5, 10}, {4, 4, 8},  {1, 1, 6},  {0, 0, 4},
               {-3, 0, 4}, {-1, 0, 4}, {-4, 0, 4}, {-100, 0, 4}};
  for (auto c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<uint8_t> rec = record_of(base, 20, 0x77);
    // A heap block of exactly the value's bytes: 4 + L (4 for L < 0).
    std::vector<uint8_t> value(static_cast<size_t>(4 + (c.length > 0 ? c.length : 0)), 0xAB);
    le32_put(value.data(), static_cast<uint32_t>(c.length));
    ASSERT_EQ(db_putfield(base, 20, blob, rec.data(), value.data()), 1);
    const uint8_t *field = rec.data() + 4;
    EXPECT_EQ(le32_geti(field), c.stored);
    for (int32_t k = 4; k < 4 + c.stored; ++k) EXPECT_EQ(field[k], 0xAB) << k;
    for (int32_t k = 4 + c.stored; k < c.written; ++k) EXPECT_EQ(field[k], 0) << k;  // padding
    for (int32_t k = c.written; k < 20; ++k) EXPECT_EQ(field[k], 0x77) << k;         // untouched
  }
}

// A row size that ends before a column (a damaged or hand-made catalog):
// db_getfield measured the value of a field past the record (a text was
// read to its zero byte outside the buffer). A field with no byte inside
// the record is handed out null; one cut by the row's end is read inside it.
TEST(field_calls, fields_past_the_end_of_the_record_are_read_inside_it) {
  user_table t("Kurz");
  int16_t word = t.column("Menge", DB_WORD, 2);   // 4..5
  int16_t text = t.column("Text", DB_TEXT, 10);   // 6..15
  int16_t lng = t.column("Lang", DB_LONG, 4);     // 16..19
  int16_t blob = t.column("Daten", DB_BLOB8, 8);  // 20..27
  memory_base base({&t});
  struct {
    int32_t rowsize;
    int16_t field;
    std::vector<uint8_t> value;  // what the destination holds afterwards
  } cases[] = {
      {6, text, {0, 0xCC}},                  // no byte inside: the null text
      {6, lng, {0, 0, 0, 0x80, 0xCC}},       // the null LONG
      {6, blob, {0, 0, 0, 0, 0xCC}},         // the null BLOB
      {10, text, {'x', 'x', 'x', 0, 0xCC}},  // 4 bytes inside: cut and ended
      {18, lng, {'x', 'x', 0xCC}},           // 2 bytes inside
      {22, blob, {'x', 'x', 0xCC}},          // no room for its length
      {26, word, {'x', 'x', 0xCC}},          // wholly inside
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.rowsize) + "/" + std::to_string(c.field));
    cat_table(base, 20)->Size = c.rowsize;
    std::vector<uint8_t> rec(static_cast<size_t>(c.rowsize), 'x');  // exactly the row
    std::vector<uint8_t> value(16, 0xCC);
    ASSERT_EQ(db_getfield(base, 20, c.field, rec.data(), value.data()), 1);
    EXPECT_EQ(std::vector<uint8_t>(value.begin(), value.begin() + c.value.size()), c.value);
  }
}

// db_cmpfield read the values of such fields past both records too.
TEST(field_calls, cmpfield_compares_only_what_the_record_holds) {
  user_table t("Kurz");
  int16_t text = t.column("Text", DB_TEXT, 10);  // 4..13
  int16_t lng = t.column("Lang", DB_LONG, 4);    // 14..17
  memory_base base({&t});
  cat_table(base, 20)->Size = 16;  // Lang has 2 of its 4 bytes
  std::vector<uint8_t> a(16, 0), b(16, 0);
  a[14] = 1;
  b[14] = 2;
  EXPECT_LT(db_cmpfield(base, 20, lng, a.data(), b.data()), 0);
  EXPECT_GT(db_cmpfield(base, 20, lng, b.data(), a.data()), 0);
  cat_table(base, 20)->Size = 4;  // neither column has a byte in the record
  std::vector<uint8_t> c(4, 'x'), d(4, 'y');
  EXPECT_EQ(db_cmpfield(base, 20, text, c.data(), d.data()), 0);
  EXPECT_EQ(db_cmpfield(base, 20, lng, c.data(), d.data()), 0);
  EXPECT_EQ(code_of(base), 0);
}

TEST(field_calls, invalid_numbers) {
  memory_base base;
  std::vector<uint8_t> rec = record_of(base, SYS_TABLE);
  int16_t v = 1;
  EXPECT_EQ(db_putfield(base, SYS_TABLE, 12, rec.data(), &v), 0);
  EXPECT_EQ(code_of(base), DB_EFIELD);
  EXPECT_EQ(db_getfield(base, 30, 0, rec.data(), &v), 0);
  EXPECT_EQ(code_of(base), DB_ETABLE);
  EXPECT_EQ(db_cmpfield(base, SYS_TABLE, -1, rec.data(), rec.data()), 0);
  EXPECT_EQ(code_of(base), DB_EFIELD);
}

TEST(field_calls, cmpfield_orders_by_the_column_type) {
  memory_base base;
  std::vector<uint8_t> a = record_of(base, SYS_TABLE), b = record_of(base, SYS_TABLE);
  ASSERT_EQ(db_initrec(base, SYS_TABLE, a.data()), 1);
  ASSERT_EQ(db_initrec(base, SYS_TABLE, b.data()), 1);
  int16_t one = 1, minus = -1;
  ASSERT_EQ(db_putfield(base, SYS_TABLE, 1, a.data(), &minus), 1);
  ASSERT_EQ(db_putfield(base, SYS_TABLE, 1, b.data(), &one), 1);
  EXPECT_LT(db_cmpfield(base, SYS_TABLE, 1, a.data(), b.data()), 0);  // signed order
  EXPECT_GT(db_cmpfield(base, SYS_TABLE, 1, b.data(), a.data()), 0);
  ASSERT_EQ(db_putfield(base, SYS_TABLE, 2, a.data(), "abc"), 1);
  ASSERT_EQ(db_putfield(base, SYS_TABLE, 2, b.data(), "abc"), 1);
  EXPECT_EQ(db_cmpfield(base, SYS_TABLE, 2, a.data(), b.data()), 0);
  EXPECT_EQ(code_of(base), 0);
}

}  // namespace
