// bench/peer/sqlite_peer.cpp - the workload in SQLite: one table with the
// same columns, a unique index on Number and an index on Name; prepared
// statements; autocommit (every statement its own transaction) or one
// transaction per phase. Write-ahead log, synchronous=OFF (no fsync), the
// page cache set by cache_size.
#include "bench/peer/workload.h"

#if TARVELO_BENCH_SQLITE
#include <sqlite3.h>

#include <cstring>

namespace peer {
namespace {

class sqlite_engine final : public engine {
 public:
  explicit sqlite_engine(bool per_phase) : per_phase_(per_phase) {}
  ~sqlite_engine() override { close(); }
  std::string name() const override {
    return per_phase_ ? "sqlite txn per phase" : "sqlite autocommit";
  }

  bool create(const std::string &dir, int32_t cache_kb) override {
    path_ = dir + "/people.sqlite";
    cache_kb_ = cache_kb;
    if (!reopen()) return false;
    return exec("CREATE TABLE person(Number INTEGER, Name TEXT, Amount REAL, Born INTEGER);"
                "CREATE UNIQUE INDEX person_number ON person(Number);"
                "CREATE INDEX person_name ON person(Name);") &&
           prepare();
  }
  bool begin_phase(int) override { return !per_phase_ || exec("BEGIN"); }
  bool end_phase(int) override { return !per_phase_ || exec("COMMIT"); }

  bool insert(const person &p) override {
    sqlite3_bind_int(insert_, 1, p.number);
    sqlite3_bind_text(insert_, 2, p.name, -1, SQLITE_STATIC);
    sqlite3_bind_double(insert_, 3, p.amount);
    sqlite3_bind_int(insert_, 4, born_int(p.born));
    return step_done(insert_);
  }
  bool find(int32_t number, person *out, bool *found) override {
    sqlite3_bind_int(find_, 1, number);
    const int rc = sqlite3_step(find_);
    *found = rc == SQLITE_ROW;
    if (*found) *out = row_of(find_);
    sqlite3_reset(find_);
    return rc == SQLITE_ROW || rc == SQLITE_DONE || fail();
  }
  bool scan(const std::function<bool(const person &)> &visit) override {
    int rc;
    while ((rc = sqlite3_step(scan_)) == SQLITE_ROW)
      if (!visit(row_of(scan_))) {
        sqlite3_reset(scan_);
        return false;
      }
    sqlite3_reset(scan_);
    return rc == SQLITE_DONE || fail();
  }
  bool rename(int32_t number, const char *name, bool *found) override {
    sqlite3_bind_text(rename_, 1, name, -1, SQLITE_STATIC);
    sqlite3_bind_int(rename_, 2, number);
    if (!step_done(rename_)) return false;
    *found = sqlite3_changes(db_) == 1;
    return true;
  }
  bool remove(int32_t number, bool *found) override {
    sqlite3_bind_int(remove_, 1, number);
    if (!step_done(remove_)) return false;
    *found = sqlite3_changes(db_) == 1;
    return true;
  }
  bool close() override {
    for (sqlite3_stmt **s : {&insert_, &find_, &scan_, &rename_, &remove_}) {
      sqlite3_finalize(*s);
      *s = nullptr;
    }
    if (db_ == nullptr) return true;
    const int rc = sqlite3_close(db_);
    db_ = nullptr;
    return rc == SQLITE_OK;
  }
  bool reopen() override {
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
      return fail();
    const std::string pragmas = "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
                                "PRAGMA cache_size=-" + std::to_string(cache_kb_) + ";";
    if (!exec(pragmas.c_str())) return false;
    // The statements need the table: create() prepares them after making it.
    sqlite3_stmt *probe = nullptr;
    const bool has_table =
        sqlite3_prepare_v2(db_, "SELECT 1 FROM person", -1, &probe, nullptr) == SQLITE_OK;
    sqlite3_finalize(probe);
    return !has_table || prepare();
  }
  std::string error() const override { return error_; }

 private:
  static int born_int(const uint8_t *b) { return b[0] | b[1] << 8 | (b[2] | b[3] << 8) << 16; }
  static person row_of(sqlite3_stmt *s) {
    person p;
    p.number = sqlite3_column_int(s, 0);
    const unsigned char *name = sqlite3_column_text(s, 1);
    std::strncpy(p.name, reinterpret_cast<const char *>(name), sizeof p.name - 1);
    p.amount = sqlite3_column_double(s, 2);
    const int born = sqlite3_column_int(s, 3);
    p.born[0] = static_cast<uint8_t>(born);
    p.born[1] = static_cast<uint8_t>(born >> 8);
    p.born[2] = static_cast<uint8_t>(born >> 16);
    p.born[3] = static_cast<uint8_t>(born >> 24);
    return p;
  }
  bool prepare() {
    return prep("INSERT INTO person VALUES(?,?,?,?)", &insert_) &&
           prep("SELECT Number, Name, Amount, Born FROM person WHERE Number=?", &find_) &&
           prep("SELECT Number, Name, Amount, Born FROM person ORDER BY Name", &scan_) &&
           prep("UPDATE person SET Name=? WHERE Number=?", &rename_) &&
           prep("DELETE FROM person WHERE Number=?", &remove_);
  }
  bool prep(const char *sql, sqlite3_stmt **s) {
    return sqlite3_prepare_v2(db_, sql, -1, s, nullptr) == SQLITE_OK || fail();
  }
  bool step_done(sqlite3_stmt *s) {
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_DONE || fail();
  }
  bool exec(const char *sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK || fail();
  }
  bool fail() {
    error_ = db_ ? sqlite3_errmsg(db_) : "sqlite3_open failed";
    return false;
  }

  bool per_phase_;
  std::string path_;
  int32_t cache_kb_ = 0;
  sqlite3 *db_ = nullptr;
  sqlite3_stmt *insert_ = nullptr, *find_ = nullptr, *scan_ = nullptr, *rename_ = nullptr,
               *remove_ = nullptr;
  std::string error_;
};

}  // namespace

std::vector<std::unique_ptr<engine>> make_sqlite_engines(std::string *) {
  std::vector<std::unique_ptr<engine>> v;
  v.push_back(std::make_unique<sqlite_engine>(false));
  v.push_back(std::make_unique<sqlite_engine>(true));
  return v;
}

}  // namespace peer

#else

namespace peer {
std::vector<std::unique_ptr<engine>> make_sqlite_engines(std::string *why) {
  *why = "SQLite skipped: sqlite3 was not found when this program was built (libsqlite3-dev)";
  return {};
}
}  // namespace peer

#endif
