// An import killed with SIGKILL at a random moment, alone on a base it
// opened exclusively, or on a shared base beside two programs that go on
// changing it (procs_fixture.h workers). The import reports every insert
// that returned on a pipe. Afterwards:
//   - the base opens, with the warning 31 where it is due: after an
//     exclusive opening that never closed, or when the import died inside
//     a call (the in-call count stays raised);
//   - in shared mode the other programs finished without a failure, and
//     when the import died between two calls the base is complete and
//     consistent as it stands. A call cut off half-way is not undone: its
//     record may lack keys, so the others' deletes and updates of that one
//     record may be refused with 27 (logged, and the record then left out
//     of the comparison). A split cut off leaves the tree searchable, so
//     no other record may be refused;
//   - a reorganisation keeps every record whose insert had returned and
//     every change the other programs acknowledged; both checks pass.
//
// (tests/engine/reorg_recovery_test.cpp kills exclusive imports in many
// more places; this test adds the programs that carry on and the check
// tool.) The suite runs three kills per mode; TARVELO_KILL_RUNS=N runs N,
// TARVELO_KILL_SEED fixes the first seed.
#include <poll.h>

#include "engine/reorg_fixture.h"
#include "procs/procs_fixture.h"

namespace procs_test {
namespace {

constexpr int kSurvivors = 2;
constexpr int kImport = 5000;  // records the import would insert if it lived

std::string import_name(int32_t i) { return "imp-" + std::to_string(i); }

struct kill_case {
  bool shared;
};

class killed_programs : public procs_base, public testing::WithParamInterface<kill_case> {
 protected:
  // The import: inserts until it is killed and writes the number of each
  // record whose insert returned to FD. It never closes the base.
  [[noreturn]] void import(int fd, bool shared) {
    set_contention(contention::retry);
    char name[] = "test";
    db_base *b = db_open(name, path().c_str(), shared ? kShared : 0, 16, 4, nullptr, nullptr);
    if (b == nullptr) _exit(3);
    for (int32_t i = 0; i < kImport; ++i) {
      item_row r = make_item(import_name(i).c_str(), 0, "", 0);
      step_record(&r);
      int16_t offending = 0;
      if (db_insert(b, ITEM, &r, &offending) != 1) _exit(4);
      if (write(fd, &i, sizeof i) != sizeof i) _exit(5);
    }
    for (;;) pause();
  }

  // Starts the import, kills it after about AFTER reports and DELAY_US
  // more microseconds; the numbers whose inserts returned.
  std::set<int32_t> import_and_kill(bool shared, int after, int delay_us) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      ::close(fds[0]);
      import(fds[1], shared);
    }
    ::close(fds[1]);
    std::set<int32_t> returned;
    int32_t i = 0;
    pollfd p{fds[0], POLLIN, 0};
    while (static_cast<int>(returned.size()) < after && poll(&p, 1, 10000) == 1 &&
           read(fds[0], &i, sizeof i) == sizeof i)
      returned.insert(i);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    EXPECT_TRUE(kill_now(pid)) << "the import ended by itself";
    while (read(fds[0], &i, sizeof i) == sizeof i) returned.insert(i);
    ::close(fds[0]);
    return returned;
  }

  int16_t in_call() const {
    const std::vector<uint8_t> h = file_bytes(file("DAT"));
    return static_cast<int16_t>(h.at(0) | h.at(1) << 8);
  }

  // The warning of a read-only opening (which writes nothing).
  int16_t open_warning(bool shared) {
    db_base *b = open(static_cast<uint16_t>((shared ? kShared : 0) | DB_OPEN_READONLY |
                                            DB_OPEN_INDEXREADONLY));
    if (b == nullptr) return -1;
    const int16_t code = db_error(b);
    close(b);
    return code;
  }
};

std::string case_name(const testing::TestParamInfo<kill_case> &info) {
  return info.param.shared ? "Shared" : "Exclusive";
}

TEST_P(killed_programs, ReturnedInsertsSurviveAndTheOthersCarryOn) {
  const bool shared = GetParam().shared;
  const int rounds = static_cast<int>(env_number("TARVELO_KILL_RUNS", 3));
  uint32_t seed = env_seed("TARVELO_KILL_SEED");
  int died_inside = 0;
  int damaged = 0;
  for (int round = 0; round < rounds; ++round, ++seed) {
    SCOPED_TRACE("TARVELO_KILL_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    create_with_item();

    std::vector<pid_t> others;
    const int workers = shared ? kSurvivors : 0;
    for (int id = 0; id < workers; ++id)
      others.push_back(start_worker(id, 0.6, contention::retry,
                                    seed * 8 + static_cast<uint32_t>(id), true));
    const int after = std::uniform_int_distribution<int>(0, 300)(rng);
    const int delay_us = std::uniform_int_distribution<int>(0, 3000)(rng);
    const std::set<int32_t> returned = import_and_kill(shared, after, delay_us);
    for (int id = 0; id < workers; ++id)
      EXPECT_EQ(finish(others[static_cast<size_t>(id)]), 0) << "worker " << id;

    log_totals logs = read_logs(workers);
    for (int32_t i : returned) logs.records[import_name(i)].inserted = true;
    // The insert under way when the import died may have reached the data
    // file.
    const std::set<std::string> maybe = {
        import_name(returned.empty() ? 0 : *returned.rbegin() + 1)};

    const bool inside = in_call() != 0;
    died_inside += inside;
    // Changes the others saw refused by what the killed call left: only
    // the record that call was inserting.
    for (const std::string &name : logs.half_done) {
      EXPECT_TRUE(inside && maybe.count(name) != 0) << name << " refused a change with 27";
    }
    damaged += static_cast<int>(logs.half_done.size());
    EXPECT_EQ(open_warning(shared), (!shared || inside) ? DB_WINUSE : 0);
    if (shared && !inside) {
      SCOPED_TRACE("killed between two calls, before the reorganisation");
      verify_base(logs, maybe);
    }

    char name[] = "test";
    reorginfo info{};
    ASSERT_EQ(db_reorg(name, path().c_str(), 64, 0, &info), 1) << db_error(nullptr);
    SCOPED_TRACE("after the reorganisation");
    verify_base(logs, maybe);
    if (HasFailure()) break;
    std::printf("%s kill %d: %zu inserts returned, %d changes by the others, %s, "
                "%zu changes refused with 27, %d records copied, %d lost\n",
                shared ? "shared" : "exclusive", round, returned.size(), logs.changes,
                !shared ? "no bracket" : inside ? "inside a call" : "between calls",
                logs.half_done.size(), info.copied, info.lost);
  }
  if (shared) {
    std::printf("%d of %d kills inside a call; %d changes of the others refused with 27 "
                "after them\n",
                died_inside, rounds, damaged);
  }
}

INSTANTIATE_TEST_SUITE_P(Procs, killed_programs,
                         testing::Values(kill_case{false}, kill_case{true}), case_name);

}  // namespace
}  // namespace procs_test
