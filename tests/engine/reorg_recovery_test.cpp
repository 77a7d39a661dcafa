// Tests of reorganisation as the way back after a program died. Groups:
//   - a child process imports records into a base it opened exclusively
//     (index pages, index descriptors, raised table counts and the header
//     kept in memory), deleting half of each batch after a flush, and is
//     killed with SIGKILL at a random moment without closing; the base
//     opens with the warning 31; after a reorganisation every record whose
//     insert had returned (the child reports each on a pipe) is there
//     unless its delete had returned too, and the base is consistent.
//
// The suite runs a few kill points. TARVELO_REORG_KILLS=N runs N of them
// instead (for example 500, outside the suite's time budget), with the
// seed of each printed when it fails; TARVELO_REORG_SEED fixes the first.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "engine/reorg_fixture.h"

namespace reorg_test {
namespace {

constexpr int kSuiteKills = 4;
constexpr int kImport = 3000;  // records the child would insert if it lived
constexpr size_t kBatch = 40;  // inserts between two flushes

int kill_count() {
  const char *env = std::getenv("TARVELO_REORG_KILLS");
  const int n = env != nullptr ? std::atoi(env) : 0;
  return n > 0 ? n : kSuiteKills;
}

uint32_t first_seed() {
  const char *env = std::getenv("TARVELO_REORG_SEED");
  return env != nullptr ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10))
                        : std::random_device{}();
}

std::string item_name(int32_t i) { return "import " + std::to_string(100000 + i); }

class reorg_recovery : public reorg_base {
 protected:
  // The child: opens TEST exclusively and inserts records in batches of
  // kBatch until it is killed, writing the number of each record whose
  // insert returned to FD; after each batch it flushes and deletes every
  // other record of it, writing ~number for each delete that returned. It
  // never closes the base.
  [[noreturn]] void import(int fd) {
    char name[] = "test";
    db_base *b = db_open(name, path().c_str(), 0, 16, 4, nullptr, nullptr);
    if (b == nullptr) _exit(3);
    std::vector<int32_t> batch;
    for (int32_t i = 0; i < kImport; ++i) {
      // Notes of varying length, so that allocations differ in size.
      std::string note(static_cast<size_t>(1 + i % 19), 'n');
      item_row r = make_item(item_name(i).c_str(), static_cast<int16_t>(i % 7), note.c_str(), i);
      if (insert(b, r) == 0) _exit(4);
      if (write(fd, &i, sizeof i) != sizeof i) _exit(5);
      batch.push_back(r.Address);
      if (batch.size() < kBatch) continue;
      if (db_flush(b) != 1) _exit(6);
      for (size_t k = 1; k < batch.size(); k += 2) {
        if (db_delete(b, ITEM, batch[k], nullptr) != 1) _exit(7);
        const int32_t gone = ~(i - static_cast<int32_t>(batch.size() - 1 - k));
        if (write(fd, &gone, sizeof gone) != sizeof gone) _exit(5);
      }
      batch.clear();
    }
    pause();  // everything imported: wait for the kill
    _exit(0);
  }

  // One round: a child killed after about AFTER reports and a pause of
  // DELAY_US microseconds; the numbers whose inserts returned, and ~number
  // of those whose deletes returned.
  std::set<int32_t> kill_child(int after, int delay_us) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close_fd(fds[0]);
      import(fds[1]);
    }
    close_fd(fds[1]);
    std::set<int32_t> returned;
    int32_t i = 0;
    while (static_cast<int>(returned.size()) < after && read(fds[0], &i, sizeof i) == sizeof i)
      returned.insert(i);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
    // Reports written before the kill are still in the pipe.
    while (read(fds[0], &i, sizeof i) == sizeof i) returned.insert(i);
    close_fd(fds[0]);
    return returned;
  }
  static void close_fd(int fd) { (void)::close(fd); }
};

TEST_F(reorg_recovery, EveryReturnedInsertSurvivesAKillAndAReorganisation) {
  const int rounds = kill_count();
  uint32_t seed = first_seed();
  for (int round = 0; round < rounds; ++round, ++seed) {
    SCOPED_TRACE("TARVELO_REORG_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    create_with_item();

    const int after = std::uniform_int_distribution<int>(0, 600)(rng);
    const int delay_us = std::uniform_int_distribution<int>(0, 3000)(rng);
    const std::set<int32_t> returned = kill_child(after, delay_us);

    std::set<int32_t> inserted, deleted;
    for (int32_t i : returned) (i >= 0 ? inserted : deleted).insert(i >= 0 ? i : ~i);

    // A read-only opening writes nothing and tells that the base was left open.
    db_base *b = open(DB_OPEN_READONLY | DB_OPEN_INDEXREADONLY);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(db_error(b), DB_WINUSE);
    close(b);

    ASSERT_EQ(reorg(), 1) << db_error(nullptr);
    // A stored count lags behind the data file, or runs ahead by the one
    // delete under way: a lowered count is written at once.
    EXPECT_LE(+info_.lost, 1);
    b = open_checked();
    ASSERT_NE(b, nullptr);
    const std::map<std::string, item_row> rows = items(b);
    // The delete under way, if the last batch was complete: its first
    // record to go whose delete had not returned. It may be either way.
    int32_t under_way = -1;
    const int32_t last = inserted.empty() ? -1 : *inserted.rbegin();
    if ((last + 1) % static_cast<int32_t>(kBatch) == 0) {
      for (int32_t n = last + 2 - static_cast<int32_t>(kBatch); n <= last; n += 2)
        if (deleted.count(n) == 0) {
          under_way = n;
          break;
        }
    }
    size_t kept = 0;
    for (int32_t i : inserted) {
      auto it = rows.find(item_name(i));
      if (deleted.count(i) != 0) {
        EXPECT_EQ(it, rows.end()) << "record " << i << " was deleted";
        continue;
      }
      ++kept;
      if (i == under_way) continue;
      ASSERT_NE(it, rows.end()) << "record " << i << " of " << inserted.size() << " is lost";
      EXPECT_EQ(+it->second.Qty, i);
      EXPECT_EQ(+it->second.Grp, i % 7);
    }
    // A record may be in the data file whose insert had not returned yet,
    // or whose delete had not; nothing else is.
    EXPECT_LE(rows.size(), kept + 1);
    close(b);
  }
}

}  // namespace
}  // namespace reorg_test
