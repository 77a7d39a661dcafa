// The base of the README's first session, rebuilt by tarvelo-reorg.
//
// Groups:
//   - the console is fed the answers of the section "A first session" of
//     README.md (its ```dialog blocks: each line a prompt and what is typed
//     after its first ": ") in a directory where examples/ is at hand; the
//     base SHOP it leaves is reorganised by the program, and afterwards
//     holds the same records (compared as stored bodies, DBADR columns
//     aside, which name new addresses) with no SYS_DELETED rows, and is
//     consistent.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "support/base_check.h"
#include "support/scratch_dir.h"
#include "tarvelo.h"

#if defined(TARVELO_DEMO_PATH) && defined(TARVELO_SOURCE_DIR)

namespace {

std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The answers typed in the README's first session, one a line.
std::string first_session_answers() {
  const std::string readme = read_text(std::string(TARVELO_SOURCE_DIR) + "/README.md");
  const size_t from = readme.find("\n## A first session\n");
  if (from == std::string::npos) return "";
  const size_t to = readme.find("\n## ", from + 1);
  std::istringstream section(readme.substr(from, to == std::string::npos ? to : to - from));
  std::string line, answers;
  bool in_dialog = false;
  while (std::getline(section, line)) {
    if (!in_dialog) {
      in_dialog = line == "```dialog";
      continue;
    }
    if (line == "```") {
      in_dialog = false;
      continue;
    }
    const size_t at = line.find(": ");
    answers += (at != std::string::npos ? line.substr(at + 2) : "") + "\n";
  }
  return answers;
}

// Runs COMMAND in DIR; its exit status and standard output.
int run_in(const std::string &dir, const std::string &command, std::string *out) {
  std::FILE *p = popen(("cd '" + dir + "' && " + command).c_str(), "r");
  if (p == nullptr) return -1;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out->append(buffer, n);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every table's records as stored bodies, DBADR columns (but Address)
// cleared, sorted: what a reorganisation must keep.
std::map<int16_t, std::vector<std::string>> contents(db_base *b) {
  std::map<int16_t, std::vector<std::string>> out;
  tableinfo t{};
  for (int16_t table = 0; db_tableinfo(b, table, &t) == table; ++table) {
    if (table <= SYS_REL || table == SYS_DELETED || table == SYS_BLOB || t.indexes == 0) continue;
    std::vector<std::string> &bodies = out[table];
    std::vector<uint8_t> record(static_cast<size_t>(t.size) + 4);
    db_cursor *c = db_opencursor(b);
    if (db_setcursor(b, table, 0, 1, c) == 1) {
      while (db_skip(b, c, 1) == 1) {
        EXPECT_EQ(db_read(b, table, record.data(), c, 0, 0), 1);
        for (int16_t f = 1; f < t.cols; ++f) {
          fieldinfo info{};
          if (db_fieldinfo(b, table, f, &info) == f && info.type == DB_DBADR)
            std::memset(record.data() + info.addr, 0, 4);
        }
        std::string body(static_cast<size_t>(db_packrec(b, table, record.data(), nullptr)), 0);
        (void)db_packrec(b, table, record.data(), body.data());
        bodies.push_back(body);
      }
    }
    (void)db_closecursor(b, c);
    std::sort(bodies.begin(), bodies.end());
  }
  return out;
}

db_base *open_shop(const std::string &dir) {
  char name[] = "SHOP";
  return db_open(name, (dir + "/").c_str(), 0, 64, 4, nullptr, nullptr);
}

TEST(reorg_walkthrough, TheBaseOfTheFirstSessionIsRebuilt) {
  scratch_dir dir;
  std::filesystem::create_directory_symlink(std::string(TARVELO_SOURCE_DIR) + "/examples",
                                            dir.file("examples"));
  const std::string answers = first_session_answers();
  ASSERT_FALSE(answers.empty());
  std::ofstream(dir.file("answers.txt"), std::ios::binary) << answers;
  std::string console;
  ASSERT_EQ(run_in(dir.path(), "timeout 60 '" TARVELO_DEMO_PATH "' --utf8 < answers.txt", &console),
            0);

  db_base *b = open_shop(dir.path());
  ASSERT_NE(b, nullptr) << "the first session left no base SHOP: " << db_error(nullptr);
  const std::map<int16_t, std::vector<std::string>> before = contents(b);
  ASSERT_EQ(db_close(b), 1);
  size_t records = 0;
  for (const auto &[table, bodies] : before) records += bodies.size();
  ASSERT_GT(records, 0u);

  std::string out;
  EXPECT_EQ(run_in(dir.path(), std::string("'") + TARVELO_TOOL_DIR + "/tarvelo-reorg' SHOP", &out),
            0);
  EXPECT_NE(out.find("\nlost:     0 records\n"), std::string::npos) << out;

  b = open_shop(dir.path());
  ASSERT_NE(b, nullptr) << db_error(nullptr);
  EXPECT_EQ(base_check(b), "");
  tableinfo t{};
  ASSERT_EQ(db_tableinfo(b, SYS_DELETED, &t), SYS_DELETED);
  EXPECT_EQ(t.recs, 0);
  EXPECT_EQ(contents(b), before);
  EXPECT_EQ(db_close(b), 1);
}

}  // namespace

#endif
