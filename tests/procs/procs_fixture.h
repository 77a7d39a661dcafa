// Programs sharing one base: what the tests of tests/procs/ have in common.
//
// A worker is a child process (fork) with its own shared opening of TEST
// (data file with the base lock, index file shared: 0x0101). Until its
// deadline it inserts records of its own, raises the Qty of random records
// (its own and the others') by one in either lock discipline, deletes
// random records and brings back records it deleted, with random pauses.
// Every change a call acknowledged goes to the worker's log, one
// change_entry per change, written before the next call.
//
// Qty counts the increments: a record's Qty is the number of acknowledged
// increments of it, whoever made them, so a lost or doubled update shows.
// Each increment also sets Grp (a key: its index entries move) and the
// length of Note (the record grows and shrinks, and moves) from the new
// Qty (step_record), so they must agree with it at the end.
// A record's deletions and undeletions alternate (only a live record can
// be deleted, only its deleter brings it back), so it is live exactly when
// both counts are equal.
//
// Afterwards the parent reads the logs and the base (closed by everyone)
// and compares: verify_base below.
#ifndef TARVELO_TESTS_PROCS_PROCS_FIXTURE_H
#define TARVELO_TESTS_PROCS_PROCS_FIXTURE_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/base_fixture.h"
#include "platform/file_io.h"

namespace procs_test {

using namespace bases_test;

constexpr uint16_t kShared = DB_OPEN_SHARED | DB_OPEN_INDEXSHARED;

// One acknowledged change. The name identifies the record: addresses
// change when the base is reorganised, names never do.
enum change_op : char { kInsert = 'I', kIncrement = 'U', kDelete = 'D', kUndelete = 'R',
                        kBusyFailures = 'B' /* address: calls refused with 39 */,
                        kHalfDone = 'H' /* a change refused with 27 after a kill inside a call */ };
struct change_entry {
  char op;
  int32_t address;
  char name[34];
};

inline double env_number(const char *name, double fallback) {
  const char *v = std::getenv(name);
  const double n = v != nullptr ? std::atof(v) : 0;
  return n > 0 ? n : fallback;
}

inline uint32_t env_seed(const char *name) {
  const char *v = std::getenv(name);
  return v != nullptr ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10))
                      : std::random_device{}();
}

// R with the Grp and Note that go with its Qty.
inline void step_record(item_row *r) {
  r->Grp = static_cast<int16_t>(r->Qty % 7);
  std::memset(r->Note, 0, sizeof r->Note);
  std::memset(r->Note, 'n', static_cast<size_t>(1 + r->Qty % 19));
}
inline bool record_in_step(const item_row &r) {
  item_row expected = r;
  step_record(&expected);
  return expected.Grp == r.Grp && std::strncmp(expected.Note, r.Note, sizeof r.Note) == 0;
}

// The number of records of TABLE in B's catalog copy.
inline int32_t records_of(db_base *b, int16_t table) {
  tableinfo info{};
  return db_tableinfo(b, table, &info) == table ? info.recs : -1;
}

// How a worker meets a base lock held by another program.
enum class contention {
  retry,   // a busy handler that retries: no call may fail with 39
  refuse,  // no handler and a short platform wait: calls fail with 39 and
           // must then have changed nothing
};

inline int16_t retry_after_a_moment(int16_t) {
  std::this_thread::sleep_for(std::chrono::microseconds(50));
  return DB_BUSY_RETRY;
}

// Sets how the calling program meets a held base lock.
inline void set_contention(contention how) {
  if (how == contention::retry) {
    file_setlocktiming(0, 0, 0);
    db_busyhandler(retry_after_a_moment);
  } else {
    file_setlocktiming(2, 1, 0);
    db_busyhandler(nullptr);
  }
}

// The child side. Each method answers false on an outcome the engine's
// contracts do not allow, after saying why on standard error.
class worker {
 public:
  worker(int id, const std::string &path, int log_fd, uint32_t seed, contention how)
      : id_(id), path_(path), log_fd_(log_fd), rng_(seed), how_(how) {}

  // A program killed inside a call leaves what it had written so far:
  // nothing journals a call. Its record may have only some of its keys.
  // With this set, a delete or an update refused with 27 is logged as
  // kHalfDone and the worker goes on; the parent accepts that only for the
  // record the killed program was inserting when it died inside a call.
  void tolerate_half_done() { tolerate_half_done_ = true; }

  // The whole life of the worker: its exit status (0: all went as the
  // contracts say).
  int run(double seconds) {
    set_contention(how_);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char name[] = "test";
    do {
      base_ = db_open(name, path_.c_str(), kShared, 32, 4, nullptr, nullptr);
    } while (base_ == nullptr && busy(db_error(nullptr)));
    if (base_ == nullptr) return fail("open", db_error(nullptr));
    bool ok = true;
    while (ok && std::chrono::steady_clock::now() < deadline) {
      pause_a_little();
      const int dice = pick(100);
      if (dice < 25) ok = insert_one();
      else if (dice < 55) ok = increment_locked();
      else if (dice < 80) ok = increment_versioned();
      else if (dice < 92) ok = delete_one();
      else ok = undelete_one();
    }
    int16_t closed = 0;
    while ((closed = db_close(base_)) != 1 && busy(db_error(nullptr))) {
    }
    if (closed != 1 && ok) ok = fail("close", db_error(nullptr));
    log(kBusyFailures, busy_failures_, "");
    return ok ? 0 : 1;
  }

 private:
  // 39 is expected only where the worker has no handler; counted.
  bool busy(int16_t code) {
    if (code != DB_ELOCKBASE || how_ != contention::refuse) return false;
    ++busy_failures_;
    return true;
  }
  bool fail(const char *what, int16_t code) {
    std::fprintf(stderr, "worker %d: %s failed with %d (%s)\n", id_, what, code,
                 db_errortext(code));
    return false;
  }
  static constexpr int32_t kHot = 6;
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  void pause_a_little() {
    if (pick(4) == 0) std::this_thread::sleep_for(std::chrono::microseconds(pick(400)));
  }
  void log(char op, int32_t address, const char *name) {
    change_entry e{};
    e.op = op;
    e.address = address;
    std::strncpy(e.name, name, sizeof e.name - 1);
    if (write(log_fd_, &e, sizeof e) != sizeof e) std::abort();
  }
  // A refusal that a call cut off by a kill may cause (see
  // tolerate_half_done); logged.
  bool half_done(int16_t code, int32_t address, const char *name) {
    if (code != DB_EKEYNOTFOUND || !tolerate_half_done_) return false;
    log(kHalfDone, address, name);
    return true;
  }
  // Releases a record lock the worker holds after a call that did not.
  bool release(int32_t address) {
    while (db_unlockrec(base_, address) != 1) {
      const int16_t code = db_error(base_);
      if (code == DB_EUNLOCKREC) return true;  // the call had released it
      if (!busy(code)) return fail("unlockrec", code);
    }
    return true;
  }

  bool insert_one() {
    const std::string name = "w" + std::to_string(id_) + "-" + std::to_string(next_++);
    item_row r = make_item(name.c_str(), 0, "n", 0);
    step_record(&r);
    int16_t offending = 0;
    if (db_insert(base_, ITEM, &r, &offending) == 1) {
      log(kInsert, r.Address, r.Name);
      return true;
    }
    return busy(db_error(base_)) || fail("insert", db_error(base_));
  }

  // The address of a random live record, 0 when there is none or the base
  // could not be locked. Half the picks go to the kHot records of lowest
  // address, so that programs meet on the same records. The walk runs inside one held bracket, so no other
  // program changes the tree under the cursor.
  bool random_record(int32_t *address) {
    *address = 0;
    if (db_lockbase(base_, 0) != 1) return busy(db_error(base_)) || fail("lockbase", db_error(base_));
    bool ok = true;
    const int32_t recs = records_of(base_, ITEM);
    if (recs > 0) {
      db_cursor *c = db_opencursor(base_);
      if (c == nullptr || db_setcursor(base_, ITEM, IX_ADDRESS, 1, c) != 1 ||
          db_skip(base_, c, 1 + pick(pick(2) == 0 ? std::min(recs, kHot) : recs)) != 1) {
        ok = fail("walk to a random record", db_error(base_));
      } else {
        *address = db_cursoraddr(base_, c, nullptr);
      }
      (void)db_closecursor(base_, c);
    }
    if (db_unlockbase(base_) != 1) ok = fail("unlockbase", db_error(base_));
    return ok;
  }

  // Lock, read, update.
  bool increment_locked() {
    int32_t address = 0;
    if (!random_record(&address)) return false;
    if (address == 0) return true;
    item_row r{};
    if (db_read(base_, ITEM, &r, nullptr, address, 1) != 1) {
      const int16_t code = db_error(base_);
      return code == DB_ELOCKREC || busy(code) || fail("locked read", code);
    }
    if (db_error(base_) == DB_WDELETED) return release(address);  // deleted since the walk
    pause_a_little();  // others meet the lock meanwhile
    ++r.Qty;
    step_record(&r);
    int16_t offending = 0;
    if (db_update(base_, ITEM, &r, &offending) == 1) {
      log(kIncrement, address, r.Name);
      return true;
    }
    // The record is locked here, so no worker could have deleted it.
    const int16_t code = db_error(base_);
    if (half_done(code, address, r.Name)) return release(address);
    if (!busy(code)) return fail("update", code);
    return release(address);
  }

  // Read with the version, update with the version, again when the record
  // changed or was locked meanwhile.
  bool increment_versioned() {
    int32_t address = 0;
    if (!random_record(&address)) return false;
    if (address == 0) return true;
    for (int attempt = 0; attempt < 100; ++attempt) {
      item_row r{};
      int32_t version = 0;
      if (db_readver(base_, ITEM, &r, nullptr, address, &version) != 1)
        return busy(db_error(base_)) || fail("readver", db_error(base_));
      if (db_error(base_) == DB_WDELETED) return true;
      pause_a_little();  // others may change the record meanwhile
      ++r.Qty;
      step_record(&r);
      int32_t fresh = 0;
      int16_t offending = 0;
      if (db_updatever(base_, ITEM, &r, version, &fresh, &offending) == 1) {
        if (fresh == version) return fail("updatever kept the version", 0);
        log(kIncrement, address, r.Name);
        return true;
      }
      const int16_t code = db_error(base_);
      if (code == DB_EUPDDELETED || busy(code) || half_done(code, address, r.Name)) return true;
      if (code != DB_ECHANGED && code != DB_EVERLOCKED) return fail("updatever", code);
      std::this_thread::sleep_for(std::chrono::microseconds(pick(200)));
    }
    return true;
  }

  bool delete_one() {
    int32_t address = 0;
    if (!random_record(&address)) return false;
    if (address == 0) return true;
    if (db_lockrec(base_, address) != 1) {
      const int16_t code = db_error(base_);
      return code == DB_ELOCKREC || busy(code) || fail("lockrec", code);
    }
    item_row r{};
    if (db_read(base_, ITEM, &r, nullptr, address, 0) != 1) {
      const int16_t code = db_error(base_);
      if (!busy(code)) return fail("read before delete", code);
      return release(address);
    }
    if (db_error(base_) == DB_WDELETED) return release(address);
    int16_t offending = 0;
    if (db_delete(base_, ITEM, address, &offending) == 1) {
      if (db_error(base_) != 0) return fail("delete of a locked record warned", db_error(base_));
      log(kDelete, address, r.Name);
      deleted_.emplace_back(address, r.Name);
      return true;
    }
    const int16_t code = db_error(base_);
    if (half_done(code, address, r.Name)) return release(address);
    if (!busy(code)) return fail("delete", code);
    return release(address);
  }

  bool undelete_one() {
    if (deleted_.empty()) return true;
    const size_t k = static_cast<size_t>(pick(static_cast<int>(deleted_.size())));
    const auto &[address, name] = deleted_[k];
    int16_t offending = 0;
    if (db_undelete(base_, address, &offending) != 1)
      return busy(db_error(base_)) || fail("undelete", db_error(base_));
    log(kUndelete, address, name.c_str());
    deleted_.erase(deleted_.begin() + static_cast<std::ptrdiff_t>(k));
    return true;
  }

  int id_;
  std::string path_;
  int log_fd_;
  std::mt19937 rng_;
  contention how_;
  db_base *base_ = nullptr;
  int next_ = 0;
  int32_t busy_failures_ = 0;
  bool tolerate_half_done_ = false;
  std::vector<std::pair<int32_t, std::string>> deleted_;  // by this worker
};

// What the logs say the base must hold.
struct expected_record {
  bool inserted = false;
  int32_t increments = 0;
  int32_t deletes = 0;
  int32_t undeletes = 0;
};
struct log_totals {
  std::map<std::string, expected_record> records;
  int32_t changes = 0;
  int32_t busy_failures = 0;
  std::set<std::string> half_done;  // kHalfDone names
  std::string problem;  // the first contradiction in the logs
};

inline void add_log(const std::vector<uint8_t> &bytes, log_totals *t) {
  if (bytes.size() % sizeof(change_entry) != 0 && t->problem.empty())
    t->problem = "a log ends inside an entry";
  for (size_t at = 0; at + sizeof(change_entry) <= bytes.size(); at += sizeof(change_entry)) {
    change_entry e{};
    std::memcpy(&e, bytes.data() + at, sizeof e);
    if (e.op == kBusyFailures) {
      t->busy_failures += e.address;
      continue;
    }
    if (e.op == kHalfDone) {
      t->half_done.insert(e.name);
      continue;
    }
    ++t->changes;
    expected_record &r = t->records[e.name];
    switch (e.op) {
      case kInsert:
        if (r.inserted && t->problem.empty()) t->problem = std::string(e.name) + " inserted twice";
        r.inserted = true;
        break;
      case kIncrement: ++r.increments; break;
      case kDelete: ++r.deletes; break;
      case kUndelete: ++r.undeletes; break;
      default:
        if (t->problem.empty()) t->problem = "an unknown log entry";
    }
  }
}

// The ITEM records of B by name (Qty), walking each index: a name that an
// index holds twice, or that one index holds and another not, is reported
// in PROBLEM.
inline std::map<std::string, item_row> items_by_name(db_base *b, std::string *problem) {
  std::map<std::string, item_row> out;
  std::vector<std::multiset<std::string>> seen(3);
  db_cursor *c = db_opencursor(b);
  if (c == nullptr) {
    *problem = "no cursor";
    return out;
  }
  for (int16_t index : {IX_ADDRESS, IX_NAME, IX_GRP}) {
    if (db_setcursor(b, ITEM, index, 1, c) != 1) continue;
    while (db_skip(b, c, 1) == 1) {
      item_row r{};
      if (db_read(b, ITEM, &r, c, 0, 0) != 1 || db_error(b) != 0) {
        *problem = "a key of index " + std::to_string(index) + " reads with " +
                   std::to_string(db_error(b));
        break;
      }
      seen[static_cast<size_t>(index)].insert(r.Name);
      out[r.Name] = r;
    }
  }
  (void)db_closecursor(b, c);
  for (const auto &names : seen) {
    if (names.size() != out.size() && problem->empty())
      *problem = "an index holds " + std::to_string(names.size()) + " keys for " +
                 std::to_string(out.size()) + " records";
  }
  return out;
}


// The parent side: starts workers, reaps them, and compares the base with
// their logs.
class procs_base : public base_test {
 protected:
  void TearDown() override {
    for (pid_t pid : running_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    base_test::TearDown();
  }

  std::string log_path(int id) const { return dir_.file("log-" + std::to_string(id)); }

  // A worker running for SECONDS; its pid.
  pid_t start_worker(int id, double seconds, contention how, uint32_t seed,
                     bool half_done = false) {
    const int fd = ::open(log_path(id).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    EXPECT_GE(fd, 0);
    const std::string where = path();
    const pid_t pid = fork();
    if (pid == 0) {
      worker w(id, where, fd, seed, how);
      if (half_done) w.tolerate_half_done();
      _exit(w.run(seconds));
    }
    ::close(fd);
    running_.push_back(pid);
    return pid;
  }
  // The exit status of PID, -1 when it did not exit by itself.
  int finish(pid_t pid) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, 0);
    std::erase(running_, pid);
    return got == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Ends PID with SIGKILL; true when it was still running.
  bool kill_now(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    const pid_t got = waitpid(pid, &status, 0);
    std::erase(running_, pid);
    return got == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  // The logs of workers 0 .. N-1.
  log_totals read_logs(int n) const {
    log_totals t;
    for (int id = 0; id < n; ++id) add_log(file_bytes(log_path(id)), &t);
    return t;
  }

  // tarvelo-check run on TEST: its exit status, its output into *OUTPUT.
  int check_tool(std::string *output) const {
    const std::string command =
        std::string("'") + TARVELO_CHECK_TOOL + "' TEST '" + path() + "' 2>&1";
    std::FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return -1;
    char buf[512];
    output->clear();
    while (std::fgets(buf, sizeof buf, p) != nullptr) *output += buf;
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // TEST, closed by every program, against the logs: every record
  // inserted and not left deleted is there once, with one Qty step for
  // every acknowledged increment; no other record is, except the names of
  // MAYBE (a change that was under way when its program died). Recs, the
  // indexes and the files pass both checks.
  void verify_base(const log_totals &logs, const std::set<std::string> &maybe = {}) {
    ASSERT_EQ(logs.problem, "");
    db_base *b = open();
    ASSERT_NE(b, nullptr);
    std::string problem;
    const std::map<std::string, item_row> found = items_by_name(b, &problem);
    EXPECT_EQ(problem, "");
    size_t live = 0;
    for (const auto &[name, r] : logs.records) {
      SCOPED_TRACE(name);
      if (!r.inserted && maybe.count(name) == 0) {
        ADD_FAILURE() << "changed but never inserted";
        continue;
      }
      const auto it = found.find(name);
      // A change refused half-way (after a kill inside a call) may have
      // done part of its work: whether the record is there, and how, is
      // not known.
      if (logs.half_done.count(name) != 0) {
        if (it != found.end()) ++live;
        continue;
      }
      if (r.deletes == r.undeletes) {
        if (it == found.end()) {
          if (maybe.count(name) == 0) ADD_FAILURE() << "lost";
          continue;
        }
        ++live;
        EXPECT_EQ(it->second.Qty, r.increments) << "acknowledged increments lost or doubled";
        EXPECT_TRUE(record_in_step(it->second)) << "Grp or Note do not go with Qty";
      } else {
        EXPECT_EQ(r.deletes, r.undeletes + 1) << "deletions and undeletions do not alternate";
        EXPECT_EQ(it, found.end()) << "deleted, yet present";
      }
    }
    for (const auto &[name, row] : found) {
      if (logs.records.count(name) == 0 && maybe.count(name) == 0)
        ADD_FAILURE() << name << " is present but was never acknowledged";
      if (logs.records.count(name) == 0 && maybe.count(name) != 0) ++live;
    }
    EXPECT_EQ(found.size(), live);
    EXPECT_EQ(records_of(b, ITEM), static_cast<int32_t>(found.size()));
    EXPECT_EQ(base_check(b), "");
    close(b);
    std::string output;
    EXPECT_EQ(check_tool(&output), 0) << output;
  }

 private:
  std::vector<pid_t> running_;
};

}  // namespace procs_test

#endif
