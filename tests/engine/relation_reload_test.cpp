// Relations added by another program while a base is open: the reload
// takes SYS_REL's Recs from the file, but the relation rows themselves stay
// those loaded at the open. The rules must walk only the rows held, and a
// relation this program adds afterwards must be counted on top of the
// file's count.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/base_fixture.h"
#include "support/base_check.h"
#include "support/user_tables.h"

namespace bases_test {
namespace {

constexpr uint16_t kShared = DB_OPEN_SHARED | DB_OPEN_INDEXSHARED;
constexpr int16_t PARENT = 20;
constexpr int16_t CHILD = 21;

struct __attribute__((packed)) code_row {
  int32_t Address;
  int32_t Code;
};

class relation_reload : public base_test {
 protected:
  // PARENT(Code unique) and CHILD(Code), tied by one insert rule.
  void create_parent_child() {
    db_base *b = create();
    ASSERT_NE(b, nullptr);
    table_def parent(PARENT, "PARENT");
    parent.column("Code", DB_LONG, 4);
    parent.index(DB_LONG, {{1, 0}}, DB_INX_UNIQUE);
    parent.relations(0, 1);
    table_def child(CHILD, "CHILD");
    child.column("Code", DB_LONG, 4);
    child.index(DB_LONG, {{1, 0}});
    child.relations(1, 0);
    ASSERT_EQ(parent.define(b), 1) << db_error(b);
    ASSERT_EQ(child.define(b), 1) << db_error(b);
    ASSERT_EQ(define_relation(b, PARENT, 1, CHILD, 1, 1), 1) << db_error(b);
    close(b);
  }
  static int16_t put(db_base *b, int16_t table, int32_t code, int16_t *offending) {
    code_row r{0, code};
    return db_insert(b, table, &r, offending);
  }
};

TEST_F(relation_reload, RulesWalkOnlyTheRelationsHeldAfterAnotherProgramAddedOne) {
  create_parent_child();
  db_base *a = open(kShared);
  db_base *b = open(kShared);
  ASSERT_NE(b, nullptr);

  // B adds two relations; A's next call reloads SYS_REL's Recs (3) while
  // A holds one relation row.
  ASSERT_EQ(define_relation(b, PARENT, 1, CHILD, 1, 1), 1) << db_error(b);
  ASSERT_EQ(define_relation(b, PARENT, 1, CHILD, 1, 0), 1) << db_error(b);
  int16_t offending = -1;
  ASSERT_EQ(put(a, PARENT, 7, &offending), 1) << db_error(a);
  EXPECT_EQ(recs(a, SYS_REL), 3);
  EXPECT_EQ(put(a, CHILD, 7, &offending), 1) << db_error(a);
  EXPECT_EQ(put(a, CHILD, 8, &offending), 0);
  EXPECT_EQ(db_error(a), DB_EINSRULE);
  EXPECT_EQ(offending, 1);

  // A relation A adds now is stored on top of the file's count.
  ASSERT_EQ(define_relation(a, PARENT, 1, CHILD, 1, 0), 1) << db_error(a);
  EXPECT_EQ(recs(a, SYS_REL), 4);
  close(a);
  close(b);

  db_base *again = open();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(recs(again, SYS_REL), 4);
  EXPECT_EQ(again->nrelations, 4);
  EXPECT_EQ(base_check(again), "");
}

}  // namespace
}  // namespace bases_test
