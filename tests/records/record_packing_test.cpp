// Tests of record packing: record buffers into stored bodies and back.
//
// Groups:
//  - round_trip: every built-in table, a user table with every type, and
//    the descriptor rows of the built-in catalog as records.
//  - short_bodies: bodies that end before the last column, or inside a value;
//    a BLOB with a negative length ends a damaged body.
//  - cut_values: texts and BLOBs longer than their column, texts without
//    their zero byte in the record buffer.
//  - sys_blob: the body of SYS_BLOB records.
//  - pack_calls: db_packrec and db_unpackrec with invalid numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalog/test_catalog.h"
#include "records/records.h"
#include "types/types.h"

namespace {

// A value of TYPE for a field of SIZE bytes at V; SEED varies it.
void sample_value(int16_t type, uint8_t *v, int32_t size, int seed) {
  switch (type) {
    case DB_TEXT:
    case DB_FILE: {
      std::string s;
      for (int i = 0; i < (seed * 7) % size; ++i) s += static_cast<char>('a' + (seed + i) % 26);
      std::memcpy(v, s.c_str(), s.size() + 1);
      break;
    }
    case DB_CFLOA:
      std::snprintf(reinterpret_cast<char *>(v), static_cast<size_t>(size), "%d.5", seed);
      break;
    case DB_WORD:
      le16_put(v, static_cast<uint16_t>(seed * 31 - 100));
      break;
    case DB_LONG:
    case DB_DBADR:
      le32_put(v, static_cast<uint32_t>(seed * 100003 + 1024));
      break;
    case DB_FLOAT:
      le64_putdouble(v, seed + 0.25);
      break;
    case DB_TSTMP:
    case DB_DATE:
    case DB_TIME: {
      uint8_t stamp[12] = {static_cast<uint8_t>(1 + seed % 28),
                           5,
                           0xC6,
                           0x07,  // 1990
                           12,
                           30,
                           static_cast<uint8_t>(seed % 60),
                           0,
                           7,
                           0,
                           0,
                           0};
      const uint8_t *from = type == DB_TIME ? stamp + 4 : stamp;
      std::memcpy(v, from, type == DB_TSTMP ? 12u : (type == DB_DATE ? 4u : 8u));
      break;
    }
    case DB_BLOB8:
    case DB_BLOB9:
    case DB_BLOB10:
    case DB_PIC: {
      int32_t n = (seed * 5) % (size - 3);
      le32_put(v, static_cast<uint32_t>(n));
      for (int32_t i = 0; i < n; ++i) v[4 + i] = static_cast<uint8_t>(seed + i);
      break;
    }
    case DB_BLOBREF:
      std::memset(v, 0, 76);
      le32_put(v, 2048);
      le32_put(v + 4, static_cast<uint32_t>(seed));
      std::memcpy(v + 8, "TXT", 4);
      std::memcpy(v + 12, "readme", 7);
      break;
  }
}

// Fills columns 1.. of a record of table T with sample values.
void fill_record(db_base *base, int16_t t, uint8_t *rec, int seed) {
  for (int16_t c = 1; c < cat_table(base, t)->Cols; ++c) {
    const cat_fielddesc &f = *cat_field(base, t, c);
    sample_value(f.Type, rec + f.Addr, f.Size, seed + c);
  }
}

// Expects columns 1.. of A and B to hold equal values of equal stored size.
void expect_same_values(db_base *base, int16_t t, const uint8_t *a, const uint8_t *b) {
  for (int16_t c = 1; c < cat_table(base, t)->Cols; ++c) {
    const cat_fielddesc &f = *cat_field(base, t, c);
    SCOPED_TRACE(std::string(cat_table(base, t)->Name) + "." + f.Name);
    int32_t size = db_valsize(f.Type, a + f.Addr);
    ASSERT_EQ(db_valsize(f.Type, b + f.Addr), size);
    EXPECT_EQ(db_compare(static_cast<uint16_t>(f.Type), a + f.Addr, b + f.Addr), 0);
    int32_t significant = cat_istext(f.Type) ? cat_textlen(a + f.Addr, f.Size) + 1 : size;
    EXPECT_EQ(0, std::memcmp(a + f.Addr, b + f.Addr, static_cast<size_t>(significant)));
  }
}

int32_t sum_of_stored_sizes(db_base *base, int16_t t, const uint8_t *rec) {
  int32_t sum = 0;
  for (int16_t c = 1; c < cat_table(base, t)->Cols; ++c) {
    const cat_fielddesc &f = *cat_field(base, t, c);
    sum += db_valsize(f.Type, rec + f.Addr);
  }
  return sum;
}

// Packs REC of table T, unpacks it into a fresh buffer and compares.
void round_trip(db_base *base, int16_t t, int seed) {
  SCOPED_TRACE(cat_table(base, t)->Name);
  std::vector<uint8_t> rec = record_of(base, t, 0xEE);
  ASSERT_EQ(db_initrec(base, t, rec.data()), 1);
  fill_record(base, t, rec.data(), seed);
  int32_t size = db_packrec(base, t, rec.data(), nullptr);
  EXPECT_EQ(size, sum_of_stored_sizes(base, t, rec.data()));
  std::vector<uint8_t> body(static_cast<size_t>(size) + 1, 0xCC);
  EXPECT_EQ(db_packrec(base, t, rec.data(), body.data()), size);
  EXPECT_EQ(body[static_cast<size_t>(size)], 0xCC);  // nothing written past the size
  std::vector<uint8_t> back = record_of(base, t, 0xDD);
  EXPECT_EQ(db_unpackrec(base, t, back.data(), body.data(), size), cat_table(base, t)->Size);
  expect_same_values(base, t, rec.data(), back.data());
}

// A user table with a column of every type.
user_table every_type() {
  user_table t("Alles");
  t.column("Text", DB_TEXT, 34);
  t.column("Word", DB_WORD, 2);
  t.column("Long", DB_LONG, 4);
  t.column("Float", DB_FLOAT, 8);
  t.column("Cfloa", DB_CFLOA, 21);  // an odd room
  t.column("Date", DB_DATE, 4);
  t.column("Time", DB_TIME, 8);
  t.column("Stamp", DB_TSTMP, 12);
  t.column("Blob8", DB_BLOB8, 20);
  t.column("Blob9", DB_BLOB9, 21);
  t.column("Blob10", DB_BLOB10, 8);
  t.column("Pic", DB_PIC, 12);
  t.column("File", DB_FILE, 31);
  t.column("Dbadr", DB_DBADR, 4);
  t.column("Bref", DB_BLOBREF, 76);
  return t;
}

TEST(round_trip, every_built_in_table) {
  memory_base base;
  for (int seed = 0; seed < 5; ++seed)
    for (int16_t t = 0; t < CAT_BUILTIN_TABLES; ++t)
      if (t != SYS_BLOB) round_trip(base, t, seed);
}

TEST(round_trip, user_table_with_every_type) {
  user_table t = every_type();
  memory_base base({&t});
  for (int seed = 0; seed < 20; ++seed) round_trip(base, 20, seed);
  // Null values of every type come back null.
  std::vector<uint8_t> rec = record_of(base, 20), back = record_of(base, 20, 0x11);
  ASSERT_EQ(db_initrec(base, 20, rec.data()), 1);
  std::vector<uint8_t> body(4096);
  int32_t size = db_packrec(base, 20, rec.data(), body.data());
  db_unpackrec(base, 20, back.data(), body.data(), size);
  for (int16_t c = 1; c < cat_table(base, 20)->Cols; ++c) {
    const cat_fielddesc &f = *cat_field(base, 20, c);
    EXPECT_EQ(db_isnull(f.Type, back.data() + f.Addr), 1) << f.Name;
  }
}

// The descriptor rows are the records of the catalog tables: each packs
// and unpacks to the same bytes.
TEST(round_trip, descriptor_rows_are_records_of_the_catalog_tables) {
  memory_base base;
  db_base *db = base;
  struct rows {
    int16_t table;
    const uint8_t *first;
    int32_t count;
  } all[] = {
      {SYS_TABLE, reinterpret_cast<const uint8_t *>(db->tables), db->ntables},
      {SYS_COLUMN, reinterpret_cast<const uint8_t *>(db->fields), db->nfields},
      {SYS_INDEX, reinterpret_cast<const uint8_t *>(db->indexes), db->nindexes},
  };
  for (const rows &r : all) {
    int32_t size = cat_table(db, r.table)->Size;
    for (int32_t k = 0; k < r.count; ++k) {
      const uint8_t *row = r.first + k * size;
      std::vector<uint8_t> body(static_cast<size_t>(size));
      int32_t n = rec_pack(db, r.table, row, body.data());
      ASSERT_LE(n, size);
      std::vector<uint8_t> back(static_cast<size_t>(size), 0);
      rec_unpack(db, r.table, back.data(), body.data(), n);
      // Address (column 0) is not in the body; the built-in rows have 0.
      EXPECT_EQ(0, std::memcmp(back.data(), row, static_cast<size_t>(size)))
          << cat_table(db, r.table)->Name << " row " << k;
    }
  }
}

TEST(short_bodies, missing_columns_and_a_value_cut_by_the_end_become_null) {
  memory_base base;
  std::vector<uint8_t> rec = record_of(base, SYS_TABLE);
  ASSERT_EQ(db_initrec(base, SYS_TABLE, rec.data()), 1);
  fill_record(base, SYS_TABLE, rec.data(), 3);
  std::vector<uint8_t> body(64);
  int32_t size = db_packrec(base, SYS_TABLE, rec.data(), body.data());
  // Table (2), Name, Recs (4): the body ends after Recs or inside Cols.
  int32_t upto_recs = 2 + db_valsize(DB_TEXT, rec.data() + 6) + 4;
  ASSERT_LT(upto_recs, size);
  for (int32_t length : {upto_recs, upto_recs + 1}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> back = record_of(base, SYS_TABLE, 0x33);
    EXPECT_EQ(db_unpackrec(base, SYS_TABLE, back.data(), body.data(), length), 62);
    EXPECT_EQ(le16_geti(back.data() + 4), le16_geti(rec.data() + 4));  // Table
    EXPECT_STREQ(reinterpret_cast<char *>(back.data() + 6),
                 reinterpret_cast<char *>(rec.data() + 6));              // Name
    EXPECT_EQ(le32_geti(back.data() + 40), le32_geti(rec.data() + 40));  // Recs
    for (int16_t c = 4; c < 12; ++c) {
      const cat_fielddesc &f = *cat_field(base, SYS_TABLE, c);
      EXPECT_EQ(db_isnull(f.Type, back.data() + f.Addr), 1) << f.Name;
    }
  }
  // An empty body gives a record of nulls; a negative length too.
  for (int32_t length : {0, -5}) {
    std::vector<uint8_t> back = record_of(base, SYS_TABLE, 0x33);
    db_unpackrec(base, SYS_TABLE, back.data(), body.data(), length);
    EXPECT_EQ(db_isnull(DB_TEXT, back.data() + 6), 1);
    EXPECT_EQ(db_isnull(DB_WORD, back.data() + 60), 1);
  }
}

TEST(short_bodies, text_running_past_the_end_of_the_body_becomes_null) {
  memory_base base;
  const uint8_t body[] = {7, 0, 'A', 'B', 'C'};  // Table 7, Name without its zero
  std::vector<uint8_t> back = record_of(base, SYS_TABLE, 0x33);
  db_unpackrec(base, SYS_TABLE, back.data(), body, sizeof body);
  EXPECT_EQ(le16_geti(back.data() + 4), 7);
  EXPECT_EQ(back[6], 0);
}

// A damaged body whose BLOB length is negative: the value's end is not
// known, so it is treated as cut by the end of the body. It used to keep
// the field's stale length (L = -4 has a stored size of 0) or a negative
// one, and the values after it were read from the length's bytes.
TEST(short_bodies, blob_with_a_negative_length_is_cut_there) {
  user_table t("Kaputt");
  t.column("Vorher", DB_WORD, 2);   // 4
  t.column("Daten", DB_BLOB8, 20);  // 6
  t.column("Danach", DB_WORD, 2);   // 26
  memory_base base({&t});
  for (int32_t length : {-1, -2, -3, -4, -5, -100, INT32_MIN}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> body = {7, 0, 0, 0, 0, 0, 9, 0, 9, 0, 9, 0};
    le32_put(body.data() + 2, static_cast<uint32_t>(length));
    std::vector<uint8_t> back = record_of(base, 20, 0x33);
    db_unpackrec(base, 20, back.data(), body.data(), static_cast<int32_t>(body.size()));
    EXPECT_EQ(le16_geti(back.data() + 4), 7);
    EXPECT_EQ(le32_geti(back.data() + 6), 0);  // null
    EXPECT_EQ(db_isnull(DB_WORD, back.data() + 26), 1);
  }
}

TEST(cut_values, text_longer_than_its_column_is_cut_and_terminated) {
  user_table wide("Breit"), narrow("Schmal");
  wide.column("Text", DB_TEXT, 40);
  wide.column("Menge", DB_WORD, 2);
  narrow.column("Text", DB_TEXT, 10);
  narrow.column("Menge", DB_WORD, 2);
  memory_base base({&wide, &narrow});
  std::vector<uint8_t> rec = record_of(base, 20);
  std::memcpy(rec.data() + 4, "abcdefghijklmnopqrstuvwxyz", 27);
  le16_put(rec.data() + 44, 7);
  std::vector<uint8_t> body(64);
  int32_t size = db_packrec(base, 20, rec.data(), body.data());
  EXPECT_EQ(size, 28 + 2);
  std::vector<uint8_t> back = record_of(base, 21, 0x44);
  EXPECT_EQ(db_unpackrec(base, 21, back.data(), body.data(), size), 16);
  EXPECT_STREQ(reinterpret_cast<char *>(back.data() + 4), "abcdefghi");
  EXPECT_EQ(le16_geti(back.data() + 14), 7);  // the next value is found all the same
}

TEST(cut_values, text_without_zero_byte_at_the_end_of_the_record_is_packed_cut) {
  user_table t("Rand");
  t.column("Menge", DB_WORD, 2);
  t.column("Kurz", DB_TEXT, 5);  // the last 5 bytes of the record
  memory_base base({&t});
  std::vector<uint8_t> rec = record_of(base, 20, 'x');  // no zero byte anywhere
  std::vector<uint8_t> body(16, 0xCC);
  int32_t size = db_packrec(base, 20, rec.data(), body.data());
  EXPECT_EQ(size, 2 + 6);
  EXPECT_EQ(0, std::memcmp(body.data() + 2, "xxxx\0\0", 6));
  std::vector<uint8_t> back = record_of(base, 20);
  db_unpackrec(base, 20, back.data(), body.data(), size);
  EXPECT_STREQ(reinterpret_cast<char *>(back.data() + 6), "xxxx");
}

TEST(cut_values, blob_longer_than_its_column) {
  user_table big("Gross"), small("Klein");
  big.column("Daten", DB_BLOB8, 104);
  big.column("Menge", DB_WORD, 2);
  small.column("Daten", DB_BLOB8, 20);
  small.column("Menge", DB_WORD, 2);
  memory_base base({&big, &small});

  // A body with 50 data bytes unpacks into 20 bytes of room: 16 are kept.
  std::vector<uint8_t> rec = record_of(base, 20);
  le32_put(rec.data() + 4, 50);
  for (int i = 0; i < 50; ++i) rec[8 + i] = static_cast<uint8_t>(i);
  le16_put(rec.data() + 108, 9);
  std::vector<uint8_t> body(128);
  int32_t size = db_packrec(base, 20, rec.data(), body.data());
  EXPECT_EQ(size, 54 + 2);
  std::vector<uint8_t> back = record_of(base, 21, 0x44);
  db_unpackrec(base, 21, back.data(), body.data(), size);
  EXPECT_EQ(le32_geti(back.data() + 4), 16);
  EXPECT_EQ(back[4 + 4 + 15], 15);
  EXPECT_EQ(le16_geti(back.data() + 24), 9);

  // A record whose BLOB claims more data than its column holds is stored
  // with the length cut to the column; a negative length as empty.
  std::vector<uint8_t> small_rec = record_of(base, 21);
  le32_put(small_rec.data() + 4, 1000);
  size = db_packrec(base, 21, small_rec.data(), body.data());
  EXPECT_EQ(size, 20 + 2);
  EXPECT_EQ(le32_geti(body.data()), 16);
  le32_put(small_rec.data() + 4, static_cast<uint32_t>(-7));
  size = db_packrec(base, 21, small_rec.data(), body.data());
  EXPECT_EQ(size, 4 + 2);
  EXPECT_EQ(le32_geti(body.data()), 0);
}

// A BLOB column narrower than its 4-byte length, at the end of the record:
// packing used to read its length past the record buffer.
TEST(cut_values, blob_column_without_room_for_its_length_is_stored_empty) {
  user_table t("Eng");
  t.column("Menge", DB_WORD, 2);
  t.column("Daten", DB_BLOB8, 2);
  memory_base base({&t});
  std::vector<uint8_t> rec = record_of(base, 20, 0x11);  // exactly the row size
  std::vector<uint8_t> body(8, 0xCC);
  EXPECT_EQ(db_packrec(base, 20, rec.data(), body.data()), 2 + 4);
  EXPECT_EQ(le32_geti(body.data() + 2), 0);
  EXPECT_EQ(body[6], 0xCC);
}

TEST(sys_blob, body_is_the_record_from_offset_4_with_its_data) {
  memory_base base;
  std::vector<uint8_t> rec(80 + 100, 0);
  le32_put(rec.data(), 4096);                                      // Address: not in the body
  EXPECT_EQ(db_packrec(base, SYS_BLOB, rec.data(), nullptr), 74);  // Size 0
  le32_put(rec.data() + 4, 5);
  std::memcpy(rec.data() + 8, "DAT", 4);
  std::memcpy(rec.data() + 12, "bild", 5);
  std::memcpy(rec.data() + 78, "12345", 5);
  std::vector<uint8_t> body(79);
  EXPECT_EQ(db_packrec(base, SYS_BLOB, rec.data(), body.data()), 79);
  EXPECT_EQ(0, std::memcmp(body.data(), rec.data() + 4, 79));
  EXPECT_EQ(0, std::memcmp(body.data() + 74, "12345", 5));

  std::vector<uint8_t> back(80 + 100, 0xEE);
  EXPECT_EQ(db_unpackrec(base, SYS_BLOB, back.data(), body.data(), 79), 80);
  EXPECT_EQ(0, std::memcmp(back.data() + 4, rec.data() + 4, 79));
  EXPECT_EQ(back[0], 0xEE);  // Address is the caller's

  le32_put(rec.data() + 4, static_cast<uint32_t>(-1));  // a negative Size counts as 0
  EXPECT_EQ(db_packrec(base, SYS_BLOB, rec.data(), nullptr), 74);
}

TEST(pack_calls, invalid_table_numbers_fail_with_42) {
  memory_base base;
  uint8_t rec[64] = {}, body[64];
  EXPECT_EQ(db_packrec(base, 20, rec, body), -1);
  EXPECT_EQ(code_of(base), DB_ETABLE);
  EXPECT_EQ(db_unpackrec(base, -1, rec, body, 4), -1);
  EXPECT_EQ(code_of(base), DB_ETABLE);
  EXPECT_EQ(db_packrec(base, SYS_DUMMY16, rec, body), 0);  // no columns, empty body
  EXPECT_EQ(code_of(base), 0);
}

}  // namespace
