// Tests of record addresses kept in DBADR columns across a
// reorganisation. Groups:
//   - a DBADR column names the same record afterwards: backward, forward,
//     itself, through an index on the column and in a column without one;
//     an address of a record that was not copied becomes 0, and 0 stays 0
#include <cstring>

#include "engine/reorg_fixture.h"

namespace reorg_test {
namespace {

constexpr int16_t LINK = 20;
enum : int16_t { L_NAME = 1, L_REF = 2, L_OTHER = 3 };
struct __attribute__((packed)) link_row {
  int32_t Address;
  char Name[10];
  int32_t Ref;
  int32_t Other;
};
static_assert(sizeof(link_row) == 22);

class reorg_dbadr : public reorg_base {
 protected:
  void SetUp() override {
    db_base *b = create();
    ASSERT_NE(b, nullptr);
    table_def t(LINK, "LINK");
    t.column("Name", DB_TEXT, 10);
    t.column("Ref", DB_DBADR, 4);
    t.column("Other", DB_DBADR, 4);
    t.index(DB_TEXT, {{L_NAME, 9}}, DB_INX_UNIQUE);
    t.index(DB_DBADR, {{L_REF, 0}});
    ASSERT_EQ(t.define(b), 1) << db_error(b);
    close(b);
  }

  static int32_t add(db_base *b, const char *name) {
    link_row r{};
    std::strncpy(r.Name, name, sizeof r.Name - 1);
    int16_t offending = 0;
    EXPECT_EQ(db_insert(b, LINK, &r, &offending), 1) << db_error(b);
    return r.Address;
  }
  static void point(db_base *b, int32_t at, int32_t ref, int32_t other) {
    link_row r{};
    ASSERT_EQ(db_read(b, LINK, &r, nullptr, at, 0), 1);
    r.Ref = ref;
    r.Other = other;
    int16_t offending = 0;
    ASSERT_EQ(db_update(b, LINK, &r, &offending), 1) << db_error(b);
  }
  // Every LINK record by name.
  static std::map<std::string, link_row> links(db_base *b) {
    std::map<std::string, link_row> out;
    db_cursor *c = db_opencursor(b);
    if (db_setcursor(b, LINK, 1, 1, c) == 1) {
      while (db_skip(b, c, 1) == 1) {
        link_row r{};
        EXPECT_EQ(db_read(b, LINK, &r, c, 0, 0), 1);
        out[r.Name] = r;
      }
    }
    (void)db_closecursor(b, c);
    return out;
  }
  // The name of the LINK record at AT; "" for 0, "?" where none is.
  static std::string name_at(db_base *b, int32_t at) {
    if (at == 0) return "";
    link_row r{};
    if (db_read(b, LINK, &r, nullptr, at, 0) != 1) return "?";
    return r.Name;
  }
};

TEST_F(reorg_dbadr, AColumnNamesTheSameRecordAfterTheRebuild) {
  db_base *b = open();
  // Records that will not be copied come first, so that every address
  // moves; "gone" is deleted.
  const int32_t gone = add(b, "gone");
  std::map<std::string, int32_t> at;
  for (const char *name : {"a", "b", "c", "d", "e", "f"}) at[name] = add(b, name);
  point(b, at["a"], 0, 0);
  point(b, at["b"], at["d"], at["a"]);  // forward, and backward without an index
  point(b, at["c"], gone, at["c"]);     // a record that is not copied; itself
  point(b, at["d"], at["a"], at["f"]);
  point(b, at["e"], at["e"], 0);
  point(b, at["f"], 1024, 0);  // no LINK record there
  int16_t offending = 0;
  ASSERT_EQ(db_delete(b, LINK, gone, &offending), 1);
  close(b);

  ASSERT_EQ(reorg(), 1) << db_error(nullptr);
  b = open_checked();  // the index on Ref holds the new addresses
  ASSERT_NE(b, nullptr);
  const std::map<std::string, link_row> now = links(b);
  ASSERT_EQ(now.size(), 6u);
  EXPECT_NE(+now.at("a").Address, at["a"]);
  struct expected {
    const char *name;
    const char *ref;
    const char *other;
  };
  const expected cases[] = {
      {"a", "", ""},   {"b", "d", "a"}, {"c", "", "c"},
      {"d", "a", "f"}, {"e", "e", ""},  {"f", "", ""},
  };
  for (const expected &k : cases) {
    SCOPED_TRACE(k.name);
    const link_row &r = now.at(k.name);
    EXPECT_EQ(name_at(b, r.Ref), k.ref);
    EXPECT_EQ(name_at(b, r.Other), k.other);
  }
  // The Ref index finds the new address.
  link_row key{};
  key.Ref = now.at("a").Address;
  db_cursor *c = db_opencursor(b);
  EXPECT_EQ(db_search(b, LINK, 2, 1, c, &key, 0), 1);
  EXPECT_EQ(db_cursoraddr(b, c, nullptr), +now.at("d").Address);
  (void)db_closecursor(b, c);
}

}  // namespace
}  // namespace reorg_test
