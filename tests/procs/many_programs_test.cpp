// K programs (2, 4, 8) change one shared base at the same time: inserts,
// increments in both lock disciplines, deletes and undeletes of their own
// records and of the others', with random pauses (procs_fixture.h). Then
// every acknowledged change is in the base exactly once.
//
// Two ways of meeting a held base lock:
//   - Retry: a busy handler that retries; no call may fail with 39.
//   - Refuse: no handler and a platform wait of a few milliseconds; calls
//     fail with 39, and such a call must have changed nothing (the counts
//     of the records would show it).
//
// Each case runs for one second. TARVELO_PROCS_SECONDS=N runs each for N
// seconds instead; TARVELO_PROCS_SEED fixes the seed of the first worker
// (the others take the following numbers). The figures of each run are
// printed.
#include "procs/procs_fixture.h"

namespace procs_test {
namespace {

struct many_case {
  int programs;
  contention how;
};

std::string case_name(const testing::TestParamInfo<many_case> &info) {
  return std::to_string(info.param.programs) + "Programs" +
         (info.param.how == contention::retry ? "Retry" : "Refuse");
}

class many_programs : public procs_base, public testing::WithParamInterface<many_case> {};

TEST_P(many_programs, EveryAcknowledgedChangeIsThereOnce) {
  const many_case c = GetParam();
  const double seconds = env_number("TARVELO_PROCS_SECONDS", 1.0);
  const uint32_t seed = env_seed("TARVELO_PROCS_SEED");
  SCOPED_TRACE("TARVELO_PROCS_SEED=" + std::to_string(seed));
  create_with_item();
  std::vector<pid_t> pids;
  for (int id = 0; id < c.programs; ++id)
    pids.push_back(start_worker(id, seconds, c.how, seed + static_cast<uint32_t>(id)));
  for (int id = 0; id < c.programs; ++id)
    EXPECT_EQ(finish(pids[static_cast<size_t>(id)]), 0) << "worker " << id;

  const log_totals logs = read_logs(c.programs);
  std::printf("%d programs, %.1f s: %d acknowledged changes of %zu records, %d calls refused "
              "with 39\n",
              c.programs, seconds, logs.changes, logs.records.size(), logs.busy_failures);
  if (c.how == contention::retry) {
    EXPECT_EQ(logs.busy_failures, 0);
  }
  EXPECT_GT(logs.changes, c.programs);
  verify_base(logs);
}

INSTANTIATE_TEST_SUITE_P(Procs, many_programs,
                         testing::Values(many_case{2, contention::retry},
                                         many_case{4, contention::retry},
                                         many_case{8, contention::retry},
                                         many_case{2, contention::refuse},
                                         many_case{4, contention::refuse},
                                         many_case{8, contention::refuse}),
                         case_name);

}  // namespace
}  // namespace procs_test
