// The consistency check of support/base_check.h must reject every broken
// state the model tests can reach. Each case breaks one thing in a sound
// base, behind the engine's back, and expects the check to name it.
#include <functional>

#include "engine/base_fixture.h"

namespace bases_test {
namespace {

// Each case builds a sound base, damages it through the engine's inner calls and lets base_check
// name the damage. The fixture keeps the record addresses so that a case can aim at one record. A
// damaged base must not pass through db_close, so the loop takes it apart by hand.
class base_check_rejects : public base_test {
 protected:
  // TEST with ITEM holding a few records; open, its addresses kept.
  db_base *sound_base() {
    create_with_item();
    db_base *b = open();
    // All five records share Grp 3, so the Grp index holds equal keys and an entry must be named
    // by key and address together.
    for (const char *name : {"ash", "beech", "cedar", "fir", "larch"})
      addresses_.push_back(insert(b, name, 3));
    // A base already broken here would make the answers below meaningless.
    EXPECT_EQ(base_check(b), "");
    return b;
  }
  std::vector<int32_t> addresses_;
};

struct breakage {
  const char *name;
  const char *expected;  // the start of the check's answer
  // Returns void, as gtest's ASSERT macros require; a failed ASSERT leaves the lambda but not the
  // loop over the cases.
  std::function<void(db_base *, const std::vector<int32_t> &)> apply;
};

TEST_F(base_check_rejects, EveryKindOfBreakage) {
  const breakage cases[] = {
      {"a count of records off by one", "(3)",
       [](db_base *b, const std::vector<int32_t> &) { cat_table(b, ITEM)->Recs += 1; }},
      {"a key count off by one", "(4)",
       [](db_base *b, const std::vector<int32_t> &) { cat_index(b, ITEM, IX_NAME)->NumKeys -= 1; }},
      {"a key missing from a tree", "(4)",
       [](db_base *b, const std::vector<int32_t> &a) {
         item_row r{};
         ASSERT_EQ(rec_read(b, ITEM, &r, nullptr, a[2], 0, nullptr), 1);
         uint8_t key[DB_KEYBUFSIZE] = {};
         ASSERT_EQ(rec_buildkey(b, ITEM, IX_NAME, &r, key), 1);
         bt_tree tree = cat_tree(b, ITEM, IX_NAME);
         // The call works on the local tree, so cat_settree must put it back into the catalog
         // afterwards.
         ASSERT_EQ(bt_delete(b->indexfile, key, a[2], &tree), 1);
         cat_settree(b, ITEM, IX_NAME, tree);
       }},
      {"a key under another record's address", "(4)",
       [](db_base *b, const std::vector<int32_t> &a) {
         bt_tree tree = cat_tree(b, ITEM, IX_GRP);
         int16_t grp = 3;
         ASSERT_EQ(bt_delete(b->indexfile, &grp, a[1], &tree), 1);
         // One key goes out and one comes in, so the number of keys gives nothing away.
         ASSERT_EQ(bt_insert(b->indexfile, &grp, a[0] + 8, &tree), 1);
         cat_settree(b, ITEM, IX_GRP, tree);
       }},
      {"a record with the wrong key", "(4)",
       [](db_base *b, const std::vector<int32_t> &a) {
         bt_tree tree = cat_tree(b, ITEM, IX_GRP);
         int16_t grp = 3, other = 4;
         ASSERT_EQ(bt_delete(b->indexfile, &grp, a[1], &tree), 1);
         ASSERT_EQ(bt_insert(b->indexfile, &other, a[1], &tree), 1);
         cat_settree(b, ITEM, IX_GRP, tree);
       }},
      {"a record marked deleted that keeps its keys", "(3)",
       [](db_base *b, const std::vector<int32_t> &a) {
         // Recs still counts the record, hence the (3) of a wrong count and not the (4) of a key
         // fault.
         ASSERT_EQ(dat_markdeleted(b->datafile, a[3]), 1);
       }},
      {"a record of a table the catalog lacks", "(2)",
       [](db_base *b, const std::vector<int32_t> &) {
         ASSERT_NE(dat_newrec(b->datafile, 99, 4, "abc", 0), 0);
       }},
      {"an index page in no tree", "(5)",
       [](db_base *b, const std::vector<int32_t> &) {
         ASSERT_GT(ind_allocpage(b->indexfile), 0);
       }},
      {"a catalog root the header does not follow", "(6)",
       [](db_base *b, const std::vector<int32_t> &) {
         b->datafile->header.syscolumn_root += 1;
       }},
  };
  for (const breakage &c : cases) {
    SCOPED_TRACE(c.name);
    // sound_base appends, so without this a[0] to a[4] would still be the previous case's
    // addresses.
    addresses_.clear();
    db_base *b = sound_base();
    ASSERT_NE(b, nullptr);
    c.apply(b, addresses_);
    const std::string why = base_check(b);
    EXPECT_EQ(why.substr(0, 3), c.expected) << why;
    // Closing would store the breakage; the next case starts afresh.
    forget(b);
    // The files must be closed before the next case, because db_create fails while the base is
    // open.
    ind_close(b->indexfile);
    (void)dat_close(b->datafile);
    b->indexfile = nullptr;
    b->datafile = nullptr;
    eng_freebase(b);
  }
}

}  // namespace
}  // namespace bases_test
