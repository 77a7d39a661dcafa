// Tests of the checks of an insert: rights, unique indexes, required and
// default columns, insert rules. A refused insert changes nothing.
//
// Groups:
//  - insert_rights: the table's insert right (47), a table number out of
//    range, a column without the insert right stored null.
//  - unique_check: either unique flag refuses a second equal key (46) with
//    the index as offending number; the record's own address passes.
//  - required_check: a null required column (55), default values.
//  - insert_rule: a child without its parent (56), rules other than 1, and
//    a relation inserted as a SYS_REL row.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "records/file_base_fixture.h"

namespace {

// What a refused insert must leave as it was.
struct base_state {
  // next_rec bounds the slots in the data file, so a body appended by a refused insert would show
  // here even if no count had changed.
  int32_t next_rec, recs;
  std::vector<int32_t> keys;
  explicit base_state(db_base *base, int16_t table) {
    next_rec = base->datafile->header.next_rec;
    recs = cat_table(base, table)->Recs;
    // Starts at index 0, which every table here has besides the ones it declares: PEOPLE declares
    // two indexes and has three. A key left behind in any of them changes the state.
    for (int16_t i = 0; i < cat_table(base, table)->Indexes; ++i)
      keys.push_back(cat_index(base, table, i)->NumKeys);
  }
  bool operator==(const base_state &) const = default;
};

// REC is taken by reference because the insert writes into it: the new address in the first four
// bytes, defaults, and nulls for columns without the insert right. The error code is cleared
// first, so err_get afterwards speaks of this call alone.
int16_t insert(db_base *base, std::vector<uint8_t> &rec, int16_t *offending,
               int16_t table = kPeople) {
  err_clear();
  return rec_insertcore(base, table, rec.data(), offending);
}

TEST(insert_rights, a_table_without_the_insert_right_or_out_of_range_refuses) {
  people p;
  file_base base({&p});
  // Changed only in the catalog in memory, after the fixture has stored the base; the checks of an
  // insert read this copy.
  base->tables[kPeople].Flags &= static_cast<uint16_t>(~DB_RIGHT_INSERT);
  // With PEOPLE as the last table, 20, the number 21 is one past the end and -1 is below the
  // start. Only 20 is refused for its missing right.
  for (int16_t table : {kPeople, int16_t{21}, int16_t{-1}}) {
    SCOPED_TRACE(table);
    auto rec = person(base, "Anna", 3, "Chur");
    // Taken of PEOPLE in every round, since 21 and -1 have no descriptor to read.
    const base_state before(base, kPeople);
    // Starts at a value other than 0, so the check below shows that the refusal itself resets it.
    int16_t offending = 9;
    EXPECT_EQ(insert(base, rec, &offending, table), 0);
    EXPECT_EQ(err_get(), DB_ENOTALLOWED);
    EXPECT_EQ(offending, 0);
    EXPECT_EQ(base_state(base, kPeople), before);
  }
}

TEST(insert_rights, a_column_without_the_insert_right_is_stored_null) {
  people p(DB_RIGHTS_ALL & ~DB_RIGHT_INSERT);
  file_base base({&p});
  auto rec = person(base, "Anna", 3, "Chur");
  int16_t offending = 0;
  ASSERT_EQ(insert(base, rec, &offending), 1);
  // 0x8000 is the null of a WORD. The age 3 is replaced in the caller's buffer too, not just in
  // the stored record.
  EXPECT_EQ(word_at(rec, base, kPeople, p.age), static_cast<int16_t>(0x8000));
  std::vector<uint8_t> back = record_of(base, kPeople);
  ASSERT_EQ(rec_read(base, kPeople, back.data(), nullptr, le32_geti(rec.data()), 0, nullptr), 1);
  EXPECT_EQ(word_at(back, base, kPeople, p.age), static_cast<int16_t>(0x8000));
  EXPECT_EQ(text_at(back, base, kPeople, p.name), "Anna");
}

TEST(unique_check, either_flag_admits_a_key_once) {
  struct {
    uint16_t flags;
    bool refused;
  } cases[] = {{0, false}, {DB_INX_UNIQUE1, true}, {DB_INX_UNIQUE, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.flags);
    user_table t("CODES");
    int16_t code = t.column("Code", DB_WORD, 2);
    int16_t name = t.column("Name", DB_TEXT, 10);
    // The two records differ in Name, so this unique index never refuses, and a refusal must come
    // from the index on Code. Being the second one declared, that index also gives an offending
    // number distinct from this one.
    t.index(DB_TEXT, {{name, 9}}, DB_INX_UNIQUE);
    int16_t by_code = t.index(DB_WORD, {{code, 0}}, c.flags);
    file_base base({&t});
    auto rec = [&](int16_t v, const char *n) {
      std::vector<uint8_t> r = record_of(base, 20);
      // The Address takes bytes 0 to 3, so Code lies at 4 and the text of Name begins at 6.
      le16_put(r.data() + 4, static_cast<uint16_t>(v));
      std::strcpy(reinterpret_cast<char *>(r.data() + 6), n);
      return r;
    };
    auto a = rec(7, "a"), b = rec(7, "b");
    int16_t offending = 0;
    ASSERT_EQ(insert(base, a, &offending, 20), 1);
    const base_state before(base, 20);
    EXPECT_EQ(insert(base, b, &offending, 20), c.refused ? 0 : 1);
    if (c.refused) {
      EXPECT_EQ(err_get(), DB_EUNIQUE);
      EXPECT_EQ(offending, by_code);
      EXPECT_EQ(base_state(base, 20), before);
    } else {
      // Without a unique flag both records are entered under the key 7.
      EXPECT_EQ(cat_index(base, 20, by_code)->NumKeys, 2);
    }
    EXPECT_EQ(check_base(base), "");
  }
}

TEST(unique_check, the_records_own_key_passes) {
  people p;
  file_base base({&p});
  auto anna = person(base, "Anna", 3, "Chur");
  auto bert = person(base, "Bert", 4, "Chur");
  int16_t offending = 0;
  ASSERT_EQ(insert(base, anna, &offending), 1);
  ASSERT_EQ(insert(base, bert, &offending), 1);
  auto again = person(base, "Anna", 9, "Sion");
  // The row is never inserted, only checked. Its name is already in the index under Anna's
  // address, which is the address passed, so the match counts as the record's own.
  EXPECT_EQ(rec_uniquecheck(base, kPeople, again.data(), le32_geti(anna.data()), &offending), 1);
  // The same key checked on behalf of Bert belongs to another record and is refused.
  EXPECT_EQ(rec_uniquecheck(base, kPeople, again.data(), le32_geti(bert.data()), &offending), 0);
  EXPECT_EQ(err_get(), DB_EUNIQUE);
  EXPECT_EQ(offending, p.by_name);
  err_clear();
  // With address 0, as for a record not stored yet, no entry is exempt.
  EXPECT_EQ(rec_uniquecheck(base, kPeople, again.data(), 0, &offending), 0);
}

TEST(required_check, a_null_required_column_refuses_and_defaults_fill_in) {
  user_table t("ORDERS");
  // The three columns separate the cases: Qty has a default but is not required, Day has both
  // flags, and Who is required with nothing to fill it. Only Who can cause the refusal.
  int16_t qty = t.column("Qty", DB_WORD, 2, DB_RIGHTS_ALL | DB_COL_DEFAULT);
  int16_t day = t.column("Day", DB_DATE, 4, DB_RIGHTS_ALL | DB_COL_DEFAULT | DB_COL_REQUIRED);
  int16_t who = t.column("Who", DB_TEXT, 10, DB_RIGHTS_ALL | DB_COL_REQUIRED);
  file_base base({&t});
  std::vector<uint8_t> rec = record_of(base, 20);
  ASSERT_EQ(db_initrec(base, 20, rec.data()), 1);
  const base_state before(base, 20);
  int16_t offending = 0;
  EXPECT_EQ(insert(base, rec, &offending, 20), 0);
  EXPECT_EQ(err_get(), DB_EREQUIRED);
  EXPECT_EQ(offending, who);
  EXPECT_EQ(base_state(base, 20), before);
  // The defaults filled in before the refusal stay in the buffer.
  const uint8_t *q = rec.data() + cat_field(base, 20, qty)->Addr;
  // Both pointers look into the buffer of rec, which insert never resizes, so q still serves after
  // the second insert.
  const uint8_t *d = rec.data() + cat_field(base, 20, day)->Addr;
  EXPECT_EQ(le16_get(q), 0);
  EXPECT_EQ(db_isnull(DB_DATE, d), 0);
  std::strcpy(reinterpret_cast<char *>(rec.data() + cat_field(base, 20, who)->Addr), "Eva");
  // Qty is made null again, so the 0 read at the end must come from the second insert and is not
  // left over from the first.
  le16_put(rec.data() + cat_field(base, 20, qty)->Addr, 0x8000);
  EXPECT_EQ(insert(base, rec, &offending, 20), 1) << err_get();
  EXPECT_EQ(le16_get(q), 0);
}

// DEPT (table 20): Code WORD, unique index 1 on it. EMP (table 21): Name,
// Dept WORD with index 1 on Dept, Boss WORD with index 2 on it.
struct dept_emp : testing::Test {
  dept_emp() {
    dept_code = dept.column("Code", DB_WORD, 2);
    dept.index(DB_WORD, {{dept_code, 0}}, DB_INX_UNIQUE);
    emp.column("Name", DB_TEXT, 10);
    emp_dept = emp.column("Dept", DB_WORD, 2);
    emp_boss = emp.column("Boss", DB_WORD, 2);
    // Indexes are numbered in the order they are declared, and relation() refers to these numbers:
    // 1 for Dept, 2 for Boss. Swapping the two calls would swap the columns the relations test.
    emp.index(DB_WORD, {{emp_dept, 0}});
    emp.index(DB_WORD, {{emp_boss, 0}});
  }
  std::vector<uint8_t> dept_row(db_base *base, int16_t code) {
    std::vector<uint8_t> r = record_of(base, 20);
    le16_put(r.data() + cat_field(base, 20, dept_code)->Addr, static_cast<uint16_t>(code));
    return r;
  }
  std::vector<uint8_t> emp_row(db_base *base, int16_t dept_no, int16_t boss) {
    std::vector<uint8_t> r = record_of(base, 21);
    std::strcpy(reinterpret_cast<char *>(r.data() + 4), "x");
    le16_put(r.data() + cat_field(base, 21, emp_dept)->Addr, static_cast<uint16_t>(dept_no));
    le16_put(r.data() + cat_field(base, 21, emp_boss)->Addr, static_cast<uint16_t>(boss));
    return r;
  }
  // DEPT is always the parent, through its unique index on Code; the arguments choose the EMP
  // index that holds the child's key and the insert rule.
  static cat_reldesc relation(int16_t relindex, int16_t insrule) {
    cat_reldesc r{};
    r.RefTable = 20;
    r.RefIndex = 1;
    r.RelTable = 21;
    r.RelIndex = relindex;
    r.InsRule = insrule;
    return r;
  }
  user_table dept{"DEPT"}, emp{"EMP"};
  int16_t dept_code, emp_dept, emp_boss;
};

TEST_F(dept_emp, a_child_needs_its_parent_under_insert_rule_1) {
  file_base base({&dept, &emp}, {relation(1, 1), relation(2, 0)});
  ASSERT_EQ(check_base(base), "");
  auto d = dept_row(base, 5);
  int16_t offending = 0;
  ASSERT_EQ(insert(base, d, &offending, 20), 1);
  // Only department 5 exists, so Dept 6 fails the relation with rule 1.
  auto orphan = emp_row(base, 6, 99);
  const base_state before(base, 21);
  EXPECT_EQ(insert(base, orphan, &offending, 21), 0);
  EXPECT_EQ(err_get(), DB_EINSRULE);
  EXPECT_EQ(offending, 1);
  EXPECT_EQ(base_state(base, 21), before);
  // Boss 99 has no parent either, but rule 0 asks for none.
  auto child = emp_row(base, 5, 99);
  EXPECT_EQ(insert(base, child, &offending, 21), 1) << err_get();
  // The successful insert sets the number back to 0 from the 1 of the refusal before it.
  EXPECT_EQ(offending, 0);
  EXPECT_EQ(check_base(base), "");
}

TEST_F(dept_emp, a_relation_inserted_as_a_row_joins_those_in_memory) {
  // The base starts with one relation, under rule 0, so at first no child is refused.
  file_base base({&dept, &emp}, {relation(1, 0)});
  auto d = dept_row(base, 5);
  int16_t offending = 0;
  ASSERT_EQ(insert(base, d, &offending, 20), 1);
  cat_reldesc row = relation(2, 1);
  std::vector<uint8_t> rel(sizeof row);
  std::memcpy(rel.data(), &row, sizeof row);
  ASSERT_EQ(insert(base, rel, &offending, SYS_REL), 1) << err_get();
  // Asserted, not just expected, because relations[1] is read below and exists only when the array
  // has grown to two rows.
  ASSERT_EQ(cat_table(base, SYS_REL)->Recs, 2);
  ASSERT_NE(base->relations, nullptr);
  EXPECT_EQ(base->relations[1].RelIndex, 2);
  // The insert fills in the address in rel, not in row, so the comparison reads it from there.
  EXPECT_EQ(base->relations[1].Address, le32_geti(rel.data()));
  // The insert rule of the new row holds for the next child.
  auto child = emp_row(base, 8, 77);
  // Neither 8 nor 77 is a department. Dept passes under rule 0, so the refusal comes from Boss,
  // and the offending number is 2.
  EXPECT_EQ(insert(base, child, &offending, 21), 0);
  EXPECT_EQ(err_get(), DB_EINSRULE);
  EXPECT_EQ(offending, 2);
  EXPECT_EQ(check_base(base), "");
}

}  // namespace
