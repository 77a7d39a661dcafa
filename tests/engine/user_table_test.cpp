// Tests of user tables defined by an application: rows inserted into
// SYS_TABLE, SYS_COLUMN, SYS_INDEX and SYS_REL, the base reopened, and the
// tables then used like the system tables. Groups:
//   - a definition becomes visible at the next open, with its descriptors
//   - its unique index, required column and insert rule hold
//   - a layout stored for a system table does not win over the built-in one
//   - many tables: the catalog's roots move and the base still opens
#include "engine/base_fixture.h"

namespace bases_test {
namespace {

constexpr int16_t LINE = 21;
enum : int16_t { L_ITEM = 1, L_AMOUNT = 2 };
enum : int16_t { LX_ITEM = 1 };

struct __attribute__((packed)) line_row {
  int32_t Address;
  char Item[34];
  int32_t Amount;
};
static_assert(sizeof(line_row) == 42);

class user_tables : public base_test {
 protected:
  // TEST with ITEM and LINE; LINE.Item refers to ITEM.Name with insert
  // rule 1.
  void SetUp() override {
    db_base *b = create();
    ASSERT_NE(b, nullptr);
    table_def item = item_table();
    item.relations(0, 1);
    table_def line(LINE, "LINE");
    line.column("Item", DB_TEXT, 34);
    line.column("Amount", DB_LONG, 4);
    line.index(DB_TEXT, {{L_ITEM, 33}}, 0, "BYITEM");
    line.relations(1, 0);
    ASSERT_EQ(line.size(), static_cast<int32_t>(sizeof(line_row)));
    ASSERT_EQ(item.define(b), 1) << db_error(b);
    ASSERT_EQ(line.define(b), 1) << db_error(b);
    ASSERT_EQ(define_relation(b, ITEM, IX_NAME, LINE, LX_ITEM, 1), 1) << db_error(b);
    // Not yet known to this opening.
    tableinfo info{};
    EXPECT_EQ(db_tableinfo(b, ITEM, &info), -1);
    item_row r = make_item("early");
    EXPECT_EQ(insert(b, r), 0);
    EXPECT_EQ(db_error(b), DB_ENOTALLOWED);
    close(b);
  }

  static int32_t insert_line(db_base *b, const char *item, int32_t amount,
                             int16_t *offending = nullptr) {
    line_row r{};
    std::strncpy(r.Item, item, sizeof r.Item - 1);
    r.Amount = amount;
    int16_t dummy = 0;
    return db_insert(b, LINE, &r, offending ? offending : &dummy) == 1 ? r.Address : 0;
  }
};

TEST_F(user_tables, DefinitionIsKnownAfterReopen) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(recs(b, SYS_TABLE), 22);
  EXPECT_EQ(recs(b, SYS_COLUMN), 110 + 5 + 3);
  EXPECT_EQ(recs(b, SYS_INDEX), 33 + 3 + 2);
  EXPECT_EQ(recs(b, SYS_REL), 1);

  tableinfo t{};
  std::strcpy(t.name, "line");
  ASSERT_EQ(db_tableinfo(b, -1, &t), LINE);
  EXPECT_STREQ(t.name, "LINE");
  EXPECT_EQ(t.cols, 3);
  EXPECT_EQ(t.indexes, 2);
  EXPECT_EQ(t.size, 42);
  EXPECT_EQ(t.parents, 1);
  fieldinfo f{};
  ASSERT_EQ(db_fieldinfo(b, ITEM, I_QTY, &f), I_QTY);
  EXPECT_STREQ(f.name, "Qty");
  EXPECT_EQ(f.addr, 60);
  EXPECT_EQ(f.flags, DB_RIGHTS_ALL | DB_COL_DEFAULT);
  indexinfo x{};
  std::strcpy(x.name, "byitem");
  ASSERT_EQ(db_indexinfo(b, LINE, -1, &x), LX_ITEM);
  EXPECT_STREQ(x.columns, "Item");
  EXPECT_EQ(x.root, 0);
  EXPECT_EQ(b->relations[0].RelTable, LINE);
  EXPECT_EQ(base_check(b), "");
}

TEST_F(user_tables, UniqueRequiredAndInsertRulesHold) {
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  int16_t offending = -1;
  EXPECT_EQ(insert_line(b, "bolt", 3, &offending), 0);
  EXPECT_EQ(db_error(b), DB_EINSRULE);
  EXPECT_EQ(offending, LX_ITEM);
  ASSERT_NE(insert(b, "Bolt"), 0);
  EXPECT_NE(insert_line(b, "bolt", 3), 0) << db_error(b);  // found in key form
  EXPECT_NE(insert_line(b, "BOLT", 4), 0);
  EXPECT_EQ(insert(b, "bolt"), 0);
  EXPECT_EQ(db_error(b), DB_EUNIQUE);
  item_row r = make_item("nut", 1, "");
  EXPECT_EQ(insert(b, r, &offending), 0);
  EXPECT_EQ(db_error(b), DB_EREQUIRED);
  EXPECT_EQ(offending, I_NOTE);
  EXPECT_EQ(recs(b, LINE), 2);
  close(b);

  b = open();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(recs(b, ITEM), 1);
  EXPECT_EQ(recs(b, LINE), 2);
  EXPECT_EQ(cat_index(b, LINE, LX_ITEM)->NumKeys, 2);
  EXPECT_EQ(base_check(b), "");
}

TEST_F(user_tables, BuiltInLayoutWinsForSystemTables) {
  // A stored SYS_TABLE row of SYS_DELETED and a SYS_COLUMN row of it carry
  // another size; the loaded catalog keeps the built-in one.
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  cat_tabledesc *t = cat_table(b, SYS_DELETED);
  cat_fielddesc *f = cat_field(b, SYS_DELETED, 2);
  const int32_t size = t->Size, addr = f->Addr, fsize = f->Size;
  t->Size = 500;
  ASSERT_EQ(rec_writeback(b, SYS_TABLE, t), 1);
  cat_fielddesc changed = *f;
  changed.Addr = 100;
  changed.Size = 40;
  ASSERT_EQ(rec_rewrite(b, SYS_COLUMN, &changed, 0, 0), 1);
  close(b);

  b = open();
  ASSERT_NE(b, nullptr);
  cat_tabledesc stored{};
  ASSERT_EQ(rec_read(b, SYS_TABLE, &stored, nullptr, cat_table(b, SYS_DELETED)->Address, 0,
                     nullptr),
            1);
  EXPECT_EQ(stored.Size, 500);
  EXPECT_EQ(cat_table(b, SYS_DELETED)->Size, size);
  EXPECT_EQ(cat_field(b, SYS_DELETED, 2)->Addr, addr);
  EXPECT_EQ(cat_field(b, SYS_DELETED, 2)->Size, fsize);
}


TEST_F(user_tables, ManyTablesMoveTheCatalogRootsAndReopen) {
  // Enough SYS_TABLE rows to split the root of its index 1: the header's
  // root follows, or the next open could not read the catalog.
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  const int32_t root = b->datafile->header.systable_root;
  for (int16_t t = 22; t < 22 + 60; ++t) {
    table_def extra(t, ("EXTRA" + std::to_string(t)).c_str());
    extra.column("Value", DB_LONG, 4);
    ASSERT_EQ(extra.define(b), 1) << db_error(b);
  }
  EXPECT_NE(b->datafile->header.systable_root, root);
  EXPECT_EQ(b->datafile->header.systable_root, cat_index(b, SYS_TABLE, 1)->Root);
  close(b);
  b = open();
  ASSERT_NE(b, nullptr) << db_error(nullptr);
  EXPECT_EQ(recs(b, SYS_TABLE), 82);
  tableinfo t{};
  EXPECT_EQ(db_tableinfo(b, 81, &t), 81);
  EXPECT_STREQ(t.name, "EXTRA81");
  EXPECT_EQ(t.cols, 2);
  EXPECT_EQ(base_check(b), "");
}
}  // namespace
}  // namespace bases_test
