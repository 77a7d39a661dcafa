// Tests of the tarvelo-reorg program, run as a program on bases the test
// makes through the library. Groups:
//   - a base with deleted records is rebuilt, the figures printed, exit 0;
//     NAME may carry the directory; --scramble scrambles the new base
//   - a base open elsewhere or missing: exit 1, the code and its text on
//     standard error, nothing on standard output
//   - the command line: --help in its sections, usage errors exit 2
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "catalog/catalog.h"
#include "support/base_check.h"
#include "support/scratch_dir.h"
#include "support/user_tables.h"
#include "tarvelo.h"

namespace {

constexpr int16_t ITEM = 20;
struct __attribute__((packed)) item_row {
  int32_t Address;
  char Name[20];
  int32_t Qty;
};

struct run_result {
  int status = -1;
  std::string out;
  std::string err;
};

class reorg_tool : public testing::Test {
 protected:
  std::string dir() const { return dir_.path(); }

  // Runs tarvelo-reorg with ARGS (already quoted for the shell).
  run_result run(const std::string &args) {
    const std::string err_file = dir_.file("stderr.txt") + ".out";
    const std::string command =
        std::string(TARVELO_TOOL_DIR) + "/tarvelo-reorg " + args + " 2>'" + err_file + "'";
    run_result r;
    std::FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char buffer[512];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(err_file);
    std::stringstream s;
    s << in.rdbuf();
    r.err = s.str();
    std::remove(err_file.c_str());
    return r;
  }

  // TEST with ITEM holding N records, of which every third is deleted.
  void make_base(int n) {
    char name[] = "test";
    db_base *b = db_create(name, (dir() + "/").c_str(), 0, 16, 16);
    ASSERT_NE(b, nullptr);
    table_def t(ITEM, "ITEM");
    t.column("Name", DB_TEXT, 20);
    t.column("Qty", DB_LONG, 4);
    t.index(DB_TEXT, {{1, 19}}, DB_INX_UNIQUE);
    ASSERT_EQ(t.define(b), 1);
    ASSERT_EQ(db_close(b), 1);
    b = open_base();
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < n; ++i) {
      item_row r{};
      std::snprintf(r.Name, sizeof r.Name, "item %d", i);
      r.Qty = i;
      int16_t offending = 0;
      ASSERT_EQ(db_insert(b, ITEM, &r, &offending), 1);
      if (i % 3 == 0) {
        ASSERT_EQ(db_delete(b, ITEM, r.Address, &offending), 1);
      }
    }
    ASSERT_EQ(db_close(b), 1);
  }
  db_base *open_base() {
    char name[] = "test";
    return db_open(name, (dir() + "/").c_str(), 0, 32, 4, nullptr, nullptr);
  }

  scratch_dir dir_;
};

TEST_F(reorg_tool, RebuildsABaseAndPrintsTheFigures) {
  make_base(12);  // 8 kept, 4 deleted
  const run_result r = run("TEST '" + dir() + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::istringstream lines(r.out);
  std::string line;
  std::vector<std::string> got;
  while (std::getline(lines, line)) got.push_back(line);
  ASSERT_EQ(got.size(), 6u) << r.out;
  EXPECT_EQ(got[0], dir() + "/TEST: reorganised");
  // ITEM's catalog rows: 1 table, 3 columns, 2 indexes; then 8 records.
  EXPECT_EQ(got[1], "copied:   14 catalog rows and records");
  EXPECT_EQ(got[2], "lost:     0 records");
  EXPECT_EQ(got[3], "deleted:  4 SYS_DELETED rows dropped");
  EXPECT_EQ(got[4].rfind("scanned:  ", 0), 0u);
  EXPECT_EQ(got[5].rfind("new size: ", 0), 0u);

  db_base *b = open_base();
  ASSERT_NE(b, nullptr);
  tableinfo t{};
  ASSERT_EQ(db_tableinfo(b, ITEM, &t), ITEM);
  EXPECT_EQ(t.recs, 8);
  EXPECT_EQ(db_tableinfo(b, SYS_DELETED, &t), SYS_DELETED);
  EXPECT_EQ(t.recs, 0);
  EXPECT_EQ(base_check(b), "");
  EXPECT_EQ(db_close(b), 1);
}

TEST_F(reorg_tool, NameWithItsDirectoryAndScrambling) {
  make_base(5);
  const run_result r = run("--scramble '" + dir() + "/test'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind(dir() + "/TEST: reorganised\n", 0), 0u) << r.out;
  db_base *b = open_base();
  ASSERT_NE(b, nullptr);
  baseinfo info{};
  ASSERT_EQ(db_baseinfo(b, &info), 1);
  EXPECT_EQ(b->datafile->header.base_flags & DB_CREATE_SCRAMBLERECS, DB_CREATE_SCRAMBLERECS);
  EXPECT_EQ(base_check(b), "");
  EXPECT_EQ(db_close(b), 1);
}

TEST_F(reorg_tool, FailuresExitWithTheCodeAndItsText) {
  make_base(3);
  db_base *held = open_base();  // open in this program: the tool is refused
  ASSERT_NE(held, nullptr);
  run_result r = run("TEST '" + dir() + "/'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "tarvelo-reorg: " + dir() + "/TEST: error 29: " + db_errortext(DB_EDATOPEN) + "\n");
  EXPECT_EQ(db_close(held), 1);

  r = run("NOTHERE '" + dir() + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("error 29"), std::string::npos) << r.err;
}

TEST_F(reorg_tool, HelpAndUsage) {
  const run_result help = run("--help");
  EXPECT_EQ(help.status, 0);
  // The sections of a manual page, each on a line of its own, in order.
  const std::string text = "\n" + help.out;
  size_t at = 0;
  for (const char *section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS"}) {
    const size_t found = text.find("\n" + std::string(section) + "\n", at);
    ASSERT_NE(found, std::string::npos) << section;
    at = found + 1;
  }
  EXPECT_NE(help.out.find("tarvelo-reorg [--scramble] NAME [PATH]"), std::string::npos);

  for (const char *args : {"", "--bogus TEST", "A B C", "''"}) {
    SCOPED_TRACE(args);
    const run_result r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: tarvelo-reorg"), std::string::npos);
  }
}

}  // namespace
