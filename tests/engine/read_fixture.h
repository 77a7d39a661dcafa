// A base in a scratch directory with one user table, PERSON, defined the
// way an application defines one (support/user_tables.h): rows inserted
// into SYS_TABLE, SYS_COLUMN and SYS_INDEX, then the base closed and opened
// again. Shared by the
// cursor, read and lock tests of the engine.
//
// PERSON (table 20, 60 bytes):
//   0 Address DBADR @0    index 0: Address
//   1 Name    TEXT  @4 34 index 1: Name (33 characters), not unique
//   2 Year    WORD  @38   index 2: Year
//   3 Code    TEXT  @40 10 index 3: Code (9 characters)
//   4 Note    TEXT  @50 10 index 4: Name 33 + Note 33 + Code 33, a text key
//                         of 99 characters that can never be built
#ifndef TARVELO_TESTS_ENGINE_READ_FIXTURE_H
#define TARVELO_TESTS_ENGINE_READ_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "support/scratch_dir.h"
#include "support/user_tables.h"
#include "tarvelo.h"

constexpr int16_t PERSON = 20;
enum : int16_t { P_ADDRESS = 0, P_NAME = 1, P_YEAR = 2, P_CODE = 3, P_NOTE = 4 };
enum : int16_t { PX_ADDRESS = 0, PX_NAME = 1, PX_YEAR = 2, PX_CODE = 3, PX_LONG = 4 };

struct __attribute__((packed)) person_row {
  int32_t Address;
  char Name[34];
  int16_t Year;
  char Code[10];
  char Note[10];
};
static_assert(sizeof(person_row) == 60);

inline person_row make_person(const char *name, int16_t year = 1900, const char *code = "",
                              const char *note = "") {
  person_row r{};
  std::strncpy(r.Name, name, sizeof r.Name - 1);
  r.Year = year;
  std::strncpy(r.Code, code, sizeof r.Code - 1);
  std::strncpy(r.Note, note, sizeof r.Note - 1);
  return r;
}

class person_base : public testing::Test {
 protected:
  // The base TEST with PERSON, created and closed; open it with open().
  void SetUp() override {
    char name[] = "test";
    std::string path = dir_.path() + "/";
    db_base *b = db_create(name, path.data(), 0, 64, 64);
    ASSERT_NE(b, nullptr) << "db_create: " << db_error(nullptr);
    define_person(b);
    ASSERT_EQ(db_close(b), 1);
  }
  void TearDown() override {
    for (db_base *b : open_)
      if (b != nullptr) (void)db_close(b);
  }

  // A new opening of the base; closed by TearDown unless closed first with
  // close().
  db_base *open(uint16_t flags = 0, int16_t cursors = 8) {
    char name[] = "test";
    std::string path = dir_.path() + "/";
    db_base *b = db_open(name, path.data(), flags, 32, cursors, nullptr, nullptr);
    EXPECT_NE(b, nullptr) << "db_open: " << db_error(nullptr);
    if (b != nullptr) open_.push_back(b);
    return b;
  }
  void close(db_base *b) {
    for (db_base *&o : open_)
      if (o == b) o = nullptr;
    EXPECT_EQ(db_close(b), 1);
  }

  // Inserts R into PERSON; its Address is set. The address, 0 on failure.
  static int32_t insert(db_base *b, person_row &r) {
    int16_t offending = 0;
    if (db_insert(b, PERSON, &r, &offending) != 1) {
      ADD_FAILURE() << "db_insert: " << db_error(b);
      return 0;
    }
    return r.Address;
  }
  static int32_t insert(db_base *b, const char *name, int16_t year = 1900, const char *code = "",
                        const char *note = "") {
    person_row r = make_person(name, year, code, note);
    return insert(b, r);
  }

  std::string file(const char *ext) const { return dir_.file(std::string("TEST.") + ext); }

 private:
  static void define_person(db_base *b) {
    table_def t(PERSON, "PERSON");
    t.column("Name", DB_TEXT, 34);
    t.column("Year", DB_WORD, 2);
    t.column("Code", DB_TEXT, 10);
    t.column("Note", DB_TEXT, 10);
    t.index(DB_TEXT, {{P_NAME, 33}});
    t.index(DB_WORD, {{P_YEAR, 0}});
    t.index(DB_TEXT, {{P_CODE, 9}});
    t.index(DB_TEXT, {{P_NAME, 33}, {P_NOTE, 33}, {P_CODE, 33}});
    ASSERT_EQ(t.size(), static_cast<int32_t>(sizeof(person_row)));
    ASSERT_EQ(t.define(b), 1) << db_error(b);
  }

  scratch_dir dir_;
  std::vector<db_base *> open_;
};

#endif
