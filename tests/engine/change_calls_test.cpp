// Tests of db_delete, db_undelete, db_update and db_updatever through the
// public calls.
//
// Groups:
//  - ChangeFrame: the refusals before any work (read-only base, SYS_USER
//    and its catalog row without user administration); the offending cell.
//  - ChangeRoundTrip: delete and undelete give back address, contents,
//    keys and counts, also after the base is closed and opened again.
//  - ChangeVersion: db_updatever with the version read succeeds once, then
//    59; 48 on a record this program holds.
//  - ChangeLocks: the lock release after db_delete and db_update in a
//    shared base (50 for a record not held, and only when the change
//    succeeded).
//  - ChangeRights: a user's Access list keeps columns on update.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/base_fixture.h"

namespace {

using namespace bases_test;

constexpr uint16_t kShared = DB_OPEN_SHARED | DB_OPEN_INDEXSHARED;

class change_test : public base_test {
 protected:
  void SetUp() override {
    create_with_item();
    db_base *b = open();
    ASSERT_NE(b, nullptr);
    anna_ = insert(b, "Anna", 1);
    bert_ = insert(b, "Bert", 2);
    ASSERT_NE(anna_, 0);
    close(b);
  }
  static item_row read(db_base *b, int32_t addr) {
    item_row r{};
    EXPECT_EQ(db_read(b, ITEM, &r, nullptr, addr, 0), 1) << db_error(b);
    return r;
  }
  int32_t anna_ = 0, bert_ = 0;
};

using ChangeFrame = change_test;
using ChangeRoundTrip = change_test;
using ChangeVersion = change_test;
using ChangeLocks = change_test;

TEST_F(ChangeFrame, RefusalsBeforeAnyWork) {
  struct refusal {
    const char *name;
    uint16_t flags;
    std::function<int16_t(db_base *, int16_t *)> call;
  };
  // The SYS_TABLE row that describes SYS_USER, read by the test.
  auto user_table_row = [](db_base *b) {
    cat_tabledesc row{};
    db_cursor *c = db_opencursor(b);
    uint8_t key[DB_KEYBUFSIZE] = {};
    const int16_t number = SYS_USER;
    std::memcpy(key, &number, sizeof number);
    EXPECT_EQ(db_searchkey(b, SYS_TABLE, 1, 1, c, key, 0), 1);
    EXPECT_EQ(db_read(b, SYS_TABLE, &row, c, 0, 0), 1);
    db_closecursor(b, c);
    return row;
  };
  const int32_t anna = anna_;
  const refusal cases[] = {
      {"delete, read-only base", DB_OPEN_READONLY | DB_OPEN_INDEXREADONLY,
       [=](db_base *b, int16_t *o) { return db_delete(b, ITEM, anna, o); }},
      {"undelete, read-only base", DB_OPEN_READONLY | DB_OPEN_INDEXREADONLY,
       [=](db_base *b, int16_t *o) { return db_undelete(b, anna, o); }},
      {"update, read-only base", DB_OPEN_READONLY | DB_OPEN_INDEXREADONLY,
       [=](db_base *b, int16_t *o) {
         item_row r = read(b, anna);
         return db_update(b, ITEM, &r, o);
       }},
      {"updatever, read-only base", DB_OPEN_READONLY | DB_OPEN_INDEXREADONLY,
       [=](db_base *b, int16_t *o) {
         item_row r = read(b, anna);
         return db_updatever(b, ITEM, &r, 0, nullptr, o);
       }},
      {"delete from SYS_USER", 0,
       [](db_base *b, int16_t *o) { return db_delete(b, SYS_USER, 1024, o); }},
      {"update of SYS_USER", 0,
       [](db_base *b, int16_t *o) {
         std::vector<uint8_t> row(kUserSize);
         return db_update(b, SYS_USER, row.data(), o);
       }},
      {"update of the SYS_TABLE row of SYS_USER", 0,
       [=](db_base *b, int16_t *o) {
         cat_tabledesc row = user_table_row(b);
         return db_update(b, SYS_TABLE, &row, o);
       }},
      {"updatever of the SYS_TABLE row of SYS_USER", 0,
       [=](db_base *b, int16_t *o) {
         cat_tabledesc row = user_table_row(b);
         return db_updatever(b, SYS_TABLE, &row, 0, nullptr, o);
       }},
      {"delete from a table out of range", 0,
       [=](db_base *b, int16_t *o) { return db_delete(b, 99, anna, o); }},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.name);
    db_base *b = open(c.flags);
    ASSERT_NE(b, nullptr);
    int16_t offending = 7;
    EXPECT_EQ(c.call(b, &offending), 0);
    EXPECT_EQ(db_error(b), DB_ENOTALLOWED);
    EXPECT_EQ(offending, 0);
    EXPECT_EQ(recs(b, ITEM), 2);
    close(b);
  }
  // With user administration the SYS_TABLE row of SYS_USER may change.
  db_base *b = open(DB_OPEN_USERADMIN);
  ASSERT_NE(b, nullptr);
  cat_tabledesc row = user_table_row(b);
  EXPECT_EQ(db_update(b, SYS_TABLE, &row, nullptr), 1) << db_error(b);
  EXPECT_EQ(base_check(b), "");
}

TEST_F(ChangeRoundTrip, DeleteAndUndeleteSurviveAReopen) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  const item_row before = read(b, anna_);
  ASSERT_EQ(db_delete(b, ITEM, anna_, nullptr), 1) << db_error(b);
  EXPECT_EQ(recs(b, ITEM), 1);
  EXPECT_EQ(recs(b, SYS_DELETED), 1);
  item_row probe = make_item("Anna");
  db_cursor *c = db_opencursor(b);
  EXPECT_EQ(db_search(b, ITEM, IX_NAME, 1, c, &probe, 0), 0);  // its keys are gone
  close(b);

  b = open();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(base_check(b), "");
  int16_t offending = 7;
  ASSERT_EQ(db_undelete(b, anna_, &offending), 1) << db_error(b);
  EXPECT_EQ(offending, 0);
  EXPECT_EQ(recs(b, ITEM), 2);
  EXPECT_EQ(recs(b, SYS_DELETED), 0);
  close(b);

  b = open();
  ASSERT_NE(b, nullptr);
  const item_row after = read(b, anna_);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  c = db_opencursor(b);
  ASSERT_EQ(db_search(b, ITEM, IX_NAME, 1, c, &probe, 0), 1);
  EXPECT_EQ(db_cursoraddr(b, c, nullptr), anna_);
  EXPECT_EQ(base_check(b), "");
}

TEST_F(ChangeRoundTrip, UndeleteOfAKeyTakenMeanwhileFailsWith46) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(db_delete(b, ITEM, anna_, nullptr), 1);
  ASSERT_NE(insert(b, "Anna", 3), 0);  // the unique name is free again
  int16_t offending = 0;
  EXPECT_EQ(db_undelete(b, anna_, &offending), 0);
  EXPECT_EQ(db_error(b), DB_EUNIQUE);
  EXPECT_EQ(offending, IX_NAME);
  item_row r{};
  EXPECT_EQ(db_read(b, ITEM, &r, nullptr, anna_, 0), 1);
  EXPECT_EQ(db_error(b), DB_WDELETED);  // still deleted
  EXPECT_EQ(recs(b, SYS_DELETED), 1);
  EXPECT_EQ(base_check(b), "");
}

TEST_F(ChangeVersion, TheVersionReadRewritesOnceThen59) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  item_row r{};
  int32_t version = 0;
  ASSERT_EQ(db_readver(b, ITEM, &r, nullptr, anna_, &version), 1);
  r.Grp = 7;
  int32_t newversion = 0;
  int16_t offending = 0;
  ASSERT_EQ(db_updatever(b, ITEM, &r, version, &newversion, &offending), 1) << db_error(b);
  EXPECT_EQ(newversion, version + 1);
  int32_t reread = 0;
  ASSERT_EQ(db_readver(b, ITEM, &r, nullptr, anna_, &reread), 1);
  EXPECT_EQ(reread, newversion);
  r.Grp = 8;
  EXPECT_EQ(db_updatever(b, ITEM, &r, version, &newversion, &offending), 0);
  EXPECT_EQ(db_error(b), DB_ECHANGED);
  EXPECT_EQ(newversion, version + 1);  // untouched
  EXPECT_EQ(read(b, anna_).Grp, 7);
  EXPECT_EQ(base_check(b), "");
}

TEST_F(ChangeVersion, ARecordThisProgramHoldsIsRefusedWith48) {
  db_base *b = open(kShared);
  ASSERT_NE(b, nullptr);
  item_row r{};
  int32_t version = 0;
  ASSERT_EQ(db_readver(b, ITEM, &r, nullptr, anna_, &version), 1);
  ASSERT_EQ(db_lockrec(b, anna_), 1);
  r.Grp = 9;
  EXPECT_EQ(db_updatever(b, ITEM, &r, version, nullptr, nullptr), 0);
  EXPECT_EQ(db_error(b), DB_EVERLOCKED);
  // db_updatever releases no lock: the lock is still this program's.
  EXPECT_EQ(db_unlockrec(b, anna_), 1);
  EXPECT_EQ(db_updatever(b, ITEM, &r, version, nullptr, nullptr), 1) << db_error(b);
  EXPECT_EQ(read(b, anna_).Grp, 9);
}

TEST_F(ChangeLocks, DeleteAndUpdateReleaseTheLock) {
  struct lock_case {
    const char *name;
    uint16_t flags;
    bool locked_first;
    bool refused;       // the change fails with its own code
    int16_t code;       // left after the call
  };
  const lock_case cases[] = {
      {"shared, locked", kShared, true, false, 0},
      {"shared, not locked", kShared, false, false, DB_EUNLOCKREC},
      {"shared, not locked, refused", kShared, false, true, DB_EUNIQUE},
      {"shared, locked, refused", kShared, true, true, DB_EUNIQUE},
      {"exclusive, not locked", 0, false, false, 0},
  };
  for (const bool deleting : {false, true}) {
    for (const lock_case &c : cases) {
      SCOPED_TRACE(std::string(deleting ? "delete: " : "update: ") + c.name);
      if (deleting && c.refused) continue;  // a delete of ITEM is never refused here
      db_base *b = open(c.flags);
      ASSERT_NE(b, nullptr);
      const int32_t target = insert(b, "Cleo", 3);
      if (c.locked_first) {
        ASSERT_EQ(db_lockrec(b, target), 1);
      }
      int16_t result;
      if (deleting) {
        result = db_delete(b, ITEM, target, nullptr);
      } else {
        item_row r = read(b, target);
        std::strcpy(r.Name, c.refused ? "Anna" : "Clea");
        result = db_update(b, ITEM, &r, nullptr);
      }
      EXPECT_EQ(result, c.refused ? 0 : 1);
      EXPECT_EQ(db_error(b), c.code);
      // Whatever happened, no lock is left.
      EXPECT_EQ(db_lockrec(b, target), 1);
      EXPECT_EQ(db_unlockrec(b, target), 1);
      if (!deleting) {
        EXPECT_EQ(db_delete(b, ITEM, target, nullptr), 1);
      }
      EXPECT_EQ(base_check(b), "");
      close(b);
    }
  }
}

TEST_F(base_test, ColumnsWithoutTheUpdateRightKeepTheirValues) {
  // Karl may change ITEM but not its Grp, and may not see its Note; Root
  // has every right.
  create_with_users({{"karl", "pw", 0,
                      {ITEM, DB_RIGHTS_ALL, I_GRP, DB_RIGHT_READ | DB_RIGHT_INSERT, I_NOTE,
                       DB_RIGHT_INSERT, -1}},
                     {"root", "pw"}});
  db_base *b = open(0, "karl", "pw");
  ASSERT_NE(b, nullptr);
  const int32_t addr = insert(b, "Anna", 1);
  ASSERT_NE(addr, 0) << db_error(b);
  item_row r{};
  ASSERT_EQ(db_read(b, ITEM, &r, nullptr, addr, 0), 1);
  EXPECT_STREQ(r.Note, "");  // Note is not readable
  std::strcpy(r.Name, "Anja");
  r.Grp = 5;
  std::strcpy(r.Note, "overwritten");
  ASSERT_EQ(db_update(b, ITEM, &r, nullptr), 1) << db_error(b);
  EXPECT_EQ(r.Grp, 1);       // the stored value, shown
  EXPECT_STREQ(r.Note, "");  // kept, and still not shown
  close(b);

  b = open(0, "root", "pw");
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(db_read(b, ITEM, &r, nullptr, addr, 0), 1);
  EXPECT_STREQ(r.Name, "Anja");
  EXPECT_EQ(r.Grp, 1);
  EXPECT_STREQ(r.Note, "n");
  EXPECT_EQ(base_check(b), "");
}

}  // namespace
