// Tests of storing new records and of the stored catalog of a new base.
//
// Groups:
//  - catalog_write: the catalog rows of a new base, the header fields that
//    name them, and the consistency of every index afterwards.
//  - store_new: a stored record reads back, its Address filled; columns
//    without the insert right are stored null; a failed write.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "records/file_base_fixture.h"
#include "types/types.h"

namespace {

TEST(catalog_write, stores_every_descriptor_and_names_the_first_rows) {
  people p;
  file_base base({&p});
  const dat_header &h = base->datafile->header;
  EXPECT_EQ(h.systable_rec, base->tables[0].Address);
  EXPECT_EQ(h.syscolumn_rec, base->fields[0].Address);
  EXPECT_EQ(h.sysindex_rec, base->indexes[0].Address);
  EXPECT_GE(h.systable_rec, DAT_FIRST_REC);
  EXPECT_NE(h.systable_root, 0);
  EXPECT_EQ(check_base(base), "");
  // Every descriptor is clean: the index rows of SYS_INDEX, which changed
  // while the index rows were stored, were written back last.
  for (int16_t i = 0; i < base->nindexes; ++i)
    EXPECT_EQ(base->indexes[i].Flags & DB_INX_DIRTY, 0) << "index row " << i;
  // The stored row of the user table is its descriptor.
  cat_tabledesc row = stored_row(base, SYS_TABLE, base->tables[kPeople]);
  EXPECT_EQ(std::memcmp(&row, &base->tables[kPeople], sizeof row), 0);
}

TEST(store_new, stored_record_reads_back_with_its_address) {
  people p;
  file_base base({&p});
  auto rec = person(base, "Anna", 31, "Bern");
  ASSERT_EQ(rec_storenew(base, kPeople, rec.data()), 1);
  int32_t addr = le32_geti(rec.data());
  EXPECT_GE(addr, DAT_FIRST_REC);
  std::vector<uint8_t> back = record_of(base, kPeople);
  int32_t version = 0;
  ASSERT_EQ(rec_read(base, kPeople, back.data(), nullptr, addr, 0, &version), 1);
  EXPECT_EQ(back, rec);
  EXPECT_EQ(version, 1);
}

}  // namespace

namespace {

TEST(insert_core, inserted_records_are_counted_indexed_and_survive_a_reopen) {
  people p;
  file_base base({&p});
  const char *names[] = {"Anna", "Bert", "Cleo", "Dora"};
  for (const char *n : names) {
    auto rec = person(base, n, 40, "Chur");
    int16_t offending = -1;
    ASSERT_EQ(rec_insertcore(base, kPeople, rec.data(), &offending), 1) << err_get();
    EXPECT_EQ(offending, 0);
  }
  EXPECT_EQ(base->tables[kPeople].Recs, 4);
  EXPECT_EQ(cat_index(base, kPeople, p.by_city)->NumKeys, 4);
  EXPECT_EQ(check_base(base), "");
  base.reopen(0);
  EXPECT_EQ(stored_row(base, SYS_TABLE, base->tables[kPeople]).Recs, 4);
  EXPECT_EQ(check_base(base), "");
}

}  // namespace
