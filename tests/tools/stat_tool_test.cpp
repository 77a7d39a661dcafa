// Tests of tarvelo-stat, run as a program. Groups:
//   - the text figures equal what db_baseinfo, db_tableinfo and
//     db_indexinfo report; the tables' bytes fill the data file up to
//     next_rec; deleted records are counted apart
//   - --json carries the same figures
//   - the command line: --help, a missing base
#include <map>
#include <sstream>

#include "tests/tools/tool_fixture.h"

namespace tools_test {
namespace {

// Checks the output of tarvelo-stat against figures read through the library from the same base.
// The fixture builds a sample base, deletes one record, and stores the base, table and index
// figures in members; the base is closed again before a test starts the program. The tests then
// parse the text output line by line, search the JSON for matching fragments, and check exit
// statuses.
class stat_tool : public tool_test {
 protected:
  // A failed assertion here skips the test body, so the tests can rely on info_, recs_ and keys_
  // being filled.
  void SetUp() override {
    make_sample(120);
    db_base *b = open();
    ASSERT_NE(b, nullptr);
    int16_t offending = 0;
    // The deleted record is on the referencing side of the relation, so the delete restrict rule
    // does not stand in its way. Of three orders, two stay live.
    ASSERT_EQ(db_delete(b, BESTELLUNG, orders_[2], &offending), 1);
    close(b);
    // The figures come from a fresh open after the delete was closed, and nothing writes to the
    // base afterwards, so the program must find the same state.
    b = open("test", TOOL_FLAGS);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(db_baseinfo(b, &info_), 1);
    for (int16_t t = 0; t < 22; ++t) {
      tableinfo ti{};
      ASSERT_EQ(db_tableinfo(b, t, &ti), t);
      recs_[t] = ti.recs;
      for (int16_t i = 0; i < ti.indexes; ++i) {
        indexinfo ii{};
        ASSERT_EQ(db_indexinfo(b, t, i, &ii), i);
        keys_[{t, i}] = ii.num_keys;
      }
    }
    close(b);
  }
  static constexpr uint16_t TOOL_FLAGS = 0x0509;
  baseinfo info_{};
  std::map<int16_t, int32_t> recs_;
  // Keyed by table and index number; the values are key counts.
  std::map<std::pair<int16_t, int16_t>, int32_t> keys_;
};

// One stream is read through three sections in order, each loop consuming the empty line that ends
// its section, so the next read yields the following heading.
TEST_F(stat_tool, TextFiguresAreThoseOfTheCalls) {
  run_result r = run("tarvelo-stat", "TEST");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(r.out);
  std::map<std::string, std::string> fields;
  std::string line;
  while (std::getline(in, line) && !line.empty()) {
    // Splitting at the first colon leaves later colons in the value.
    const size_t colon = line.find(':');
    ASSERT_NE(colon, std::string::npos) << line;
    const size_t value = line.find_first_not_of(' ', colon + 1);
    fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
  }
  const datainfo &d = info_.datainfo;
  const treeinfo &t = info_.treeinfo;
  EXPECT_EQ(fields["base"], "TEST");
  EXPECT_EQ(fields["version"], "0200");
  EXPECT_EQ(fields["fieldsize"], std::to_string(d.fieldsize));
  EXPECT_EQ(fields["file_size"], std::to_string(d.file_size));
  EXPECT_EQ(fields["next_rec"], std::to_string(d.next_rec));
  EXPECT_EQ(fields["released"], std::to_string(d.released));
  EXPECT_EQ(fields["num_pages"], std::to_string(t.num_pages));
  EXPECT_EQ(fields["used_pages"], std::to_string(t.used_pages));
  EXPECT_EQ(fields["free_page"], std::to_string(t.free_page));
  EXPECT_EQ(fields["collation"], "default");
  EXPECT_EQ(fields["created"].size(), 19u) << fields["created"];

  // The tables: records as Recs, and their bytes end at next_rec.
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line.rfind("TABLE", 0), 0u);
  int64_t bytes = 0;
  int tables = 0;
  while (std::getline(in, line) && !line.empty()) {
    int n = 0;
    long long live = 0, deleted = 0, size = 0;
    char name[64] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %63s %lld %lld %lld", &n, name, &live, &deleted,
                          &size),
              5)
        << line;
    EXPECT_EQ(live, recs_[static_cast<int16_t>(n)]) << line;
    EXPECT_EQ(deleted, n == BESTELLUNG ? 1 : 0) << line;
    bytes += size;
    ++tables;
  }
  EXPECT_EQ(tables, 22);
  const int64_t next_rec = d.next_rec;
  // The sum starts at offset 1024, so a table left out or counted twice would miss next_rec.
  EXPECT_EQ(1024 + bytes, next_rec);

  // The indexes: keys as NumKeys; KUNDE's name index over 123 records
  // needs more than one level.
  ASSERT_TRUE(std::getline(in, line));
  int indexes = 0;
  while (std::getline(in, line) && !line.empty()) {
    int n = 0, i = 0, depth = 0, pages = 0;
    long long keys = 0;
    double fill = 0;
    char name[64] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %63s %d %d %lld %lf", &n, &i, name, &depth,
                          &pages, &keys, &fill),
              7)
        << line;
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(keys, (keys_[{static_cast<int16_t>(n), static_cast<int16_t>(i)}])) << line;
    EXPECT_EQ(fill > 0.0, pages > 0) << line;
    EXPECT_LE(fill, 100.0) << line;
    if (n == KUNDE && i == 2) {
      EXPECT_EQ(depth, 2) << line;
      // Two levels take at least a root and two pages below it.
      EXPECT_GE(pages, 3) << line;
    }
    ++indexes;
  }
  // Catches an index the program leaves out, which the checks on each line cannot notice.
  EXPECT_EQ(indexes, static_cast<int>(keys_.size()));
}

TEST_F(stat_tool, JsonCarriesTheSameFigures) {
  run_result r = run("tarvelo-stat", "--json TEST");
  ASSERT_EQ(r.status, 0) << r.err;
  const datainfo &d = info_.datainfo;
  EXPECT_EQ(r.out.rfind("{\"base\": \"TEST\"", 0), 0u) << r.out;
  // The closing comma stops a longer number from matching: 12 would otherwise be found in 123.
  EXPECT_NE(r.out.find("\"next_rec\": " + std::to_string(d.next_rec) + ","), std::string::npos);
  EXPECT_NE(r.out.find("\"used_pages\": " + std::to_string(info_.treeinfo.used_pages) + ","),
            std::string::npos);
  EXPECT_NE(r.out.find("{\"table\": 21, \"name\": \"BESTELLUNG\", \"records\": 2, "
                       "\"deleted\": 1, \"bytes\": "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"name\": \"Nummer\", \"depth\": "), std::string::npos) << r.out;
  // 3 fixed customers and 120 extra ones give 123 keys.
  EXPECT_NE(r.out.find("\"keys\": 123, "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 3), "]}\n");
}

TEST_F(stat_tool, CommandLine) {
  run_result help = run("tarvelo-stat", "--help");
  EXPECT_EQ(help.status, 0);
  for (const char *section : {"NAME\n", "SYNOPSIS\n", "DESCRIPTION\n", "OPTIONS\n",
                              "EXIT STATUS\n"})
    EXPECT_NE(help.out.find(section), std::string::npos) << section;
  run_result missing = run("tarvelo-stat", "NOSUCH");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("tarvelo-stat: NOSUCH: error 29: "), std::string::npos);
  // An option without a base name is a usage error, status 2, unlike the status 1 of a base that
  // cannot be opened.
  EXPECT_EQ(run("tarvelo-stat", "--json").status, 2);
}

}  // namespace
}  // namespace tools_test
