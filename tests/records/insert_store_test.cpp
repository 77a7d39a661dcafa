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

// A table of people: Name (TEXT 20), Age (WORD), City (TEXT 16); index 1 on
// Name (unique), index 2 on City.
struct people : user_table {
  int16_t name, age, city, by_name, by_city;
  explicit people(uint16_t age_flags = DB_RIGHTS_ALL) : user_table("PEOPLE") {
    name = column("Name", DB_TEXT, 20);
    age = column("Age", DB_WORD, 2, age_flags);
    city = column("City", DB_TEXT, 16);
    by_name = index(DB_TEXT, {{name, 19}}, DB_INX_UNIQUE);
    by_city = index(DB_TEXT, {{city, 15}});
  }
};
constexpr int16_t kPeople = 20;

std::vector<uint8_t> person(db_base *base, const people &p, const char *name, int16_t age,
                            const char *city) {
  std::vector<uint8_t> rec = record_of(base, kPeople);
  EXPECT_EQ(db_initrec(base, kPeople, rec.data()), 1);
  std::strcpy(reinterpret_cast<char *>(rec.data() + cat_field(base, kPeople, p.name)->Addr), name);
  le16_put(rec.data() + cat_field(base, kPeople, p.age)->Addr, static_cast<uint16_t>(age));
  std::strcpy(reinterpret_cast<char *>(rec.data() + cat_field(base, kPeople, p.city)->Addr), city);
  return rec;
}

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
  // The stored row of the user table is its descriptor.
  cat_tabledesc row = stored_row(base, SYS_TABLE, base->tables[kPeople]);
  EXPECT_EQ(std::memcmp(&row, &base->tables[kPeople], sizeof row), 0);
}

TEST(store_new, stored_record_reads_back_with_its_address) {
  people p;
  file_base base({&p});
  auto rec = person(base, p, "Anna", 31, "Bern");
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
    auto rec = person(base, p, n, 40, "Chur");
    int16_t offending = -1;
    ASSERT_EQ(rec_insertcore(base, kPeople, rec.data(), &offending), 1) << err_get();
    EXPECT_EQ(offending, 0);
  }
  EXPECT_EQ(base->tables[kPeople].Recs, 4);
  EXPECT_EQ(cat_index(base, kPeople, p.by_city)->NumKeys, 4);
  EXPECT_EQ(check_base(base), "");
  // The SYS_TABLE row follows Recs at once.
  EXPECT_EQ(stored_row(base, SYS_TABLE, base->tables[kPeople]).Recs, 4);
  base.reopen(0);
  EXPECT_EQ(check_base(base), "");
}

}  // namespace
