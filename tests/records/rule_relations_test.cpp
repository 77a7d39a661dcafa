// Tests of the relations in memory while the base's own calls change
// SYS_REL rows (record layer).
//
// Groups:
//  - relation_rows: a deleted SYS_REL row stops applying and the others
//    still apply; a rewritten row applies with its new rules.
#include <gtest/gtest.h>

#include "records/change_fixture.h"

namespace {

int16_t del(db_base *base, int16_t table, int32_t addr) {
  int16_t offending = 0;
  err_clear();
  return rec_deletecore(base, table, addr, &offending);
}

TEST(relation_rows, a_deleted_row_stops_applying_and_the_others_still_do) {
  node_table a("A"), b("B"), c("C");
  file_base base({&a, &b, &c}, {rel(TA, TB, CASCADE), rel(TA, TC, CASCADE)});
  const int32_t first = base->relations[0].Address;
  ASSERT_NE(first, 0);
  ASSERT_EQ(del(base, SYS_REL, first), 1) << err_get();
  ASSERT_EQ(base->tables[SYS_REL].Recs, 1);

  int32_t parent = put(base, TA, node(1));
  int32_t in_b = put(base, TB, node(11, 1));
  int32_t in_c = put(base, TC, node(12, 1));
  ASSERT_EQ(del(base, TA, parent), 1) << err_get();
  EXPECT_FALSE(is_deleted(base, in_b));  // its relation is gone
  EXPECT_TRUE(is_deleted(base, in_c));   // this one still cascades
  EXPECT_EQ(check_base(base), "");

  // The last relation deleted leaves none in memory.
  ASSERT_EQ(del(base, SYS_REL, base->relations[0].Address), 1);
  EXPECT_EQ(base->relations, nullptr);
  int32_t second = put(base, TA, node(2));
  int32_t child = put(base, TC, node(13, 2));
  ASSERT_EQ(del(base, TA, second), 1);
  EXPECT_FALSE(is_deleted(base, child));
}

TEST(relation_rows, a_rewritten_row_applies_with_its_new_rules) {
  node_table a("A"), b("B");
  file_base base({&a, &b}, {rel(TA, TB, CASCADE)});
  cat_reldesc row = base->relations[0];
  row.DelRule = RESTRICT;
  int16_t offending = 0;
  err_clear();
  ASSERT_EQ(rec_updatecore(base, SYS_REL, &row, 0, &offending, 1), 1) << err_get();

  int32_t parent = put(base, TA, node(1));
  int32_t child = put(base, TB, node(11, 1));
  EXPECT_EQ(del(base, TA, parent), 0);
  EXPECT_EQ(err_get(), DB_EDELRULE);
  EXPECT_FALSE(is_deleted(base, child));
  EXPECT_EQ(check_base(base), "");
}

}  // namespace
