// Record reads: db_read, db_readver and db_readblob.
//
//   ReadRecord  - by address and through a cursor, the failures (54, 37, 47)
//                 and the error field they leave, columns and tables without
//                 the read right, a deleted record (41), versions
//   ReadBlob    - a SYS_BLOB record in a buffer of the engine's, the previous
//                 buffer released only when the new read succeeds
#include <cstring>
#include <vector>

#include "datafile/datafile.h"
#include "read_fixture.h"
#include "records/records.h"

namespace {

using ReadRecord = person_base;
using ReadBlob = person_base;

TEST_F(ReadRecord, ByAddressAndThroughACursor) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  const int32_t bert = insert(b, "Bert", 1950, "B1", "second");
  const int32_t anna = insert(b, "Anna", 1960, "A1", "first");

  person_row r{};
  ASSERT_EQ(db_read(b, PERSON, &r, nullptr, bert, 0), 1);
  EXPECT_EQ(r.Address, bert);
  EXPECT_STREQ(r.Name, "Bert");
  EXPECT_EQ(r.Year, 1950);
  EXPECT_STREQ(r.Code, "B1");
  EXPECT_STREQ(r.Note, "second");
  EXPECT_EQ(db_error(b), 0);

  // Address 0: the record under the cursor, the first in key order right
  // after db_setcursor.
  db_cursor *c = db_opencursor(b);
  ASSERT_EQ(db_setcursor(b, PERSON, PX_NAME, 1, c), 1);
  ASSERT_EQ(db_read(b, PERSON, &r, c, 0, 0), 1);
  EXPECT_EQ(r.Address, anna);
  EXPECT_STREQ(r.Note, "first");
  // A given address wins over the cursor.
  ASSERT_EQ(db_read(b, PERSON, &r, c, bert, 0), 1);
  EXPECT_EQ(r.Address, bert);
  // Without a buffer only the record's presence is looked at.
  EXPECT_EQ(db_read(b, PERSON, nullptr, nullptr, anna, 0), 1);
}

TEST_F(ReadRecord, FailuresLeaveTheirCodeInTheBase) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  const int32_t a = insert(b, "Anna");
  db_cursor *unplaced = db_opencursor(b);
  struct fail_case {
    const char *what;
    int16_t table;
    db_cursor *cursor;
    int32_t dbadr;
    int16_t code;
  };
  const fail_case cases[] = {
      {"no address, no cursor", PERSON, nullptr, 0, DB_ENOADDR},
      {"cursor without a position", PERSON, unplaced, 0, DB_ENOADDR},
      {"inside the header", PERSON, nullptr, 500, DB_EREAD},
      {"inside a record", PERSON, nullptr, a + 1, DB_EREAD},
      {"past the last record", PERSON, nullptr, 0x7FFFF000, DB_EREAD},
      {"table out of range", 21, nullptr, a, DB_ENOTALLOWED},
      {"negative table", -1, nullptr, a, DB_ENOTALLOWED},
  };
  for (const fail_case &fc : cases) {
    SCOPED_TRACE(fc.what);
    person_row r{};
    EXPECT_EQ(db_read(b, fc.table, &r, fc.cursor, fc.dbadr, 0), 0);
    EXPECT_EQ(db_error(b), fc.code);
    int32_t version = -7;
    EXPECT_EQ(db_readver(b, fc.table, &r, fc.cursor, fc.dbadr, &version), 0);
    EXPECT_EQ(db_error(b), fc.code);
    // A good read clears the base's code again.
    ASSERT_EQ(db_read(b, PERSON, &r, nullptr, a, 0), 1);
    EXPECT_EQ(db_error(b), 0);
  }
}

TEST_F(ReadRecord, RightsNullColumnsAndRefuseTables) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  const int32_t a = insert(b, "Anna", 1960, "A1", "secret");
  // The rights a login gives live in the in-memory descriptors.
  cat_field(b, PERSON, P_NOTE)->Flags &= static_cast<uint16_t>(~DB_RIGHT_READ);
  cat_field(b, PERSON, P_YEAR)->Flags &= static_cast<uint16_t>(~DB_RIGHT_READ);
  person_row r = make_person("junk", 7, "junk", "junk");
  ASSERT_EQ(db_read(b, PERSON, &r, nullptr, a, 0), 1);
  EXPECT_STREQ(r.Name, "Anna");
  EXPECT_STREQ(r.Code, "A1");
  EXPECT_EQ(db_isnull(DB_TEXT, r.Note), 1);
  EXPECT_EQ(db_isnull(DB_WORD, &r.Year), 1);
  // The stored value is still there: a search on it finds the record.
  db_cursor *c = db_opencursor(b);
  person_row probe = make_person("", 1960);
  EXPECT_EQ(db_search(b, PERSON, PX_YEAR, 1, c, &probe, 0), 1);
  EXPECT_EQ(db_cursoraddr(b, c, nullptr), a);

  cat_table(b, PERSON)->Flags &= static_cast<uint16_t>(~DB_RIGHT_READ);
  EXPECT_EQ(db_read(b, PERSON, &r, nullptr, a, 0), 0);
  EXPECT_EQ(db_error(b), DB_ENOTALLOWED);
  int32_t version = 0;
  EXPECT_EQ(db_readver(b, PERSON, &r, nullptr, a, &version), 0);
  EXPECT_EQ(db_error(b), DB_ENOTALLOWED);
  // The other rights do not stand in for the read right.
  cat_table(b, PERSON)->Flags = DB_RIGHT_INSERT | DB_RIGHT_DELETE | DB_RIGHT_UPDATE;
  EXPECT_EQ(db_read(b, PERSON, &r, nullptr, a, 0), 0);
  cat_table(b, PERSON)->Flags = DB_RIGHT_READ;
  EXPECT_EQ(db_read(b, PERSON, &r, nullptr, a, 0), 1);
}

// A deleted record still reads at its address, with the warning; its keys
// are gone, so no search finds it. The next call clears the warning.
TEST_F(ReadRecord, ADeletedRecordReadsWithTheWarning) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  const int32_t a = insert(b, "Anna", 1960);
  const int32_t z = insert(b, "Zoe", 1970);
  int16_t offending = 0;
  ASSERT_EQ(db_delete(b, PERSON, a, &offending), 1) << db_error(b);
  person_row r{};
  EXPECT_EQ(db_read(b, PERSON, &r, nullptr, a, 0), 1);
  EXPECT_EQ(db_error(b), DB_WDELETED);
  EXPECT_EQ(r.Address, a);
  EXPECT_STREQ(r.Name, "Anna");
  int32_t version = 0;
  EXPECT_EQ(db_readver(b, PERSON, &r, nullptr, a, &version), 1);
  EXPECT_EQ(db_error(b), DB_WDELETED);
  db_cursor *c = db_opencursor(b);
  for (int16_t index : {PX_ADDRESS, PX_NAME, PX_YEAR}) {
    EXPECT_EQ(db_search(b, PERSON, index, 1, c, &r, 0), 0) << index;
    EXPECT_EQ(db_search(b, PERSON, index, 1, c, &r, a), 0) << index;
  }
  EXPECT_EQ(db_read(b, PERSON, &r, nullptr, z, 0), 1);
  EXPECT_EQ(db_error(b), 0);
  // A slot marked deleted underneath reads the same way.
  ASSERT_EQ(dat_markdeleted(b->datafile, z), 1);
  EXPECT_EQ(db_read(b, PERSON, &r, nullptr, z, 0), 1);
  EXPECT_EQ(db_error(b), DB_WDELETED);
}

// A body stored before the table had its last columns (the catalog names
// more columns than the body holds) reads with those columns null.
TEST_F(ReadRecord, ColumnsABodyDoesNotReachReadNull) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  const char body[] = "Anna\0";  // Name only, its stored size 6
  const int32_t a = dat_newrec(b->datafile, PERSON, 6, body, 0);
  ASSERT_NE(a, 0);
  person_row r = make_person("junk", 7, "junk", "junk");
  ASSERT_EQ(db_read(b, PERSON, &r, nullptr, a, 0), 1);
  EXPECT_EQ(r.Address, a);
  EXPECT_STREQ(r.Name, "Anna");
  EXPECT_EQ(db_isnull(DB_WORD, &r.Year), 1);
  EXPECT_EQ(db_isnull(DB_TEXT, r.Code), 1);
  EXPECT_EQ(db_isnull(DB_TEXT, r.Note), 1);
}

TEST_F(ReadRecord, VersionStartsAtOneAndRisesWithEveryRewrite) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  const int32_t a = insert(b, "Anna", 1960);
  person_row r{};
  int32_t version = 0;
  ASSERT_EQ(db_readver(b, PERSON, &r, nullptr, a, &version), 1);
  EXPECT_EQ(version, 1);
  for (int32_t expected = 2; expected <= 4; ++expected) {
    r.Year = static_cast<int16_t>(r.Year + 1);
    ASSERT_EQ(rec_rewrite(b, PERSON, &r, 0, 1), 1);
    ASSERT_EQ(db_readver(b, PERSON, &r, nullptr, a, &version), 1);
    EXPECT_EQ(version, expected);
  }
  EXPECT_EQ(r.Year, 1963);
  // Through a cursor, and with no version pointer.
  db_cursor *c = db_opencursor(b);
  ASSERT_EQ(db_setcursor(b, PERSON, PX_NAME, -1, c), 1);
  version = 0;
  ASSERT_EQ(db_readver(b, PERSON, &r, c, 0, &version), 1);
  EXPECT_EQ(version, 4);
  EXPECT_EQ(db_readver(b, PERSON, &r, c, 0, nullptr), 1);
}

// A SYS_BLOB record buffer: Address, Size, Ext, Name, Flags, then the data.
std::vector<uint8_t> blob_record(const char *name, const std::vector<uint8_t> &data) {
  std::vector<uint8_t> rec(78 + data.size() + 2, 0);
  const int32_t size = static_cast<int32_t>(data.size());
  std::memcpy(&rec[4], &size, 4);
  std::memcpy(&rec[8], "BIN", 4);
  std::strncpy(reinterpret_cast<char *>(&rec[12]), name, 63);
  std::memcpy(&rec[78], data.data(), data.size());
  return rec;
}

TEST_F(ReadBlob, ReadsIntoANewBufferAndReleasesThePreviousOnSuccessOnly) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  std::vector<uint8_t> data(3000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> rec = blob_record("picture", data);
  int16_t offending = 0;
  ASSERT_EQ(db_insert(b, SYS_BLOB, rec.data(), &offending), 1) << db_error(b);
  int32_t a = 0;
  std::memcpy(&a, rec.data(), 4);
  ASSERT_NE(a, 0);

  auto *got = static_cast<uint8_t *>(db_readblob(b, nullptr, nullptr, a, 0));
  ASSERT_NE(got, nullptr);
  int32_t addr = 0, size = 0;
  std::memcpy(&addr, got, 4);
  std::memcpy(&size, got + 4, 4);
  EXPECT_EQ(addr, a);
  ASSERT_EQ(size, 3000);
  EXPECT_STREQ(reinterpret_cast<char *>(got + 12), "picture");
  EXPECT_EQ(std::memcmp(got + 78, data.data(), data.size()), 0);

  // A failed read keeps the previous buffer: it is still the caller's.
  EXPECT_EQ(db_readblob(b, got, nullptr, a + 2, 0), nullptr);
  EXPECT_EQ(db_error(b), DB_EREAD);
  EXPECT_EQ(db_readblob(b, got, nullptr, 0, 0), nullptr);
  EXPECT_EQ(db_error(b), DB_ENOADDR);
  EXPECT_EQ(std::memcmp(got + 78, data.data(), data.size()), 0);

  // Through a cursor, handing the old buffer back: it is released (the leak
  // checker would report it otherwise).
  db_cursor *c = db_opencursor(b);
  ASSERT_EQ(db_setcursor(b, SYS_BLOB, 0, 1, c), 1);
  auto *again = static_cast<uint8_t *>(db_readblob(b, got, c, 0, 0));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::memcmp(again + 78, data.data(), data.size()), 0);

  // Without the read right on SYS_BLOB: refused, the buffer kept.
  cat_table(b, SYS_BLOB)->Flags &= static_cast<uint16_t>(~DB_RIGHT_READ);
  EXPECT_EQ(db_readblob(b, again, nullptr, a, 0), nullptr);
  EXPECT_EQ(db_error(b), DB_ENOTALLOWED);
  EXPECT_EQ(again[78 + 5], data[5]);
  db_free(again);
  db_free(nullptr);
}

}  // namespace
