// Tests of db_insert, db_addkeys and db_deltree. Groups:
//   - refusals (47, 46, 55) with the offending number, nothing written
//   - defaults filled in, duplicates in an index that is not unique
//   - changed index descriptors: written at flush and close on an
//     exclusive index file, before db_insert returns on a shared one
//   - a table's stored count: a raised one waits with the table's dirty
//     descriptors in an exclusive opening only, a lowered one is written at
//     once; db_flush stores every row; the calls that read or change a
//     SYS_TABLE row find it up to date
//   - an index emptied with db_deltree and refilled with db_addkeys
//   - keys folded through the collation table of the data-file header
#include <fstream>
#include <functional>

#include "engine/base_fixture.h"

namespace bases_test {
namespace {

class insert_calls : public base_test {
 protected:
  void SetUp() override { create_with_item(); }

  // NumKeys of index INDEX of ITEM as its SYS_INDEX row in the data file
  // holds it now.
  static int32_t stored_numkeys(db_base *b, int16_t index) {
    cat_indexdesc row{};
    EXPECT_EQ(rec_read(b, SYS_INDEX, &row, nullptr, cat_index(b, ITEM, index)->Address, 0,
                       nullptr),
              1);
    return row.NumKeys;
  }

  // Recs of TABLE as its SYS_TABLE row in the data file holds it now (the
  // read core, below the calls that bring the row up to date first).
  static int32_t stored_recs(db_base *b, int16_t table) {
    cat_tabledesc row{};
    EXPECT_EQ(rec_read(b, SYS_TABLE, &row, nullptr, cat_table(b, table)->Address, 0, nullptr),
              1);
    return row.Recs;
  }
};

TEST_F(insert_calls, RefusalsNameTheOffenderAndWriteNothing) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  ASSERT_NE(insert(b, "taken"), 0);
  const int32_t next_rec = b->datafile->header.next_rec;

  struct refusal {
    const char *name;
    item_row row;
    int16_t code;
    int16_t offending;
  };
  item_row no_note = make_item("fresh", 1, "");
  const refusal cases[] = {
      {"unique Name", make_item("TAKEN"), DB_EUNIQUE, IX_NAME},  // keys are in key form
      {"required Note", no_note, DB_EREQUIRED, I_NOTE},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.name);
    item_row r = c.row;
    int16_t offending = -1;
    EXPECT_EQ(db_insert(b, ITEM, &r, &offending), 0);
    EXPECT_EQ(db_error(b), c.code);
    EXPECT_EQ(offending, c.offending);
    EXPECT_EQ(r.Address, 0);
  }
  // Rights, and tables that are not there.
  item_row r = make_item("other");
  int16_t offending = -1;
  cat_table(b, ITEM)->Flags &= static_cast<uint16_t>(~DB_RIGHT_INSERT);
  EXPECT_EQ(db_insert(b, ITEM, &r, &offending), 0);
  EXPECT_EQ(db_error(b), DB_ENOTALLOWED);
  EXPECT_EQ(offending, 0);
  cat_table(b, ITEM)->Flags |= DB_RIGHT_INSERT;
  EXPECT_EQ(db_insert(b, 21, &r, &offending), 0);
  EXPECT_EQ(db_error(b), DB_ENOTALLOWED);
  EXPECT_EQ(db_insert(b, -1, &r, nullptr), 0);
  EXPECT_EQ(db_error(b), DB_ENOTALLOWED);
  // SYS_USER needs user administration.
  std::vector<uint8_t> user(kUserSize);
  ASSERT_EQ(db_initrec(b, SYS_USER, user.data()), 1);
  EXPECT_EQ(db_insert(b, SYS_USER, user.data(), &offending), 0);
  EXPECT_EQ(db_error(b), DB_ENOTALLOWED);

  EXPECT_EQ(b->datafile->header.next_rec, next_rec);
  EXPECT_EQ(recs(b, ITEM), 1);
  EXPECT_EQ(recs(b, SYS_USER), 0);
  EXPECT_EQ(base_check(b), "");
}

TEST_F(insert_calls, ReadOnlyBaseRefusesEveryInsert) {
  db_base *b = open(DB_OPEN_READONLY | DB_OPEN_INDEXREADONLY | DB_OPEN_USERADMIN);
  ASSERT_NE(b, nullptr);
  const std::vector<uint8_t> before = file_bytes(file("DAT"));
  item_row r = make_item("x");
  int16_t offending = -1;
  EXPECT_EQ(db_insert(b, ITEM, &r, &offending), 0);
  EXPECT_EQ(db_error(b), DB_ENOTALLOWED);
  EXPECT_EQ(offending, 0);
  std::vector<uint8_t> user(kUserSize);
  ASSERT_EQ(db_initrec(b, SYS_USER, user.data()), 1);
  EXPECT_EQ(db_insert(b, SYS_USER, user.data(), &offending), 0);
  EXPECT_EQ(db_error(b), DB_ENOTALLOWED);
  EXPECT_EQ(db_flush(b), 1);
  close(b);
  EXPECT_EQ(file_bytes(file("DAT")), before);
}

TEST_F(insert_calls, DefaultsAreFilledInAndDuplicatesKeptWhereAllowed) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  item_row r = make_item("first", 7);
  db_setnull(DB_LONG, &r.Qty);
  ASSERT_NE(insert(b, r), 0);
  EXPECT_EQ(r.Qty, 0);  // the caller's buffer shows the initial value
  item_row back{};
  ASSERT_EQ(rec_read(b, ITEM, &back, nullptr, r.Address, 0, nullptr), 1);
  EXPECT_EQ(back.Qty, 0);
  ASSERT_NE(insert(b, "second", 7), 0);  // Grp 7 twice: index 2 is not unique
  EXPECT_EQ(cat_index(b, ITEM, IX_GRP)->NumKeys, 2);
  EXPECT_EQ(recs(b, ITEM), 2);
  EXPECT_EQ(base_check(b), "");
}

TEST_F(insert_calls, ChangedDescriptorsWaitForFlushOnAnExclusiveIndexFile) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  ASSERT_NE(insert(b, "a"), 0);
  ASSERT_NE(insert(b, "b"), 0);
  EXPECT_NE(cat_index(b, ITEM, IX_NAME)->Flags & DB_INX_DIRTY, 0);
  EXPECT_EQ(stored_numkeys(b, IX_NAME), 0);
  ASSERT_EQ(db_flush(b), 1);
  EXPECT_EQ(cat_index(b, ITEM, IX_NAME)->Flags & DB_INX_DIRTY, 0);
  EXPECT_EQ(stored_numkeys(b, IX_NAME), 2);

  // Left to the close.
  ASSERT_NE(insert(b, "c"), 0);
  EXPECT_EQ(stored_numkeys(b, IX_NAME), 2);
  close(b);
  b = open();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(cat_index(b, ITEM, IX_NAME)->NumKeys, 3);
  EXPECT_EQ(stored_numkeys(b, IX_NAME), 3);
  EXPECT_EQ(base_check(b), "");
}

TEST_F(insert_calls, ChangedDescriptorsAreWrittenAtOnceOnASharedIndexFile) {
  db_base *b = open(DB_OPEN_SHARED | DB_OPEN_INDEXSHARED);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(insert(b, "a"), 0);
  EXPECT_EQ(cat_index(b, ITEM, IX_NAME)->Flags & DB_INX_DIRTY, 0);
  EXPECT_EQ(stored_numkeys(b, IX_NAME), 1);
}

TEST_F(insert_calls, ARaisedCountWaitsOnlyInAnExclusiveOpening) {
  struct opening {
    const char *name;
    uint16_t flags;
    bool waits;
  };
  const opening cases[] = {
      {"exclusive", 0, true},
      {"data file shared, index file not", DB_OPEN_SHARED, false},
      {"index file shared, data file not", DB_OPEN_INDEXSHARED, false},
      {"both shared", DB_OPEN_SHARED | DB_OPEN_INDEXSHARED, false},
  };
  for (const opening &c : cases) {
    SCOPED_TRACE(c.name);
    db_base *b = open(c.flags);
    ASSERT_NE(b, nullptr);
    const int32_t before = recs(b, ITEM);
    ASSERT_NE(insert(b, (std::string("a ") + c.name).c_str()), 0);
    ASSERT_NE(insert(b, (std::string("b ") + c.name).c_str()), 0);
    EXPECT_EQ(stored_recs(b, ITEM), c.waits ? before : before + 2);
    EXPECT_EQ(base_check_stored(b), "");
    close(b);
    b = open();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(stored_recs(b, ITEM), before + 2);
    close(b);
  }
}

TEST_F(insert_calls, TheUserCountALoginReadsNeverWaits) {
  db_base *b = open(DB_OPEN_USERADMIN);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(add_user(b, {"anna", "secret"}), 0);
  EXPECT_NE(cat_index(b, SYS_USER, 1)->Flags & DB_INX_DIRTY, 0);
  EXPECT_EQ(stored_recs(b, SYS_USER), 1);
}

TEST_F(insert_calls, FlushStoresEveryCountThatWaited) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  for (const char *name : {"a", "b", "c"}) ASSERT_NE(insert(b, name), 0);
  const int32_t gone = insert(b, "d");
  ASSERT_NE(gone, 0);
  ASSERT_EQ(db_delete(b, ITEM, gone, nullptr), 1) << db_error(b);
  ASSERT_NE(insert(b, "e"), 0);
  // The delete stored ITEM's count as it stood (4 - 1); the insert after it
  // and the SYS_DELETED row it added wait.
  EXPECT_EQ(stored_recs(b, ITEM), 3);
  EXPECT_EQ(recs(b, ITEM), 4);
  EXPECT_EQ(stored_recs(b, SYS_DELETED), 0);
  EXPECT_EQ(recs(b, SYS_DELETED), 1);
  EXPECT_EQ(base_check_stored(b), "");

  ASSERT_EQ(db_flush(b), 1) << db_error(b);
  for (int16_t t = 0; t < b->ntables; ++t) {
    EXPECT_EQ(stored_recs(b, t), cat_table(b, t)->Recs) << "table " << t;
    for (int16_t i = 0; i < cat_table(b, t)->Indexes; ++i)
      EXPECT_EQ(cat_index(b, t, i)->Flags & DB_INX_DIRTY, 0) << "table " << t << " index " << i;
  }
  EXPECT_EQ(base_check_stored(b), "");
}

TEST_F(insert_calls, SysTableRowsReadThroughTheCallsCountWhatWaited) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  const int32_t at = cat_table(b, ITEM)->Address;
  struct way {
    const char *name;
    std::function<int16_t(db_base *, cat_tabledesc *)> read;
  };
  const way ways[] = {
      {"db_read at the address", [=](db_base *d, cat_tabledesc *row) {
         return db_read(d, SYS_TABLE, row, nullptr, at, 0);
       }},
      {"db_readver", [=](db_base *d, cat_tabledesc *row) {
         int32_t version = 0;
         return db_readver(d, SYS_TABLE, row, nullptr, at, &version);
       }},
      {"db_read under a cursor", [](db_base *d, cat_tabledesc *row) {
         db_cursor *c = db_opencursor(d);
         uint8_t key[DB_KEYBUFSIZE] = {};
         std::memcpy(key, &ITEM, sizeof ITEM);
         int16_t ok = db_searchkey(d, SYS_TABLE, 1, 1, c, key, 0);
         if (ok == 1) ok = db_read(d, SYS_TABLE, row, c, 0, 0);
         (void)db_closecursor(d, c);
         return ok;
       }},
  };
  int n = 0;
  for (const way &w : ways) {
    SCOPED_TRACE(w.name);
    ASSERT_NE(insert(b, ("r" + std::to_string(++n)).c_str()), 0);
    cat_tabledesc row{};
    ASSERT_EQ(w.read(b, &row), 1) << db_error(b);
    EXPECT_EQ(row.Recs, n);
  }
  EXPECT_EQ(base_check_stored(b), "");
}

TEST_F(insert_calls, ASysTableRowChangedThroughTheCallsIsNotUndoneByACountThatWaited) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  const int32_t at = cat_table(b, ITEM)->Address;
  ASSERT_NE(insert(b, "a"), 0);
  cat_tabledesc row{};
  int32_t version = 0;
  ASSERT_EQ(db_readver(b, SYS_TABLE, &row, nullptr, at, &version), 1);
  ASSERT_NE(insert(b, "b"), 0);
  // The count changed since the row was read, and is stored first.
  row.Color = 7;
  EXPECT_EQ(db_updatever(b, SYS_TABLE, &row, version, nullptr, nullptr), 0);
  EXPECT_EQ(db_error(b), DB_ECHANGED);

  ASSERT_EQ(db_read(b, SYS_TABLE, &row, nullptr, at, 0), 1);
  EXPECT_EQ(row.Recs, 2);
  // An insert and a delete leave the count as read, but descriptors dirty.
  const int32_t gone = insert(b, "c");
  ASSERT_NE(gone, 0);
  ASSERT_EQ(db_delete(b, ITEM, gone, nullptr), 1) << db_error(b);
  row.Color = 7;
  ASSERT_EQ(db_update(b, SYS_TABLE, &row, nullptr), 1) << db_error(b);
  close(b);
  b = open();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(cat_table(b, ITEM)->Color, 7);
  EXPECT_EQ(cat_table(b, ITEM)->Recs, 2);
  EXPECT_EQ(base_check_stored(b), "");
}

TEST_F(insert_calls, ADeletedSysTableRowLeavesNoCountToWriteOverIt) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  ASSERT_NE(insert(b, "a"), 0);
  ASSERT_EQ(db_delete(b, SYS_TABLE, cat_table(b, ITEM)->Address, nullptr), 1) << db_error(b);
  close(b);  // nothing of ITEM waits to be stored over the deleted row
}

TEST_F(insert_calls, DeltreeEmptiesAnIndexAndAddkeysRefillsIt) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  std::vector<item_row> rows;
  for (int k = 0; k < 60; ++k) {
    rows.push_back(make_item(("name" + std::to_string(k)).c_str(), static_cast<int16_t>(k % 5)));
    ASSERT_NE(insert(b, rows.back()), 0);
  }
  const int32_t used = b->indexfile->header.used_pages;
  ASSERT_EQ(db_deltree(b, ITEM, IX_NAME), 1);
  EXPECT_EQ(cat_index(b, ITEM, IX_NAME)->Root, 0);
  EXPECT_EQ(cat_index(b, ITEM, IX_NAME)->NumKeys, 0);
  EXPECT_LT(b->indexfile->header.used_pages, used);
  EXPECT_NE(base_check(b), "");  // the records are there, their keys are not

  cat_index(b, ITEM, IX_NAME)->Flags |= DB_INX_BUILD;
  const int32_t grp_keys = cat_index(b, ITEM, IX_GRP)->NumKeys;
  for (const item_row &r : rows) ASSERT_EQ(db_addkeys(b, ITEM, &r), 1) << db_error(b);
  cat_index(b, ITEM, IX_NAME)->Flags &= static_cast<uint16_t>(~DB_INX_BUILD);
  EXPECT_EQ(cat_index(b, ITEM, IX_NAME)->NumKeys, 60);
  EXPECT_EQ(cat_index(b, ITEM, IX_GRP)->NumKeys, grp_keys);  // only built indexes grow
  EXPECT_EQ(base_check(b), "");
  close(b);
  b = open();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(base_check(b), "");

  EXPECT_EQ(db_deltree(b, ITEM, 3), 0);
  EXPECT_EQ(db_error(b), DB_EINDEX);
  EXPECT_EQ(db_deltree(b, 21, 0), 0);
  EXPECT_EQ(db_error(b), DB_ETABLE);
  EXPECT_EQ(db_addkeys(b, 21, &rows[0]), 0);
  EXPECT_EQ(db_error(b), DB_ETABLE);
}


TEST_F(insert_calls, KeysFoldThroughTheCollationTableOfTheDataFile) {
  // An application filled the table: b folds to a (then to A).
  {
    std::fstream f(file("DAT"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(768 + 'b');
    f.put('a');
  }
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  baseinfo info{};
  ASSERT_EQ(db_baseinfo(b, &info), 1);
  EXPECT_EQ(info.datainfo.collation['b'], 'a');
  ASSERT_NE(insert(b, "AX"), 0);
  EXPECT_EQ(insert(b, "bx"), 0);
  EXPECT_EQ(db_error(b), DB_EUNIQUE);
  char text[] = "abc";
  db_foldtext(b, text);
  EXPECT_STREQ(text, "AAC");
}
}  // namespace
}  // namespace bases_test
