// A scratch directory with one base, TEST, and the helpers the base, login,
// insert and sharing tests of the engine share. The base's user table ITEM
// is defined the way an application defines one (support/user_tables.h).
//
// ITEM (table 20, 64 bytes):
//   0 Address DBADR @0        index 0: Address
//   1 Name    TEXT  @4  34    index 1: Name (33), unique
//   2 Grp     WORD  @38       index 2: Grp, not unique
//   3 Note    TEXT  @40 20    required
//   4 Qty     LONG  @60       default (an empty Qty becomes 0)
#ifndef TARVELO_TESTS_ENGINE_BASE_FIXTURE_H
#define TARVELO_TESTS_ENGINE_BASE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "engine/engine.h"
#include "support/base_check.h"
#include "support/scratch_dir.h"
#include "support/user_tables.h"
#include "tarvelo.h"

namespace bases_test {

constexpr int16_t ITEM = 20;
enum : int16_t { I_ADDRESS = 0, I_NAME = 1, I_GRP = 2, I_NOTE = 3, I_QTY = 4 };
enum : int16_t { IX_ADDRESS = 0, IX_NAME = 1, IX_GRP = 2 };

struct __attribute__((packed)) item_row {
  int32_t Address;
  char Name[34];
  int16_t Grp;
  char Note[20];
  int32_t Qty;
};
static_assert(sizeof(item_row) == 64);

inline table_def item_table() {
  table_def t(ITEM, "ITEM");
  t.column("Name", DB_TEXT, 34);
  t.column("Grp", DB_WORD, 2);
  t.column("Note", DB_TEXT, 20, DB_RIGHTS_ALL | DB_COL_REQUIRED);
  t.column("Qty", DB_LONG, 4, DB_RIGHTS_ALL | DB_COL_DEFAULT);
  t.index(DB_TEXT, {{I_NAME, 33}}, DB_INX_UNIQUE);
  t.index(DB_WORD, {{I_GRP, 0}});
  return t;
}

inline item_row make_item(const char *name, int16_t grp = 1, const char *note = "n",
                          int32_t qty = 5) {
  item_row r{};
  std::strncpy(r.Name, name, sizeof r.Name - 1);
  r.Grp = grp;
  std::strncpy(r.Note, note, sizeof r.Note - 1);
  r.Qty = qty;
  return r;
}

// SYS_USER columns.
enum : int16_t { U_NAME = 1, U_PASSWORD = 2, U_COUNT = 3, U_LASTUSED = 4, U_ACCESS = 5,
                 U_FLAGS = 6 };
constexpr int32_t kUserSize = 1118;

struct user_spec {
  const char *name;
  const char *password;
  uint16_t flags = 0;
  std::vector<int16_t> access = {};
};

// Inserts the SYS_USER row of U into B (opened with user administration);
// the row's address.
inline int32_t add_user(db_base *b, const user_spec &u) {
  std::vector<uint8_t> row(kUserSize);
  EXPECT_EQ(db_initrec(b, SYS_USER, row.data()), 1);
  char name[34] = {};
  std::strncpy(name, u.name, sizeof name - 1);
  db_foldtext(b, name);
  EXPECT_EQ(db_putfield(b, SYS_USER, U_NAME, row.data(), name), 1);
  char stored[DB_PASSWORD_ROOM];
  EXPECT_EQ(db_userpassword(b, u.name, u.password, stored), 1);
  EXPECT_EQ(db_putfield(b, SYS_USER, U_PASSWORD, row.data(), stored), 1);
  int32_t count = 0;
  EXPECT_EQ(db_putfield(b, SYS_USER, U_COUNT, row.data(), &count), 1);
  std::vector<uint8_t> access(4 + 2 * u.access.size());
  const int32_t bytes = static_cast<int32_t>(2 * u.access.size());
  std::memcpy(access.data(), &bytes, 4);
  if (!u.access.empty()) std::memcpy(access.data() + 4, u.access.data(), 2 * u.access.size());
  EXPECT_EQ(db_putfield(b, SYS_USER, U_ACCESS, row.data(), access.data()), 1);
  EXPECT_EQ(db_putfield(b, SYS_USER, U_FLAGS, row.data(), &u.flags), 1);
  int16_t offending = 0;
  EXPECT_EQ(db_insert(b, SYS_USER, row.data(), &offending), 1) << db_error(b);
  int32_t address = 0;
  std::memcpy(&address, row.data(), 4);
  return address;
}

class base_test : public testing::Test {
 protected:
  void TearDown() override {
    for (db_base *b : open_)
      if (b != nullptr) (void)db_close(b);
    db_busyhandler(nullptr);
  }

  std::string path() const { return dir_.path() + "/"; }
  std::string file(const char *ext) const { return dir_.file(std::string("TEST.") + ext); }

  // A new base TEST (FLAGS of db_create), kept open; closed by TearDown
  // unless closed first with close().
  db_base *create(uint16_t flags = 0) {
    char name[] = "test";
    db_base *b = db_create(name, path().c_str(), flags, 16, 16);
    EXPECT_NE(b, nullptr) << "db_create: " << db_error(nullptr);
    return keep(b);
  }
  // TEST created with ITEM defined in it, then closed.
  void create_with_item(uint16_t flags = 0) {
    db_base *b = create(flags);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(item_table().define(b), 1) << db_error(b);
    close(b);
  }
  // TEST with ITEM and the users of USERS, written by an administering
  // creator, then closed. The users' row addresses.
  std::vector<int32_t> create_with_users(const std::vector<user_spec> &users) {
    std::vector<int32_t> addresses;
    db_base *b = create(DB_CREATE_USERADMIN);
    if (b == nullptr) return addresses;
    EXPECT_EQ(item_table().define(b), 1);
    for (const user_spec &u : users) addresses.push_back(add_user(b, u));
    close(b);
    return addresses;
  }
  // A new opening of TEST.
  db_base *open(uint16_t flags = 0, const char *user = nullptr, const char *password = nullptr) {
    db_base *b = try_open(flags, user, password);
    EXPECT_NE(b, nullptr) << "db_open: " << db_error(nullptr);
    return b;
  }
  // As open, but a failure is the test's own business.
  db_base *try_open(uint16_t flags = 0, const char *user = nullptr,
                    const char *password = nullptr) {
    char name[] = "test";
    char who[34] = {};
    if (user != nullptr) std::strncpy(who, user, sizeof who - 1);
    return keep(db_open(name, path().c_str(), flags, 32, 8, user ? who : nullptr, password));
  }
  void close(db_base *b) {
    forget(b);
    EXPECT_EQ(db_close(b), 1) << db_error(nullptr);
  }
  // The base is no longer closed by TearDown (it was closed elsewhere).
  void forget(db_base *b) {
    for (db_base *&o : open_)
      if (o == b) o = nullptr;
  }

  // Inserts R into ITEM; its Address, or 0 (with the code in the base).
  static int32_t insert(db_base *b, item_row &r, int16_t *offending = nullptr) {
    int16_t dummy = 0;
    return db_insert(b, ITEM, &r, offending ? offending : &dummy) == 1 ? r.Address : 0;
  }
  static int32_t insert(db_base *b, const char *name, int16_t grp = 1) {
    item_row r = make_item(name, grp);
    return insert(b, r);
  }

  static int32_t recs(db_base *b, int16_t table) {
    tableinfo info{};
    return db_tableinfo(b, table, &info) == table ? info.recs : -1;
  }

  scratch_dir dir_;

 private:
  db_base *keep(db_base *b) {
    if (b != nullptr) open_.push_back(b);
    return b;
  }
  std::vector<db_base *> open_;
};

}  // namespace bases_test

#endif
