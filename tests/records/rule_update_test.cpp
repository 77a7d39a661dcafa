// Tests of the update core and the update rules of relations (record
// layer).
//
// Groups:
//  - update_rule: restrict, cascade and set null when a parent's key
//    changes; a change of another column reaches no child; a chain of
//    cascades.
//  - update_refusal: a rewrite that is going to be refused (stale version,
//    deleted record, record held) changes no child.
//  - update_rights: columns without the update right keep their stored
//    values, for the rules as for the rewrite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/change_fixture.h"

namespace {

int16_t update(db_base *base, int16_t table, node_row &r, int32_t version = 0,
               int16_t *offending = nullptr) {
  int16_t local = 0;
  err_clear();
  return rec_updatecore(base, table, &r, version, offending ? offending : &local, 1);
}

int32_t version_of(db_base *base, int16_t table, int32_t addr) {
  int32_t v = 0;
  const int16_t before = err_get();
  EXPECT_EQ(rec_read(base, table, nullptr, nullptr, addr, 0, &v), 1);
  err_set(before);
  return v;
}

TEST(update_rule, each_rule_when_the_parent_key_changes) {
  struct rule_case {
    int16_t rule;
    int16_t result, code;
    size_t old_refs, new_refs, null_refs;  // children by their Ref afterwards
  };
  const rule_case cases[] = {
      {RESTRICT, 0, DB_EUPDRULE, 2, 0, 0},
      {CASCADE, 1, 0, 0, 2, 0},
      {SETNULL, 1, 0, 0, 0, 2},
      {0, 1, 0, 2, 0, 0},
  };
  for (const rule_case &c : cases) {
    SCOPED_TRACE("rule " + std::to_string(c.rule));
    node_table a("A"), b("B");
    file_base base({&a, &b}, {rel(TA, TB, 0, c.rule)});
    int32_t parent = put(base, TA, node(1));
    put(base, TB, node(11, 1));
    put(base, TB, node(12, 1));
    node_row p = get(base, TA, parent);
    p.Id = 9;
    int16_t offending = 0;
    EXPECT_EQ(update(base, TA, p, 0, &offending), c.result);
    EXPECT_EQ(err_get(), c.code);
    EXPECT_EQ(offending, c.result ? 0 : NX_ID);
    EXPECT_EQ(get(base, TA, parent).Id, c.result ? 9 : 1);
    EXPECT_EQ(children_of(base, TB, 1).size(), c.old_refs);
    EXPECT_EQ(children_of(base, TB, 9).size(), c.new_refs);
    EXPECT_EQ(children_of(base, TB, kNullWord).size(), c.null_refs);
    EXPECT_EQ(check_base(base), "");
  }
}

TEST(update_rule, changing_another_column_reaches_no_child) {
  // A set-null rule over a required reference would refuse any child change.
  node_table a("A"), b("B", DB_RIGHTS_ALL | DB_COL_REQUIRED);
  file_base base({&a, &b}, {rel(TA, TB, 0, SETNULL)});
  int32_t parent = put(base, TA, node(1, kNullWord, "old"));
  put(base, TB, node(11, 1));
  node_row p = get(base, TA, parent);
  std::strcpy(p.Note, "new");
  ASSERT_EQ(update(base, TA, p), 1) << err_get();
  EXPECT_STREQ(get(base, TA, parent).Note, "new");
  p.Id = 2;  // and a key change does reach it
  int16_t offending = 0;
  EXPECT_EQ(update(base, TA, p, 0, &offending), 0);
  EXPECT_EQ(err_get(), DB_EREQUIRED);
  EXPECT_EQ(offending, NX_ID);
  EXPECT_EQ(check_base(base), "");
}

TEST(update_rule, a_cascade_chain_follows_the_changed_keys) {
  // A.Id -> B.Ref cascades; B's Ref index -> C's Ref cascades in turn, so a
  // grandchild follows its parent's changed reference.
  node_table a("A"), b("B"), cc("C");
  cat_reldesc second = rel(TB, TC, 0, CASCADE);
  second.RefIndex = NX_REF;
  file_base base({&a, &b, &cc}, {rel(TA, TB, 0, CASCADE), second});
  int32_t parent = put(base, TA, node(1));
  put(base, TB, node(5, 1));
  put(base, TC, node(7, 1));
  put(base, TC, node(8, 1));
  node_row p = get(base, TA, parent);
  p.Id = 3;
  ASSERT_EQ(update(base, TA, p), 1) << err_get();
  EXPECT_EQ(children_of(base, TB, 3).size(), 1u);
  EXPECT_EQ(children_of(base, TC, 3).size(), 2u);
  EXPECT_TRUE(children_of(base, TC, 1).empty());
  EXPECT_EQ(check_base(base), "");
}

TEST(update_rule, a_cascade_whose_children_cannot_follow_is_refused_with_58) {
  // The child's reference is a LONG: the WORD key of the parent is not
  // copied into it, so the children would keep the old key for ever.
  node_table a("A");
  user_table b("B");
  int16_t ref = b.column("Ref", DB_LONG, 4);
  b.index(DB_LONG, {{ref, 0}});
  cat_reldesc r = rel(TA, TB, 0, CASCADE);
  file_base base({&a, &b}, {r});
  int32_t parent = put(base, TA, node(1));
  // The LONG key of a child whose Ref is 1 equals the parent's WORD key 1
  // in its first two bytes and is searched as such.
  std::vector<uint8_t> child = record_of(base, TB);
  ASSERT_EQ(db_initrec(base, TB, child.data()), 1);
  le32_put(child.data() + 4, 1);
  int16_t offending = 0;
  ASSERT_EQ(rec_insertcore(base, TB, child.data(), &offending), 1);
  node_row p = get(base, TA, parent);
  p.Id = 2;
  EXPECT_EQ(update(base, TA, p, 0, &offending), 0);
  EXPECT_EQ(err_get(), DB_EUPDRULE);
  EXPECT_EQ(offending, NX_ID);
  EXPECT_EQ(get(base, TA, parent).Id, 1);
  EXPECT_EQ(check_base(base), "");
}

TEST(update_refusal, a_rewrite_that_will_be_refused_changes_no_child) {
  struct refusal {
    const char *name;
    int16_t code;
  };
  const refusal cases[] = {{"stale version", DB_ECHANGED},
                           {"record deleted", DB_EUPDDELETED},
                           {"record held", DB_EVERLOCKED}};
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.name);
    node_table a("A"), b("B");
    file_base base({&a, &b}, {rel(TA, TB, 0, CASCADE)});
    base.reopen(0x0101);
    int32_t parent = put(base, TA, node(1));
    put(base, TB, node(11, 1));
    node_row p = get(base, TA, parent);
    int32_t version = version_of(base, TA, parent);
    if (c.code == DB_ECHANGED) {
      node_row q = p;
      std::strcpy(q.Note, "by another");
      ASSERT_EQ(update(base, TA, q), 1);
    }
    if (c.code == DB_EUPDDELETED) {
      ASSERT_EQ(dat_markdeleted(base->datafile, parent), 1);
    }
    if (c.code == DB_EVERLOCKED) {
      ASSERT_EQ(rec_lock(base, parent), 1);
    }
    p.Id = 2;
    EXPECT_EQ(update(base, TA, p, c.code == DB_EUPDDELETED ? 0 : version), 0);
    EXPECT_EQ(err_get(), c.code);
    EXPECT_EQ(children_of(base, TB, 1).size(), 1u);
    EXPECT_TRUE(children_of(base, TB, 2).empty());
    if (c.code == DB_EVERLOCKED) {
      EXPECT_EQ(rec_unlock(base, parent), 1);
    }
  }
}

TEST(update_refusal, the_version_read_rewrites_once) {
  node_table a("A");
  file_base base({&a});
  int32_t addr = put(base, TA, node(1));
  node_row r = get(base, TA, addr);
  const int32_t version = version_of(base, TA, addr);
  r.Ref = 4;
  ASSERT_EQ(update(base, TA, r, version), 1) << err_get();
  EXPECT_EQ(version_of(base, TA, addr), version + 1);
  r.Ref = 5;
  EXPECT_EQ(update(base, TA, r, version), 0);
  EXPECT_EQ(err_get(), DB_ECHANGED);
  EXPECT_EQ(get(base, TA, addr).Ref, 4);
  EXPECT_EQ(check_base(base), "");
}

TEST(update_rights, a_key_the_user_may_not_update_moves_no_child) {
  node_table a("A"), b("B");
  file_base base({&a, &b}, {rel(TA, TB, 0, CASCADE)});
  int32_t parent = put(base, TA, node(1, kNullWord, "x"));
  put(base, TB, node(11, 1));
  cat_field(base, TA, N_ID)->Flags &= ~DB_RIGHT_UPDATE;
  node_row p = get(base, TA, parent);
  p.Id = 2;
  std::strcpy(p.Note, "changed");
  ASSERT_EQ(update(base, TA, p), 1) << err_get();
  EXPECT_EQ(p.Id, 1);  // the caller's buffer shows the stored value
  const node_row stored = get(base, TA, parent);
  EXPECT_EQ(stored.Id, 1);
  EXPECT_STREQ(stored.Note, "changed");
  EXPECT_EQ(children_of(base, TB, 1).size(), 1u);
  EXPECT_TRUE(children_of(base, TB, 2).empty());
  EXPECT_EQ(check_base(base), "");
}

TEST(update_rights, a_column_the_user_may_neither_read_nor_update_keeps_its_value_unseen) {
  node_table a("A", DB_RIGHT_INSERT | DB_RIGHT_DELETE);  // Ref: neither read nor update
  file_base base({&a});
  int32_t addr = put(base, TA, node(1, 6));
  node_row r = get(base, TA, addr);
  ASSERT_EQ(r.Ref, kNullWord);  // read as null
  r.Id = 2;
  ASSERT_EQ(update(base, TA, r), 1) << err_get();
  EXPECT_EQ(r.Ref, kNullWord);  // still not shown
  cat_field(base, TA, N_REF)->Flags |= DB_RIGHTS_ALL;
  EXPECT_EQ(get(base, TA, addr).Ref, 6);
  EXPECT_EQ(get(base, TA, addr).Id, 2);
  EXPECT_EQ(check_base(base), "");
  // A refused update does not show it either.
  cat_field(base, TA, N_REF)->Flags &= ~(DB_RIGHT_READ | DB_RIGHT_UPDATE);
  put(base, TA, node(3));
  r.Id = 3;
  EXPECT_EQ(update(base, TA, r), 0);
  EXPECT_EQ(err_get(), DB_EUNIQUE);
  EXPECT_EQ(r.Ref, kNullWord);
}

}  // namespace
