// Tests of the delete and undelete cores of the record layer.
//
// Groups:
//  - delete_round_trip: deleting and undeleting a user record gives back
//    its address, contents and keys; Recs and SYS_DELETED follow.
//  - deletion_recording: which tables record their deletions in SYS_DELETED,
//    and a deletion made final by deleting its SYS_DELETED row.
//  - undelete_refusal: a record that cannot come back stays deleted.
//  - undelete_keys: keys are removed and added back as the record is stored,
//    whatever the user may read or insert.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "records/change_fixture.h"

namespace {

int16_t del(db_base *base, int16_t table, int32_t addr, int16_t *offending = nullptr) {
  int16_t local = 0;
  err_clear();
  return rec_deletecore(base, table, addr, offending ? offending : &local);
}

int16_t undel(db_base *base, int32_t addr, int16_t *offending = nullptr) {
  int16_t local = 0;
  err_clear();
  return rec_undeletecore(base, addr, offending ? offending : &local);
}

TEST(delete_round_trip, undelete_gives_back_address_contents_keys_and_counts) {
  node_table a("A");
  file_base base({&a});
  put(base, TA, node(1, 7, "first"));
  int32_t addr = put(base, TA, node(2, 7, "second"));
  put(base, TA, node(3, 8, "third"));
  const node_row before = get(base, TA, addr);
  ASSERT_EQ(base->tables[TA].Recs, 3);

  ASSERT_EQ(del(base, TA, addr), 1) << err_get();
  EXPECT_TRUE(is_deleted(base, addr));
  EXPECT_EQ(base->tables[TA].Recs, 2);
  EXPECT_EQ(base->tables[SYS_DELETED].Recs, 1);
  EXPECT_EQ(deleted_rows(base), (std::vector<std::pair<int32_t, int16_t>>{{addr, TA}}));
  EXPECT_EQ(children_of(base, TA, 7).size(), 1u);
  EXPECT_EQ(check_base(base), "");

  ASSERT_EQ(undel(base, addr), 1) << err_get();
  EXPECT_FALSE(is_deleted(base, addr));
  const node_row after = get(base, TA, addr);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(base->tables[TA].Recs, 3);
  EXPECT_EQ(base->tables[SYS_DELETED].Recs, 0);
  EXPECT_TRUE(deleted_rows(base).empty());
  EXPECT_EQ(children_of(base, TA, 7).size(), 2u);
  EXPECT_EQ(check_base(base), "");

  // The counts reached the stored SYS_TABLE rows too.
  base.reopen(0);
  EXPECT_EQ(stored_row(base, SYS_TABLE, base->tables[TA]).Recs, 3);
  EXPECT_EQ(stored_row(base, SYS_TABLE, base->tables[SYS_DELETED]).Recs, 0);
}

TEST(delete_round_trip, a_deleted_record_cannot_be_deleted_again) {
  node_table a("A");
  file_base base({&a});
  int32_t addr = put(base, TA, node(1));
  ASSERT_EQ(del(base, TA, addr), 1);
  EXPECT_EQ(del(base, TA, addr), 0);
  EXPECT_EQ(err_get(), DB_EKEYNOTFOUND);
  EXPECT_EQ(base->tables[TA].Recs, 0);
  EXPECT_EQ(deleted_rows(base).size(), 1u);
  EXPECT_EQ(check_base(base), "");
}

// A zeroed row of a system table (its key columns null).
std::vector<uint8_t> system_row(db_base *base, int16_t table) {
  std::vector<uint8_t> row = record_of(base, table);
  EXPECT_EQ(db_initrec(base, table, row.data()), 1);
  return row;
}

TEST(deletion_recording, system_tables_record_only_the_application_texts) {
  struct row_case {
    int16_t table;
    bool recorded;
  };
  const row_case cases[] = {
      {SYS_COLUMN, false}, {SYS_FORMAT, false}, {SYS_LOOKUP, false}, {SYS_TATTR, false},
      {SYS_QUERY, true},
      {SYS_CALC, true},    {SYS_REPORT, true},  {SYS_BATCH, true},
  };
  for (const row_case &c : cases) {
    SCOPED_TRACE("table " + std::to_string(c.table));
    file_base base;
    std::vector<uint8_t> row = system_row(base, c.table);
    int16_t offending = 0;
    ASSERT_EQ(rec_insertcore(base, c.table, row.data(), &offending), 1) << err_get();
    int32_t addr = le32_geti(row.data());
    const int32_t released = base->datafile->header.released;

    ASSERT_EQ(del(base, c.table, addr), 1) << err_get();
    EXPECT_EQ(deleted_rows(base).size(), c.recorded ? 1u : 0u);
    EXPECT_EQ(base->datafile->header.released > released, !c.recorded);
    EXPECT_EQ(check_base(base), "");

    EXPECT_EQ(undel(base, addr), c.recorded ? 1 : 0);
    if (!c.recorded) {
      EXPECT_EQ(err_get(), DB_EKEYNOTFOUND);
      EXPECT_TRUE(is_deleted(base, addr));
    }
    EXPECT_EQ(check_base(base), "");
  }
}

TEST(deletion_recording, deleting_the_row_makes_the_deletion_final) {
  node_table a("A");
  file_base base({&a});
  int32_t addr = put(base, TA, node(1));
  ASSERT_EQ(del(base, TA, addr), 1);
  const int32_t row = live_records(base)[SYS_DELETED].at(0);
  const int32_t released = base->datafile->header.released;

  ASSERT_EQ(del(base, SYS_DELETED, row), 1) << err_get();
  // The record and the row itself are released; the row is not recorded.
  dat_slot rec_slot{}, row_slot{};
  ASSERT_EQ(dat_readslot(base->datafile, addr, &rec_slot), 1);
  ASSERT_EQ(dat_readslot(base->datafile, row, &row_slot), 1);
  EXPECT_EQ(base->datafile->header.released,
            released + dat_allocsize(base->datafile, rec_slot) +
                dat_allocsize(base->datafile, row_slot));
  EXPECT_TRUE(deleted_rows(base).empty());
  EXPECT_EQ(base->tables[SYS_DELETED].Recs, 0);

  EXPECT_EQ(undel(base, addr), 0);
  EXPECT_EQ(err_get(), DB_EKEYNOTFOUND);
  EXPECT_TRUE(is_deleted(base, addr));
  EXPECT_EQ(check_base(base), "");
}

TEST(undelete_refusal, a_record_that_cannot_come_back_stays_deleted) {
  struct refusal {
    const char *name;
    // Changes the base after the record (Id 1, Ref 5) was deleted; false
    // when the record is to be left live instead.
    std::function<void(db_base *)> meanwhile;
    int16_t code;
    int16_t offending;
  };
  const refusal cases[] = {
      {"its unique key was taken", [](db_base *b) { put(b, TA, node(1)); }, DB_EUNIQUE, NX_ID},
      {"its table lost the insert right",
       [](db_base *b) { b->tables[TA].Flags &= ~DB_RIGHT_INSERT; }, DB_ENOTALLOWED, 0},
      {"its required column is empty",
       [](db_base *b) { cat_field(b, TA, N_NOTE)->Flags |= DB_COL_REQUIRED; }, DB_EREQUIRED,
       N_NOTE},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.name);
    node_table a("A");
    file_base base({&a});
    int32_t addr = put(base, TA, node(1, 5));
    ASSERT_EQ(del(base, TA, addr), 1);
    c.meanwhile(base);
    int16_t offending = 0;
    EXPECT_EQ(undel(base, addr, &offending), 0);
    EXPECT_EQ(err_get(), c.code);
    EXPECT_EQ(offending, c.offending);
    EXPECT_TRUE(is_deleted(base, addr));
    EXPECT_EQ(deleted_rows(base).size(), 1u);
    base->tables[TA].Flags |= DB_RIGHTS_ALL;
    EXPECT_EQ(check_base(base), "");
  }
}

TEST(undelete_refusal, a_live_record_is_refused_with_35) {
  node_table a("A");
  file_base base({&a});
  int32_t addr = put(base, TA, node(1));
  EXPECT_EQ(undel(base, addr), 0);
  EXPECT_EQ(err_get(), DB_EUNDELETE);
  EXPECT_FALSE(is_deleted(base, addr));
  EXPECT_EQ(check_base(base), "");
}

TEST(undelete_refusal, the_lock_on_the_deleted_row_is_released) {
  node_table a("A");
  file_base base({&a});
  base.reopen(0x0100);  // records are locked in a shared base
  int32_t addr = put(base, TA, node(1));
  ASSERT_EQ(del(base, TA, addr), 1);
  const int32_t row = live_records(base)[SYS_DELETED].at(0);
  ASSERT_EQ(undel(base, addr), 1) << err_get();
  // Locks do not nest: a lock still held would refuse this one (49).
  EXPECT_EQ(rec_lock(base, row), 1);
  EXPECT_EQ(rec_unlock(base, row), 1);
}

TEST(undelete_keys, a_user_who_may_not_read_a_key_column_deletes_and_undeletes_cleanly) {
  node_table a("A");
  file_base base({&a});
  int32_t addr = put(base, TA, node(4, 9, "kept"));
  put(base, TA, node(5, 9));
  // Read rights are the user's: the keys of the record stay what is stored.
  cat_field(base, TA, N_REF)->Flags &= ~DB_RIGHT_READ;
  cat_field(base, TA, N_ID)->Flags &= ~DB_RIGHT_READ;
  ASSERT_EQ(del(base, TA, addr), 1) << err_get();
  ASSERT_EQ(undel(base, addr), 1) << err_get();
  cat_field(base, TA, N_REF)->Flags |= DB_RIGHT_READ;
  cat_field(base, TA, N_ID)->Flags |= DB_RIGHT_READ;
  EXPECT_EQ(check_base(base), "");
  EXPECT_EQ(get(base, TA, addr).Id, 4);
}

TEST(undelete_keys, undelete_adds_the_keys_of_the_stored_record_not_of_filled_defaults) {
  // Ref has a default but no insert right: inserted records store it null.
  node_table a("A", DB_RIGHTS_ALL & ~DB_RIGHT_INSERT);
  file_base base({&a});
  cat_field(base, TA, N_REF)->Flags |= DB_COL_DEFAULT;
  int32_t addr = put(base, TA, node(1, 3));
  ASSERT_EQ(get(base, TA, addr).Ref, kNullWord);
  ASSERT_EQ(del(base, TA, addr), 1);
  ASSERT_EQ(undel(base, addr), 1) << err_get();
  EXPECT_EQ(get(base, TA, addr).Ref, kNullWord);
  EXPECT_EQ(check_base(base), "");
}

}  // namespace
