// Tests of reorganisation as the way back after a program died. Groups:
//   - a child process imports records into a base it opened exclusively
//     (index pages and the header kept in memory) and is killed with
//     SIGKILL at a random moment; after a reorganisation every record
//     whose insert had returned (the child reports each on a pipe) is
//     there, and the base is consistent.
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

#include "engine/reorg_fixture.h"

namespace reorg_test {
namespace {

constexpr int kSuiteKills = 4;
constexpr int kImport = 3000;  // records the child would insert if it lived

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
  // The child: opens TEST exclusively and inserts records until it is
  // killed, writing the number of each record whose insert returned to
  // FD. It never closes the base.
  [[noreturn]] void import(int fd) {
    char name[] = "test";
    db_base *b = db_open(name, path().c_str(), 0, 16, 4, nullptr, nullptr);
    if (b == nullptr) _exit(3);
    for (int32_t i = 0; i < kImport; ++i) {
      // Notes of varying length, so that allocations differ in size.
      std::string note(static_cast<size_t>(1 + i % 19), 'n');
      item_row r = make_item(item_name(i).c_str(), static_cast<int16_t>(i % 7), note.c_str(), i);
      if (insert(b, r) == 0) _exit(4);
      if (write(fd, &i, sizeof i) != sizeof i) _exit(5);
    }
    pause();  // everything imported: wait for the kill
    _exit(0);
  }

  // One round: a child killed after about AFTER reports and a pause of
  // DELAY_US microseconds; the numbers whose inserts returned.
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

    ASSERT_EQ(reorg(), 1) << db_error(nullptr);
    // The count of the table lags at most one record behind the data file.
    EXPECT_EQ(+info_.lost, 0);
    db_base *b = open_checked();
    ASSERT_NE(b, nullptr);
    const std::map<std::string, item_row> rows = items(b);
    for (int32_t i : returned) {
      auto it = rows.find(item_name(i));
      ASSERT_NE(it, rows.end()) << "record " << i << " of " << returned.size() << " is lost";
      EXPECT_EQ(+it->second.Qty, i);
      EXPECT_EQ(+it->second.Grp, i % 7);
    }
    // A record may be in the data file whose insert had not returned yet;
    // nothing else is.
    EXPECT_LE(rows.size(), returned.size() + 1);
    close(b);
  }
}

}  // namespace
}  // namespace reorg_test
