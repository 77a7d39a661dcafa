// Tests of the delete rules of relations (record layer).
//
// Groups:
//  - delete_rule: restrict, cascade, set null and no rule on a parent with
//    and without children; the offending number; a required referring
//    column.
//  - delete_chain: cascades through several tables, a cycle of two tables
//    and a table related to itself.
//  - delete_rule_key: the parent's key as stored decides which children
//    are reached: read rights, a key that cannot be built, a null key, a
//    parent already deleted.
//  - delete_rule_lock: a child locked by another program stops a cascade
//    with 49; the children before it stay deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "records/change_fixture.h"

namespace {

int16_t del(db_base *base, int16_t table, int32_t addr, int16_t *offending = nullptr) {
  int16_t local = 0;
  err_clear();
  return rec_deletecore(base, table, addr, offending ? offending : &local);
}

TEST(delete_rule, each_rule_on_a_parent_with_and_without_children) {
  struct rule_case {
    int16_t rule;
    bool with_children;
    int16_t result, code, offending;
    size_t children_left;  // children still referring to the parent
    size_t null_children;  // children whose Ref was cleared
  };
  const rule_case cases[] = {
      {RESTRICT, true, 0, DB_EDELRULE, NX_ID, 2, 0},
      {RESTRICT, false, 1, 0, 0, 0, 0},
      {CASCADE, true, 1, 0, 0, 0, 0},
      {CASCADE, false, 1, 0, 0, 0, 0},
      {SETNULL, true, 1, 0, 0, 0, 2},
      {0, true, 1, 0, 0, 2, 0},
      {4, true, 1, 0, 0, 2, 0},
  };
  for (const rule_case &c : cases) {
    SCOPED_TRACE("rule " + std::to_string(c.rule) + (c.with_children ? " with" : " without") +
                 " children");
    node_table a("A"), b("B");
    file_base base({&a, &b}, {rel(TA, TB, c.rule)});
    int32_t parent = put(base, TA, node(1));
    put(base, TA, node(2));
    put(base, TB, node(10, 2));  // a child of the other parent
    if (c.with_children) {
      put(base, TB, node(11, 1));
      put(base, TB, node(12, 1));
    }
    int16_t offending = 0;
    EXPECT_EQ(del(base, TA, parent, &offending), c.result);
    EXPECT_EQ(err_get(), c.code);
    EXPECT_EQ(offending, c.offending);
    EXPECT_EQ(is_deleted(base, parent), c.result == 1);
    EXPECT_EQ(children_of(base, TB, 1).size(), c.children_left);
    EXPECT_EQ(children_of(base, TB, kNullWord).size(), c.null_children);
    EXPECT_EQ(children_of(base, TB, 2).size(), 1u);
    EXPECT_EQ(check_base(base), "");
  }
}

TEST(delete_rule, cascaded_children_are_recorded_and_stay_deleted_after_the_parent_returns) {
  node_table a("A"), b("B");
  file_base base({&a, &b}, {rel(TA, TB, CASCADE)});
  int32_t parent = put(base, TA, node(1));
  int32_t c1 = put(base, TB, node(11, 1));
  int32_t c2 = put(base, TB, node(12, 1));
  ASSERT_EQ(del(base, TA, parent), 1) << err_get();
  auto rows = deleted_rows(base);
  std::sort(rows.begin(), rows.end());
  std::vector<std::pair<int32_t, int16_t>> want = {{parent, TA}, {c1, TB}, {c2, TB}};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(rows, want);
  EXPECT_EQ(base->tables[TB].Recs, 0);

  int16_t offending = 0;
  ASSERT_EQ(rec_undeletecore(base, parent, &offending), 1) << err_get();
  EXPECT_TRUE(is_deleted(base, c1));
  EXPECT_TRUE(is_deleted(base, c2));
  EXPECT_EQ(deleted_rows(base).size(), 2u);
  EXPECT_EQ(check_base(base), "");
}

TEST(delete_rule, set_null_on_a_required_reference_fails_with_55_and_the_relation) {
  node_table a("A"), b("B", DB_RIGHTS_ALL | DB_COL_REQUIRED);
  file_base base({&a, &b}, {rel(TA, TB, SETNULL)});
  int32_t parent = put(base, TA, node(1));
  put(base, TB, node(11, 1));
  int16_t offending = 0;
  EXPECT_EQ(del(base, TA, parent, &offending), 0);
  EXPECT_EQ(err_get(), DB_EREQUIRED);
  EXPECT_EQ(offending, NX_ID);  // the parent index, not the child's column
  EXPECT_FALSE(is_deleted(base, parent));
  EXPECT_EQ(children_of(base, TB, 1).size(), 1u);
  EXPECT_EQ(check_base(base), "");
}

TEST(delete_chain, cascade_and_set_null_reach_the_grandchildren) {
  struct chain_case {
    int16_t second_rule;  // of the relation B -> C
    size_t grandchildren_left, null_grandchildren;
  };
  const chain_case cases[] = {{CASCADE, 0, 0}, {SETNULL, 0, 2}, {RESTRICT, 2, 0}};
  for (const chain_case &c : cases) {
    SCOPED_TRACE("second rule " + std::to_string(c.second_rule));
    node_table a("A"), b("B"), cc("C");
    file_base base({&a, &b, &cc}, {rel(TA, TB, CASCADE), rel(TB, TC, c.second_rule)});
    int32_t parent = put(base, TA, node(1));
    int32_t child = put(base, TB, node(5, 1));
    put(base, TC, node(7, 5));
    put(base, TC, node(8, 5));
    int16_t offending = 0;
    const bool restricted = c.second_rule == RESTRICT;
    EXPECT_EQ(del(base, TA, parent, &offending), restricted ? 0 : 1);
    EXPECT_EQ(err_get(), restricted ? DB_EDELRULE : 0);
    // The grandchild's refusal is named by the relation A -> B.
    EXPECT_EQ(offending, restricted ? NX_ID : 0);
    EXPECT_EQ(is_deleted(base, child), !restricted);
    EXPECT_EQ(children_of(base, TC, 5).size(), c.grandchildren_left);
    EXPECT_EQ(children_of(base, TC, kNullWord).size(), c.null_grandchildren);
    EXPECT_EQ(check_base(base), "");
    EXPECT_EQ(base->tables[TA].Flags & DB_TAB_BUSY, 0);
    EXPECT_EQ(base->tables[TB].Flags & DB_TAB_BUSY, 0);
  }
}

TEST(delete_chain, two_tables_cascading_to_each_other_stop_after_one_pass) {
  node_table a("A"), b("B");
  file_base base({&a, &b}, {rel(TA, TB, CASCADE), rel(TB, TA, CASCADE)});
  int32_t a1 = put(base, TA, node(1));
  int32_t b1 = put(base, TB, node(5, 1));  // child of a1
  int32_t a2 = put(base, TA, node(2, 5));  // child of b1
  ASSERT_EQ(del(base, TA, a1), 1) << err_get();
  EXPECT_TRUE(is_deleted(base, b1));
  EXPECT_FALSE(is_deleted(base, a2));  // A was busy when b1's rules ran
  EXPECT_EQ(check_base(base), "");
  EXPECT_EQ(base->tables[TA].Flags & DB_TAB_BUSY, 0);
}

TEST(delete_chain, a_relation_of_a_table_with_itself_is_passed_over) {
  node_table a("A");
  file_base base({&a}, {rel(TA, TA, CASCADE)});
  int32_t boss = put(base, TA, node(1));
  int32_t worker = put(base, TA, node(2, 1));
  ASSERT_EQ(del(base, TA, boss), 1) << err_get();
  EXPECT_FALSE(is_deleted(base, worker));
  EXPECT_EQ(check_base(base), "");
}

TEST(delete_rule_key, the_stored_key_finds_the_children_whatever_the_user_may_read) {
  node_table a("A"), b("B");
  file_base base({&a, &b}, {rel(TA, TB, CASCADE)});
  int32_t parent = put(base, TA, node(1));
  put(base, TB, node(11, 1));
  int32_t orphan = put(base, TB, node(12));  // Ref null: no parent
  cat_field(base, TA, N_ID)->Flags &= ~DB_RIGHT_READ;
  ASSERT_EQ(del(base, TA, parent), 1) << err_get();
  EXPECT_TRUE(children_of(base, TB, 1).empty());
  EXPECT_FALSE(is_deleted(base, orphan));
  cat_field(base, TA, N_ID)->Flags |= DB_RIGHT_READ;
  EXPECT_EQ(check_base(base), "");
}

TEST(delete_rule_key, a_parent_key_that_cannot_be_built_refuses_the_delete_with_45) {
  node_table a("A"), b("B");
  cat_reldesc r = rel(TA, TB, CASCADE);
  r.RefIndex = NX_LONG;  // a text key of 99 characters
  r.RelIndex = NX_LONG;
  file_base base({&a, &b}, {r});
  int32_t parent = put(base, TA, node(1, 0, "x"));
  int32_t child = put(base, TB, node(2, 0, "y"));
  int16_t offending = 0;
  EXPECT_EQ(del(base, TA, parent, &offending), 0);
  EXPECT_EQ(err_get(), DB_EKEYBUILD);
  EXPECT_EQ(offending, NX_LONG);
  EXPECT_FALSE(is_deleted(base, parent));
  EXPECT_FALSE(is_deleted(base, child));
  // A relation without a delete rule needs no key.
  base->relations[0].DelRule = 0;
  EXPECT_EQ(del(base, TA, parent), 1);
  EXPECT_EQ(check_base(base), "");
}

TEST(delete_rule_key, set_null_under_a_null_parent_key_leaves_the_null_children_alone) {
  node_table a("A"), b("B");
  file_base base({&a, &b}, {rel(TA, TB, SETNULL)});
  int32_t parent = put(base, TA, node(kNullWord));
  int32_t child = put(base, TB, node(3));  // Ref null, as the parent's Id
  int32_t version_before = 0, version_after = 0;
  ASSERT_EQ(rec_read(base, TB, nullptr, nullptr, child, 0, &version_before), 1);
  ASSERT_EQ(del(base, TA, parent), 1) << err_get();
  ASSERT_EQ(rec_read(base, TB, nullptr, nullptr, child, 0, &version_after), 1);
  EXPECT_EQ(version_after, version_before);  // not rewritten
  EXPECT_EQ(check_base(base), "");
}

TEST(delete_rule_key, set_null_without_the_update_right_on_the_reference_fails_with_47) {
  node_table a("A"), b("B", DB_RIGHTS_ALL & ~DB_RIGHT_UPDATE);
  file_base base({&a, &b}, {rel(TA, TB, SETNULL)});
  int32_t parent = put(base, TA, node(1));
  put(base, TB, node(11, 1));
  int16_t offending = 0;
  EXPECT_EQ(del(base, TA, parent, &offending), 0);
  EXPECT_EQ(err_get(), DB_ENOTALLOWED);
  EXPECT_EQ(offending, NX_ID);
  EXPECT_FALSE(is_deleted(base, parent));
  EXPECT_EQ(children_of(base, TB, 1).size(), 1u);
  EXPECT_EQ(check_base(base), "");
}

TEST(delete_rule_key, deleting_a_deleted_parent_again_reaches_no_child) {
  node_table a("A"), b("B");
  file_base base({&a, &b}, {rel(TA, TB, CASCADE)});
  int32_t parent = put(base, TA, node(1));
  ASSERT_EQ(del(base, TA, parent), 1);
  int32_t child = put(base, TB, node(11, 1));  // no insert rule: a dangling reference
  EXPECT_EQ(del(base, TA, parent), 0);
  EXPECT_EQ(err_get(), DB_EKEYNOTFOUND);
  EXPECT_FALSE(is_deleted(base, child));
  EXPECT_EQ(check_base(base), "");
}

TEST(delete_rule_lock, a_child_locked_elsewhere_stops_the_cascade_with_49) {
  node_table a("A"), b("B");
  file_base base({&a, &b}, {rel(TA, TB, CASCADE)});
  base.reopen(0x0101);
  int32_t parent = put(base, TA, node(1));
  put(base, TB, node(11, 1));
  put(base, TB, node(12, 1));
  put(base, TB, node(13, 1));
  const std::vector<int32_t> order = children_of(base, TB, 1);  // the cascade's order
  ASSERT_EQ(order.size(), 3u);
  base_handle other;
  ASSERT_TRUE(base.open_second(other, 0x0101));
  ASSERT_EQ(rec_lock(other, order[1]), 1);

  int16_t offending = 0;
  EXPECT_EQ(del(base, TA, parent, &offending), 0);
  EXPECT_EQ(err_get(), DB_ELOCKREC);
  EXPECT_EQ(offending, 0);
  EXPECT_FALSE(is_deleted(base, parent));
  EXPECT_TRUE(is_deleted(base, order[0]));  // processed before the locked one
  EXPECT_FALSE(is_deleted(base, order[1]));
  EXPECT_FALSE(is_deleted(base, order[2]));
  EXPECT_EQ(check_base(base), "");
  // The cascade released the lock of the child it deleted.
  EXPECT_EQ(rec_islocked(other, order[0]), 0);
  EXPECT_EQ(rec_unlock(other, order[1]), 1);
}

}  // namespace
