// Tests of the rewrite core and its key moves.
//
// Groups:
//  - rewrite_keys: a change of no key column touches no index; a change of
//    one key column moves the entry of that index only.
//  - rewrite_rights: columns without the update right keep their stored
//    value, also when the user may not read them, also when the stored
//    value is longer than the caller's.
//  - rewrite_version: the version check (59), a record held by a lock
//    (48), a record marked deleted (60).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "records/file_base_fixture.h"

namespace {

constexpr uint16_t kShared = BASE_OPEN_SHARED | BASE_OPEN_INDEXSHARED;

struct stored_person {
  std::vector<uint8_t> rec;
  int32_t addr;
};

stored_person insert(db_base *base, const char *name, int16_t age, const char *city) {
  stored_person s{person(base, name, age, city), 0};
  int16_t offending = 0;
  EXPECT_EQ(rec_insertcore(base, kPeople, s.rec.data(), &offending), 1) << err_get();
  s.addr = le32_geti(s.rec.data());
  return s;
}

std::vector<uint8_t> stored(db_base *base, int32_t addr, int32_t *version = nullptr) {
  std::vector<uint8_t> rec = record_of(base, kPeople);
  EXPECT_EQ(rec_readcore(base, kPeople, rec.data(), nullptr, addr, 0, version, false), 1);
  return rec;
}

void set_text(std::vector<uint8_t> &rec, db_base *base, int16_t column, const char *text) {
  char *at = reinterpret_cast<char *>(rec.data() + cat_field(base, kPeople, column)->Addr);
  std::memset(at, 0, static_cast<size_t>(cat_field(base, kPeople, column)->Size));
  std::strcpy(at, text);
}

bool has_key(db_base *base, int16_t index, const char *text, int32_t addr) {
  uint8_t key[DB_KEYBUFSIZE] = {};
  std::strcpy(reinterpret_cast<char *>(key), text);
  bool failed = false;
  int32_t at = 0;
  return rec_findkey(base, kPeople, index, key, &at, &failed) == 1 && at == addr;
}

class rewrite_keys : public testing::Test {
 protected:
  void SetUp() override {
    for (const char *n : {"Anna", "Bert", "Cleo", "Dora"}) people_.push_back(insert(base_, n, 30, "Chur"));
    ASSERT_EQ(rec_writedirty(base_), 1);  // every descriptor clean to begin with
  }
  bool dirty(int16_t index) { return (cat_index(base_, kPeople, index)->Flags & DB_INX_DIRTY) != 0; }
  people p_;
  file_base base_{{&p_}};
  std::vector<stored_person> people_;
};

TEST_F(rewrite_keys, a_change_of_no_key_column_touches_no_index) {
  std::vector<bt_tree> before;
  for (int16_t i = 0; i < 3; ++i) before.push_back(cat_tree(base_, kPeople, i));
  stored_person &b = people_[1];
  le16_put(b.rec.data() + cat_field(base_, kPeople, p_.age)->Addr, 77);
  ASSERT_EQ(rec_rewrite(base_, kPeople, b.rec.data(), 0, 1), 1) << err_get();
  int32_t version = 0;
  EXPECT_EQ(word_at(stored(base_, b.addr, &version), base_, kPeople, p_.age), 77);
  EXPECT_EQ(version, 2);
  for (int16_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(dirty(i)) << i;
    EXPECT_EQ(cat_tree(base_, kPeople, i).Root, before[i].Root);
  }
}

TEST_F(rewrite_keys, a_changed_key_column_moves_only_its_index) {
  stored_person &b = people_[1];
  set_text(b.rec, base_, p_.city, "Zug");
  ASSERT_EQ(rec_rewrite(base_, kPeople, b.rec.data(), 0, 1), 1) << err_get();
  EXPECT_TRUE(dirty(p_.by_city));
  EXPECT_FALSE(dirty(p_.by_name));
  EXPECT_FALSE(dirty(0));
  EXPECT_TRUE(has_key(base_, p_.by_city, "ZUG", b.addr));
  EXPECT_EQ(cat_index(base_, kPeople, p_.by_city)->NumKeys, 4);
  EXPECT_EQ(check_base(base_), "");
  // Without key moves the trees keep the old key.
  set_text(b.rec, base_, p_.city, "Aarau");
  ASSERT_EQ(rec_rewrite(base_, kPeople, b.rec.data(), 0, 0), 1);
  EXPECT_TRUE(has_key(base_, p_.by_city, "ZUG", b.addr));
}

TEST(rewrite_rights, a_column_without_the_update_right_keeps_its_value) {
  struct {
    uint16_t age_flags;
    int16_t age_seen;  // in the caller's buffer afterwards
  } cases[] = {
      {DB_RIGHTS_ALL & ~DB_RIGHT_UPDATE, 30},                           // shown
      {DB_RIGHT_INSERT | DB_RIGHT_DELETE, static_cast<int16_t>(0x8000)},  // nor readable: null
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.age_flags);
    people p(c.age_flags);
    file_base base({&p});
    stored_person a = insert(base, "Anna", 30, "Chur");
    le16_put(a.rec.data() + cat_field(base, kPeople, p.age)->Addr, 99);
    set_text(a.rec, base, p.city, "Sion");
    ASSERT_EQ(rec_rewrite(base, kPeople, a.rec.data(), 0, 1), 1) << err_get();
    std::vector<uint8_t> now = stored(base, a.addr);
    EXPECT_EQ(word_at(now, base, kPeople, p.age), 30);
    EXPECT_EQ(text_at(now, base, kPeople, p.city), "Sion");
    EXPECT_EQ(word_at(a.rec, base, kPeople, p.age), c.age_seen);
  }
}

TEST(rewrite_rights, a_kept_value_longer_than_the_new_one_is_stored_whole) {
  // The body is measured after the kept values are in (the sanitizer
  // watches the body buffer).
  people p(DB_RIGHTS_ALL, DB_RIGHTS_ALL & ~DB_RIGHT_UPDATE);
  file_base base({&p});
  stored_person a = insert(base, "Anna", 30, "Bern-Buempliz12");
  set_text(a.rec, base, p.city, "");
  set_text(a.rec, base, p.name, "A");
  ASSERT_EQ(rec_rewrite(base, kPeople, a.rec.data(), 0, 1), 1) << err_get();
  std::vector<uint8_t> now = stored(base, a.addr);
  EXPECT_EQ(text_at(now, base, kPeople, p.city), "Bern-Buempliz12");
  EXPECT_EQ(text_at(now, base, kPeople, p.name), "A");
  EXPECT_EQ(check_base(base), "");
}

TEST(rewrite_version, version_checks_and_locks) {
  people p;
  file_base base({&p});
  base.reopen(kShared);
  base_handle other;
  ASSERT_TRUE(base.open_second(other, kShared));
  file_setlocktiming(0, 0, 0);
  stored_person a = insert(base, "Anna", 30, "Chur");  // version 1
  enum holder { nobody, us, them };
  struct {
    int32_t version;
    holder lock;
    int16_t code;  // 0: the rewrite succeeds
  } cases[] = {
      {0, them, 0},            // no version: locks do not matter
      {2, nobody, 0},          // the current version
      {2, nobody, DB_ECHANGED},  // now stale: the rewrite above raised it
      {3, them, DB_EVERLOCKED},
      {3, us, DB_EVERLOCKED},  // the holder included
      {3, nobody, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " " << c.lock);
    db_base *holder_base = c.lock == us ? base.get() : other.get();
    if (c.lock != nobody) {
      ASSERT_EQ(rec_lock(holder_base, a.addr), 1);
    }
    int32_t before = 0;
    (void)stored(base, a.addr, &before);
    err_clear();
    EXPECT_EQ(rec_rewrite(base, kPeople, a.rec.data(), c.version, 1), c.code == 0 ? 1 : 0);
    EXPECT_EQ(err_get(), c.code);
    int32_t after = 0;
    (void)stored(base, a.addr, &after);
    EXPECT_EQ(after, before + (c.code == 0 ? 1 : 0));
    if (c.lock != nobody) {
      ASSERT_EQ(rec_unlock(holder_base, a.addr), 1);
    }
  }
  file_setlocktiming(10, 1000, 100);
}

TEST(rewrite_version, a_record_marked_deleted_is_not_rewritten) {
  people p;
  file_base base({&p});
  stored_person a = insert(base, "Anna", 30, "Chur");
  ASSERT_EQ(dat_markdeleted(base->datafile, a.addr), 1);
  set_text(a.rec, base, p.city, "Sion");
  EXPECT_EQ(rec_rewrite(base, kPeople, a.rec.data(), 0, 1), 0);
  EXPECT_EQ(err_get(), DB_EUPDDELETED);
  err_clear();
  int32_t version = 0;
  EXPECT_EQ(text_at(stored(base, a.addr, &version), base, kPeople, p.city), "Chur");
  EXPECT_EQ(version, 1);
  EXPECT_TRUE(has_key(base, p.by_city, "CHUR", a.addr));
}

}  // namespace
