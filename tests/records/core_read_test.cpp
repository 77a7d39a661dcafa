// Tests of the read cores.
//
// Groups:
//  - read_core: by address and through a cursor, the failures (no address,
//    an address that is no record), a record marked deleted (41), columns
//    without the read right, the version, a record whose body is empty.
//  - read_blob: a SYS_BLOB record in a buffer of its own, the previous
//    buffer released only on success, and a SYS_BLOB row read into a row
//    buffer of the table's size.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "records/file_base_fixture.h"

namespace {

int32_t store(db_base *base, std::vector<uint8_t> rec, int16_t table = kPeople) {
  EXPECT_EQ(rec_storenew(base, table, rec.data()), 1) << err_get();
  return le32_geti(rec.data());
}

TEST(read_core, by_address_and_through_a_cursor) {
  people p;
  file_base base({&p});
  const int32_t bert = store(base, person(base, "Bert", 7, "Chur"));
  const int32_t anna = store(base, person(base, "Anna", 5, "Bern"));
  std::vector<uint8_t> rec = record_of(base, kPeople);
  ASSERT_EQ(rec_read(base, kPeople, rec.data(), nullptr, bert, 0, nullptr), 1);
  EXPECT_EQ(text_at(rec, base, kPeople, p.name), "Bert");
  EXPECT_EQ(le32_geti(rec.data()), bert);
  // Address 0 and a cursor before the first key of the name index: the
  // first record in key order, Anna; an address given wins over the cursor.
  bt_tree tree = cat_tree(base, kPeople, p.by_name);
  db_cursor cursor{};
  ASSERT_EQ(bt_setcursor(base->indexfile, 1, &tree, &cursor), 1);
  ASSERT_EQ(rec_read(base, kPeople, rec.data(), &cursor, 0, 0, nullptr), 1);
  EXPECT_EQ(text_at(rec, base, kPeople, p.name), "Anna");
  EXPECT_EQ(le32_geti(rec.data()), anna);
  ASSERT_EQ(rec_read(base, kPeople, rec.data(), &cursor, bert, 0, nullptr), 1);
  EXPECT_EQ(text_at(rec, base, kPeople, p.name), "Bert");
  EXPECT_EQ(err_get(), 0);
}

TEST(read_core, failures_leave_the_buffer_alone) {
  people p;
  file_base base({&p});
  (void)store(base, person(base, "Anna", 5, "Bern"));
  struct {
    int32_t addr;
    bool cursor;
    int16_t code;
  } cases[] = {
      {0, false, DB_ENOADDR},     // neither address nor cursor
      {0, true, DB_ENOADDR},      // a cursor without a position
      {1023, false, DB_EREAD},    // inside the header
      {base->datafile->header.next_rec, false, DB_EREAD},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.addr);
    db_cursor cursor{};
    std::vector<uint8_t> rec = record_of(base, kPeople, 0x55);
    err_clear();
    EXPECT_EQ(rec_read(base, kPeople, rec.data(), c.cursor ? &cursor : nullptr, c.addr, 0,
                       nullptr),
              0);
    EXPECT_EQ(err_get(), c.code);
    EXPECT_EQ(rec, record_of(base, kPeople, 0x55));
  }
}

TEST(read_core, a_deleted_record_is_returned_with_warning_41) {
  people p;
  file_base base({&p});
  const int32_t anna = store(base, person(base, "Anna", 5, "Bern"));
  ASSERT_EQ(dat_markdeleted(base->datafile, anna), 1);
  std::vector<uint8_t> rec = record_of(base, kPeople);
  EXPECT_EQ(rec_read(base, kPeople, rec.data(), nullptr, anna, 0, nullptr), 1);
  EXPECT_EQ(err_get(), DB_WDELETED);
  EXPECT_EQ(text_at(rec, base, kPeople, p.name), "Anna");
}

TEST(read_core, columns_without_the_read_right_come_back_null) {
  people p(DB_RIGHTS_ALL, DB_RIGHTS_ALL & ~DB_RIGHT_READ);
  file_base base({&p});
  const int32_t anna = store(base, person(base, "Anna", 5, "Bern"));
  std::vector<uint8_t> rec = record_of(base, kPeople, 0x55);
  ASSERT_EQ(rec_read(base, kPeople, rec.data(), nullptr, anna, 0, nullptr), 1);
  EXPECT_EQ(text_at(rec, base, kPeople, p.city), "");
  EXPECT_EQ(text_at(rec, base, kPeople, p.name), "Anna");
  EXPECT_EQ(word_at(rec, base, kPeople, p.age), 5);
  // The value is stored all the same: the key index on it has it.
  uint8_t key[DB_KEYBUFSIZE] = "BERN";
  bool failed = false;
  int32_t at = 0;
  EXPECT_EQ(rec_findkey(base, kPeople, p.by_city, key, &at, &failed), 1);
  EXPECT_EQ(at, anna);
}

TEST(read_core, version_without_a_buffer_and_an_empty_body) {
  people p;
  user_table bare("BARE");  // Address only: its stored body has no bytes
  file_base base({&p, &bare});
  const int32_t anna = store(base, person(base, "Anna", 5, "Bern"));
  int32_t version = 0;
  EXPECT_EQ(rec_read(base, kPeople, nullptr, nullptr, anna, 0, &version), 1);
  EXPECT_EQ(version, 1);
  std::vector<uint8_t> row(4, 0);
  const int32_t empty = store(base, row, 21);
  std::vector<uint8_t> back(4, 0);
  EXPECT_EQ(rec_read(base, 21, back.data(), nullptr, empty, 0, &version), 1);
  EXPECT_EQ(le32_geti(back.data()), empty);
  EXPECT_EQ(err_get(), 0);
}

// A SYS_BLOB record of N data bytes: Size, Ext, Name, Flags, then the data.
std::vector<uint8_t> blob_row(int32_t n, const char *name) {
  std::vector<uint8_t> rec(static_cast<size_t>(78 + (n > 2 ? n : 2)), 0);
  le32_put(rec.data() + 4, static_cast<uint32_t>(n));
  std::memcpy(rec.data() + 8, "TXT", 4);
  std::strcpy(reinterpret_cast<char *>(rec.data() + 12), name);
  for (int32_t i = 0; i < n; ++i) rec[static_cast<size_t>(78 + i)] = static_cast<uint8_t>(i * 7);
  return rec;
}

TEST(read_blob, the_whole_record_in_a_new_buffer_replacing_the_previous) {
  file_base base;
  auto row = blob_row(300, "picture");
  const int32_t addr = store(base, row, SYS_BLOB);
  void *previous = mem_alloc(16);
  auto *got = static_cast<uint8_t *>(rec_readblob(base, previous, nullptr, addr, 0));
  ASSERT_NE(got, nullptr);  // PREVIOUS is released (a leak check would catch it)
  EXPECT_EQ(le32_geti(got), addr);
  EXPECT_EQ(std::memcmp(got + 4, row.data() + 4, 74 + 300), 0);
  // A failed read keeps the previous buffer: it is still the caller's.
  EXPECT_EQ(rec_readblob(base, got, nullptr, 1023, 0), nullptr);
  EXPECT_EQ(err_get(), DB_EREAD);
  EXPECT_EQ(le32_geti(got), addr);
  ASSERT_EQ(dat_markdeleted(base->datafile, addr), 1);
  err_clear();
  got = static_cast<uint8_t *>(rec_readblob(base, got, nullptr, addr, 0));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(err_get(), DB_WDELETED);
  mem_free(got);
}

TEST(read_blob, a_row_buffer_gets_only_the_row) {
  // The row buffer of SYS_BLOB has the table's 80 bytes: reading a longer
  // record into it fills them and no more (the sanitizer watches).
  file_base base;
  const int32_t addr = store(base, blob_row(500, "long"), SYS_BLOB);
  std::vector<uint8_t> rec(static_cast<size_t>(cat_table(base, SYS_BLOB)->Size));
  ASSERT_EQ(rec_read(base, SYS_BLOB, rec.data(), nullptr, addr, 0, nullptr), 1);
  EXPECT_EQ(le32_geti(rec.data() + 4), 500);
  EXPECT_STREQ(reinterpret_cast<const char *>(rec.data() + 12), "long");
  // A record shorter than the row: the blob buffer still holds every column.
  const int32_t tiny = store(base, blob_row(0, "tiny"), SYS_BLOB);
  auto *got = static_cast<uint8_t *>(rec_readblob(base, nullptr, nullptr, tiny, 0));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got[78], 0);
  mem_free(got);
}

}  // namespace
