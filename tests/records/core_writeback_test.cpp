// Tests of descriptor write-backs and of the data-file header's catalog
// roots.
//
// Groups:
//  - writeback: rights stored as all four bits while memory keeps the
//    user's; the user's column rights on the system tables hold nothing
//    back; a failed write keeps the dirty flag; rec_writedirty.
//  - header_roots: the roots of index 1 of SYS_TABLE, SYS_COLUMN and
//    SYS_INDEX in the header (copy and file) follow every change.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "records/file_base_fixture.h"

namespace {

TEST(writeback, stores_all_four_rights_and_keeps_the_users_in_memory) {
  people p;
  file_base base({&p});
  cat_tabledesc &t = base->tables[kPeople];
  t.Flags = static_cast<uint16_t>((t.Flags & ~DB_RIGHTS_ALL) | DB_RIGHT_READ);  // a reader
  t.Recs = 12;
  cat_fielddesc &f = *cat_field(base, kPeople, p.city);
  f.Flags = static_cast<uint16_t>(f.Flags & ~DB_RIGHTS_ALL);
  ASSERT_EQ(rec_writeback(base, SYS_TABLE, &t), 1) << err_get();
  ASSERT_EQ(rec_writeback(base, SYS_COLUMN, &f), 1) << err_get();
  EXPECT_EQ(t.Flags & DB_RIGHTS_ALL, DB_RIGHT_READ);
  EXPECT_EQ(f.Flags & DB_RIGHTS_ALL, 0);
  cat_tabledesc row = stored_row(base, SYS_TABLE, t);
  EXPECT_EQ(row.Flags, t.Flags | DB_RIGHTS_ALL);
  EXPECT_EQ(row.Recs, 12);
  EXPECT_EQ(stored_row(base, SYS_COLUMN, f).Flags, f.Flags | DB_RIGHTS_ALL);
}

TEST(writeback, column_rights_on_the_catalog_hold_back_no_descriptor_field) {
  // A user whose rights on the columns of SYS_TABLE and SYS_INDEX are
  // narrowed (an Access list may name system tables) still has Recs, Root
  // and NumKeys written: the catalog counts are the engine's, not the user's.
  people p;
  file_base base({&p});
  for (int16_t t : {SYS_TABLE, SYS_INDEX})
    for (int16_t c = 0; c < cat_table(base, t)->Cols; ++c) cat_field(base, t, c)->Flags &= ~0x000F;
  cat_tabledesc &t = base->tables[kPeople];
  t.Recs = 5;
  cat_indexdesc &x = *cat_index(base, kPeople, p.by_city);
  x.NumKeys = 9;
  ASSERT_EQ(rec_writeback(base, SYS_TABLE, &t), 1);
  ASSERT_EQ(rec_writeback(base, SYS_INDEX, &x), 1);
  EXPECT_EQ(stored_row(base, SYS_TABLE, t).Recs, 5);
  EXPECT_EQ(stored_row(base, SYS_INDEX, x).NumKeys, 9);
}

TEST(writeback, dirty_descriptors_are_written_once_and_kept_dirty_on_failure) {
  people p;
  file_base base({&p});
  cat_indexdesc &a = *cat_index(base, kPeople, p.by_name);
  cat_indexdesc &b = *cat_index(base, kPeople, p.by_city);
  a.NumKeys = 3;
  b.NumKeys = 4;
  a.Flags |= DB_INX_DIRTY;
  b.Flags |= DB_INX_DIRTY;
  {
    io_failure writes(file_op::write);
    EXPECT_EQ(rec_writedirty(base), 0);
  }
  EXPECT_NE(a.Flags & DB_INX_DIRTY, 0);
  EXPECT_NE(b.Flags & DB_INX_DIRTY, 0);
  EXPECT_EQ(stored_row(base, SYS_INDEX, a).NumKeys, 0);
  err_clear();
  ASSERT_EQ(rec_writedirty(base), 1);
  EXPECT_EQ(a.Flags & DB_INX_DIRTY, 0);
  EXPECT_EQ(b.Flags & DB_INX_DIRTY, 0);
  cat_indexdesc row = stored_row(base, SYS_INDEX, b);
  EXPECT_EQ(row.NumKeys, 4);
  EXPECT_EQ(row.Flags & DB_INX_DIRTY, 0);
}

// ---- header roots ----------------------------------------------------------

// A new row of system table T whose index 1 key is K (distinct from the
// built-in rows).
std::vector<uint8_t> catalog_row(db_base *base, int16_t t, int16_t k) {
  std::vector<uint8_t> row = record_of(base, t);
  le16_put(row.data() + 4, static_cast<uint16_t>(t == SYS_TABLE ? 100 + k : 90));  // Table
  if (t != SYS_TABLE) le16_put(row.data() + 6, static_cast<uint16_t>(k));         // Number
  return row;
}

int32_t root_in_file(const file_base &base, int16_t t) {
  std::vector<uint8_t> bytes = file_bytes(base.dat());
  int32_t v = 0;
  std::memcpy(&v, bytes.data() + 32 + 4 * t, 4);
  return v;
}

int32_t root_in_header(db_base *base, int16_t t) {
  const dat_header &h = base->datafile->header;
  return t == SYS_TABLE ? h.systable_root : t == SYS_COLUMN ? h.syscolumn_root : h.sysindex_root;
}

TEST(header_roots, follow_index_1_of_the_three_catalog_tables) {
  for (uint16_t flags : {uint16_t{0}, uint16_t(BASE_OPEN_SHARED | BASE_OPEN_INDEXSHARED)}) {
    for (int16_t t : {SYS_TABLE, SYS_COLUMN, SYS_INDEX}) {
      SCOPED_TRACE(testing::Message() << "open flags " << flags << ", table " << t);
      file_base base;
      base.reopen(flags);
      ASSERT_EQ(root_in_file(base, t), cat_index(base, t, 1)->Root);
      const std::vector<int32_t> rows = live_records(base)[t];
      // The tree emptied: its pages are released, and the header says so.
      ASSERT_EQ(rec_deltree(base, t, 1), 1);
      EXPECT_EQ(root_in_header(base, t), 0);
      EXPECT_EQ(root_in_file(base, t), 0);
      // A first key makes a root; more keys until the tree grows a level.
      auto add = [&](int16_t k) {
        auto row = catalog_row(base, t, k);
        int16_t offending = 0;
        return rec_insertcore(base, t, row.data(), &offending);
      };
      ASSERT_EQ(add(0), 1) << err_get();
      const int32_t first = cat_index(base, t, 1)->Root;
      ASSERT_NE(first, 0);
      EXPECT_EQ(root_in_file(base, t), first);
      for (int16_t k = 1; k < 400 && cat_index(base, t, 1)->Root == first; ++k)
        ASSERT_EQ(add(k), 1) << err_get();
      const int32_t grown = cat_index(base, t, 1)->Root;
      ASSERT_NE(grown, first);
      EXPECT_EQ(root_in_header(base, t), grown);
      EXPECT_EQ(root_in_file(base, t), grown);
      // Index 1 of the other two tables is where it was.
      for (int16_t other : {SYS_TABLE, SYS_COLUMN, SYS_INDEX})
        if (other != t) {
          EXPECT_EQ(root_in_file(base, other), cat_index(base, other, 1)->Root);
        }
      // The rows that were there before come back through the build flag.
      cat_index(base, t, 1)->Flags |= DB_INX_BUILD;
      for (int32_t addr : rows) {
        std::vector<uint8_t> rec = record_of(base, t);
        ASSERT_EQ(rec_readcore(base, t, rec.data(), nullptr, addr, 0, nullptr, false), 1);
        ASSERT_EQ(rec_addkeys(base, t, rec.data(), addr, 1), 1) << err_get();
      }
      EXPECT_EQ(check_base(base), "");
      EXPECT_EQ(root_in_file(base, t), cat_index(base, t, 1)->Root);
    }
  }
}

TEST(header_roots, index_0_and_user_tables_leave_the_header_alone) {
  people p;
  file_base base({&p});
  const dat_header before = base->datafile->header;
  ASSERT_EQ(rec_deltree(base, SYS_TABLE, 0), 1);
  ASSERT_EQ(rec_deltree(base, kPeople, p.by_name), 1);
  EXPECT_EQ(base->datafile->header.systable_root, before.systable_root);
  EXPECT_EQ(std::memcmp(&base->datafile->header, &before, sizeof before), 0);
}

}  // namespace
