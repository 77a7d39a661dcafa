// The fixture of the fault tests: the workload's base in the scratch
// directory, emptied before each replay, and the check of what a replay
// left behind.
#ifndef TARVELO_TESTS_FAULTS_FAULT_FIXTURE_H
#define TARVELO_TESTS_FAULTS_FAULT_FIXTURE_H

#include <filesystem>
#include <sstream>

#include "engine/reorg_fixture.h"
#include "faults/fault_workload.h"

namespace faults_test {

class fault_base : public reorg_test::reorg_base {
 protected:
  void TearDown() override {
    fault_reset();
    reorg_base::TearDown();
  }

  void empty_dir() {
    for (const auto &e : std::filesystem::directory_iterator(dir_.path()))
      std::filesystem::remove_all(e.path());
  }

  // Closes the base a failed replay left open. A close refused for the
  // bracket keeps the base open; with the faults gone the second works.
  static void close_left(db_base *b) {
    if (b == nullptr) return;
    if (db_close(b) != 1 && (db_error(nullptr) == DB_ELOCKBASE || db_error(nullptr) == DB_EREAD))
      (void)db_close(b);
  }

  // What the replay R left on disk: a base that opens and passes the
  // consistency check (after a reorganisation when it does not), holding
  // every item R acknowledged and nothing else, the item of the failed call
  // in either of its two states. Failures name WHERE.
  // MOVED: the records were given new addresses since R ran (a
  // reorganisation succeeded).
  void expect_recoverable(const workload_result &r, const std::string &where,
                          bool moved = false) {
    if (!r.created) return;  // nothing was acknowledged
    db_base *b = try_open();
    if (b == nullptr) {
      moved = true;
      // Index pages lost with the failed write: the data file alone
      // rebuilds the base.
      const int16_t code = db_error(nullptr);
      ASSERT_EQ(reorg(), 1) << where << ": the base does not open (" << code
                            << ") and the reorganisation fails with " << db_error(nullptr);
      ++unopenable_;
      b = try_open();
      ASSERT_NE(b, nullptr) << where << ": no open after the reorganisation";
    }
    // A definition cut short leaves the catalog rows inserted so far: the
    // table's row counts indexes whose rows never came. That is what the
    // program acknowledged, not damage; it finishes or removes them.
    const auto sound = [&](const std::string &problems) {
      return problems.empty() ||
             (r.failed_call == "define ITEM" &&
              problems == "(4) table 20 (ITEM): index rows missing");
    };
    const std::string problems = base_check(b);
    if (!sound(problems)) {
      close(b);
      ASSERT_EQ(reorg(), 1) << where << ": damaged (" << problems
                            << ") and the reorganisation fails with " << db_error(nullptr);
      b = try_open();
      ASSERT_NE(b, nullptr) << where << ": no open after the reorganisation";
      const std::string after = base_check(b);
      EXPECT_TRUE(sound(after)) << where << ": damaged (" << problems
                                << "), after the reorganisation: " << after;
      ++reorganised_;
      moved = true;
    }
    if (r.defined) expect_items(b, r, where, moved);
    close(b);
  }

  // MOVED: a reorganisation gave the records new addresses, so rows are
  // compared without their Address.
  void expect_items(db_base *b, const workload_result &r, const std::string &where, bool moved) {
    std::map<std::string, item_row> found = items(b);
    const size_t skip = moved ? sizeof(int32_t) : 0;
    const auto same = [skip](const item_row &x, const item_row &y) {
      return std::memcmp(reinterpret_cast<const char *>(&x) + skip,
                         reinterpret_cast<const char *>(&y) + skip, sizeof x - skip) == 0;
    };
    for (const auto &[name, row] : r.acked) {
      if (r.uncertain.count(name)) continue;
      auto it = found.find(name);
      if (it == found.end()) {
        ADD_FAILURE() << where << ": acknowledged " << name << " is missing";
        continue;
      }
      EXPECT_TRUE(same(it->second, row)) << where << ": " << name << " changed";
    }
    for (const auto &[name, after] : r.uncertain) {
      const auto before = r.acked.find(name);
      const auto now = found.find(name);
      const auto matches = [&](const item_row *state) {
        if (state == nullptr) return now == found.end();
        return now != found.end() && same(now->second, *state);
      };
      EXPECT_TRUE(matches(before == r.acked.end() ? nullptr : &before->second) ||
                  matches(after ? &*after : nullptr))
          << where << ": " << name << " is in neither state";
    }
    for (const auto &[name, row] : found)
      if (!r.acked.count(name) && !r.uncertain.count(name))
        ADD_FAILURE() << where << ": " << name << " was never acknowledged";
  }

  int reorganised_ = 0;  // replays whose base needed a reorganisation
  int unopenable_ = 0;   // of these, bases that did not open before it
};

}  // namespace faults_test

#endif
