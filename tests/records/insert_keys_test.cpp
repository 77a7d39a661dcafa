// Tests of the keys an insert adds and of emptying and refilling an index.
//
// Groups:
//  - insert_keys: descriptors marked dirty on an exclusive index file and
//    written at once on a shared one, the table's count waiting for them;
//    a key that cannot be built leaves
//    the record out of that index without an error.
//  - deltree: an index emptied (pages released) and refilled by the build
//    flag.
//  - insert_model: a random workload of inserts and rewrites against a
//    model, checked after reopening the files.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "records/file_base_fixture.h"

namespace {

int32_t insert(db_base *base, std::vector<uint8_t> rec, int16_t table = kPeople) {
  int16_t offending = 0;
  err_clear();
  EXPECT_EQ(rec_insertcore(base, table, rec.data(), &offending), 1) << err_get();
  return le32_geti(rec.data());
}

TEST(insert_keys, descriptors_are_dirty_until_written_unless_the_index_file_is_shared) {
  for (uint16_t flags : {uint16_t{0}, uint16_t{BASE_OPEN_INDEXSHARED}}) {
    SCOPED_TRACE(flags);
    people p;
    file_base base({&p});
    base.reopen(flags);
    insert(base, person(base, "Anna", 3, "Chur"));
    insert(base, person(base, "Bert", 4, "Sion"));
    const bool shared = flags != 0;
    for (int16_t i = 0; i < 3; ++i) {
      const cat_indexdesc &x = *cat_index(base, kPeople, i);
      EXPECT_EQ((x.Flags & DB_INX_DIRTY) != 0, !shared) << i;
      EXPECT_EQ(stored_row(base, SYS_INDEX, x).NumKeys, shared ? 2 : 0) << i;
    }
    // The SYS_TABLE row follows Recs at once only on a shared index file;
    // otherwise it waits for the dirty descriptors.
    EXPECT_EQ(stored_row(base, SYS_TABLE, base->tables[kPeople]).Recs, shared ? 2 : 0);
    ASSERT_EQ(rec_writedirty(base), 1);
    EXPECT_EQ(stored_row(base, SYS_TABLE, base->tables[kPeople]).Recs, 2);
    for (int16_t i = 0; i < 3; ++i) {
      const cat_indexdesc &x = *cat_index(base, kPeople, i);
      cat_indexdesc row = stored_row(base, SYS_INDEX, x);
      EXPECT_EQ(x.Flags & DB_INX_DIRTY, 0);
      EXPECT_EQ(row.NumKeys, 2);
      EXPECT_EQ(row.Root, x.Root);
    }
  }
}

TEST(insert_keys, a_failed_key_insert_keeps_its_code_and_marks_the_index_dirty) {
  // Without a page cache every index page write reaches the file at once,
  // and fails here; the body is already stored and stays.
  people p;
  file_base base({&p});
  base.reopen(0, 0);
  ASSERT_EQ(rec_writedirty(base), 1);
  auto rec = person(base, "Anna", 3, "Chur");
  int16_t offending = 0;
  {
    io_failure writes(file_op::write, base->indexfile->fd);
    EXPECT_EQ(rec_insertcore(base, kPeople, rec.data(), &offending), 0);
  }
  EXPECT_EQ(err_get(), DB_EPAGEWRITE);
  EXPECT_NE(cat_index(base, kPeople, 0)->Flags & DB_INX_DIRTY, 0);
  EXPECT_EQ(base->tables[kPeople].Recs, 0);
  EXPECT_GE(le32_geti(rec.data()), DAT_FIRST_REC);
}

TEST(insert_keys, a_key_that_cannot_be_built_leaves_the_record_out_of_its_index) {
  // A key of two text columns of 50 characters each would be 100 long.
  user_table t("NOTES");
  int16_t a = t.column("A", DB_TEXT, 60);
  int16_t b = t.column("B", DB_TEXT, 60);
  int16_t both = t.index(DB_TEXT, {{a, 50}, {b, 50}});
  int16_t first = t.index(DB_TEXT, {{a, 50}});
  file_base base({&t});
  std::vector<uint8_t> rec = record_of(base, 20);
  std::strcpy(reinterpret_cast<char *>(rec.data() + 4), "alpha");
  std::strcpy(reinterpret_cast<char *>(rec.data() + 64), "beta");
  insert(base, rec, 20);
  EXPECT_EQ(err_get(), 0);
  EXPECT_EQ(cat_index(base, 20, both)->NumKeys, 0);
  EXPECT_EQ(cat_index(base, 20, first)->NumKeys, 1);
  EXPECT_EQ(cat_index(base, 20, 0)->NumKeys, 1);
  EXPECT_EQ(check_base(base), "");
}

TEST(deltree, empties_the_tree_and_the_build_flag_refills_it) {
  people p;
  file_base base({&p});
  std::vector<int32_t> addrs;
  for (int k = 0; k < 150; ++k)  // several pages of names
    addrs.push_back(insert(base, person(base, ("name" + std::to_string(k)).c_str(), 1, "Chur")));
  const int32_t used = base->indexfile->header.used_pages;
  ASSERT_EQ(rec_writedirty(base), 1);
  ASSERT_EQ(rec_deltree(base, kPeople, p.by_name), 1);
  const cat_indexdesc &x = *cat_index(base, kPeople, p.by_name);
  EXPECT_EQ(x.Root, 0);
  EXPECT_EQ(x.NumKeys, 0);
  EXPECT_NE(x.Flags & DB_INX_DIRTY, 0);
  EXPECT_LT(base->indexfile->header.used_pages, used);
  uint8_t key[DB_KEYBUFSIZE] = "NAME7";
  bool failed = false;
  EXPECT_EQ(rec_findkey(base, kPeople, p.by_name, key, nullptr, &failed), 0);
  EXPECT_FALSE(failed);
  // Refilled through the build flag alone: the other indexes keep one
  // entry per record.
  cat_index(base, kPeople, p.by_name)->Flags |= DB_INX_BUILD;
  for (int32_t a : addrs) {
    std::vector<uint8_t> rec = record_of(base, kPeople);
    ASSERT_EQ(rec_read(base, kPeople, rec.data(), nullptr, a, 0, nullptr), 1);
    ASSERT_EQ(rec_addkeys(base, kPeople, rec.data(), a, 1), 1);
  }
  EXPECT_EQ(check_base(base), "");
  EXPECT_EQ(rec_findkey(base, kPeople, p.by_name, key, nullptr, &failed), 1);
}

TEST(insert_model, random_inserts_and_rewrites_match_the_model_after_a_reopen) {
  for (uint16_t flags : {uint16_t{0}, uint16_t(BASE_OPEN_SHARED | BASE_OPEN_INDEXSHARED)}) {
    SCOPED_TRACE(flags);
    people p;
    file_base base({&p});
    base.reopen(flags);
    std::mt19937 rng(flags + 17);
    std::map<int32_t, std::vector<uint8_t>> model;  // address -> record
    std::map<std::string, int32_t> names;           // the unique index
    auto random_text = [&](int n) {
      std::string s;
      for (int i = 0; i < n; ++i) s += static_cast<char>('a' + rng() % 6);
      return s;
    };
    for (int step = 0; step < 600; ++step) {
      const std::string name = random_text(3);
      const std::string city = random_text(1 + rng() % 12);
      if (model.empty() || rng() % 3 != 0) {
        auto rec = person(base, name.c_str(), static_cast<int16_t>(rng() % 90), city.c_str());
        int16_t offending = 0;
        err_clear();
        const int16_t ok = rec_insertcore(base, kPeople, rec.data(), &offending);
        std::string folded = name;
        for (char &c : folded) c = static_cast<char>(std::toupper(c));
        ASSERT_EQ(ok, names.count(folded) ? 0 : 1) << name;
        if (!ok) {
          ASSERT_EQ(err_get(), DB_EUNIQUE);
          continue;
        }
        names[folded] = le32_geti(rec.data());
        model[le32_geti(rec.data())] = rec;
      } else {
        // A rewrite of a random record with a new city (a key of index 2).
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        std::vector<uint8_t> rec = it->second;
        char *at = reinterpret_cast<char *>(rec.data() + cat_field(base, kPeople, p.city)->Addr);
        std::memset(at, 0, 16);
        std::strcpy(at, city.c_str());
        ASSERT_EQ(rec_rewrite(base, kPeople, rec.data(), 0, 1), 1) << err_get();
        it->second = rec;
      }
    }
    ASSERT_EQ(check_base(base), "");
    base.reopen(0);
    ASSERT_EQ(check_base(base), "");
    // Every record reads back as the model has it, and the stored index
    // descriptors are the ones in memory.
    for (const auto &[addr, rec] : model) {
      std::vector<uint8_t> back = record_of(base, kPeople);
      ASSERT_EQ(rec_read(base, kPeople, back.data(), nullptr, addr, 0, nullptr), 1);
      EXPECT_EQ(back, rec);
    }
    for (int16_t i = 0; i < 3; ++i) {
      const cat_indexdesc &x = *cat_index(base, kPeople, i);
      cat_indexdesc row = stored_row(base, SYS_INDEX, x);
      EXPECT_EQ(row.Root, x.Root);
      EXPECT_EQ(row.NumKeys, x.NumKeys);
    }
    EXPECT_EQ(stored_row(base, SYS_TABLE, base->tables[kPeople]).Recs,
              static_cast<int32_t>(model.size()));
  }
}

}  // namespace
