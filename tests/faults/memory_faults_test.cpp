// Exhausted memory: the workload replayed once for every allocation it
// makes, that one allocation failing, and a reorganisation likewise. The
// call that failed answers 21, a base left open still works, nothing leaks
// (the sanitizer build checks leaks after each test) and the base on disk
// holds what was acknowledged.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define TARVELO_LEAK_CHECK 1
#endif

#include <fstream>

#include "faults/fault_fixture.h"

namespace faults_test {
namespace {

// Creating a base writes the built-in catalog into it and loads it back;
// a failure inside either step is reported as that step's failure (52,
// 53), whatever its cause, and a reorganisation creates its new base so.
// Every other call reports the allocation itself.
bool reports_memory(int16_t code, bool creates) {
  return code == DB_ENOMEM || (creates && (code == DB_ECATWRITE || code == DB_ECATLOAD));
}

class memory_faults : public fault_base {
 protected:
  void restore(const reorg_test::dir_image &files) {
    empty_dir();
    for (const auto &[name, bytes] : files) {
      std::ofstream out(dir_.file(name), std::ios::binary);
      out.write(reinterpret_cast<const char *>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
  }

  // The leak check of the sanitizer build, run now so that a leak is
  // charged to this test rather than found when the program ends.
  static void expect_no_leaks() {
#ifdef TARVELO_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "memory leaked (see the report above)";
#endif
  }
};

class memory_workload : public memory_faults, public testing::WithParamInterface<bool> {};

// The parameter: the workload carries on after a failed change.
TEST_P(memory_workload, each_allocation_failing_answers_21) {
  fault_reset();
  workload w(path(), 0, GetParam());
  ASSERT_TRUE(w.run().completed);
  const int32_t calls = fault_calls(fault_kind::alloc);
  ASSERT_GT(calls, 0);

  int reported = 0;
  for (int32_t n = 1; n <= calls; ++n) {
    empty_dir();
    fault_reset();
    fault_arm(fault_kind::alloc, n);
    workload_result r = w.run();
    const bool struck = fault_failures(fault_kind::alloc) > 0;
    fault_reset();
    const std::string where = "allocation #" + std::to_string(n) + " (" +
                              (r.completed ? "completed" : r.failed_call) + ")";
    if (!r.completed) {
      ++reported;
      EXPECT_TRUE(struck) << where;
      EXPECT_TRUE(reports_memory(r.code, r.failed_call == "db_create")) << where << ": " << r.code;
    }
    for (int16_t code : r.carried) EXPECT_EQ(code, DB_ENOMEM) << where << " (carried on)";
    if (r.open != nullptr) {
      // The handle that met the failure goes on working.
      EXPECT_EQ(base_check(r.open), "") << where << ": the open base is inconsistent";
      if (r.defined) {
        item_row probe = make_item("probe after the failure");
        EXPECT_NE(insert(r.open, probe), 0) << where << ": " << db_error(r.open);
        r.acked["probe after the failure"] = probe;
      }
      close_left(r.open);
    }
    expect_recoverable(r, where);
    if (HasFailure()) break;
  }
  expect_no_leaks();
  std::printf("allocations%s: %d positions, %d reported\n", GetParam() ? " (carrying on)" : "",
              calls, reported);
}

INSTANTIATE_TEST_SUITE_P(runs, memory_workload, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "carrying_on" : "stopping");
                         });

TEST_F(memory_faults, each_allocation_of_a_reorganisation_failing_answers_21) {
  fault_reset();
  workload w(path(), 0);
  const workload_result done = w.run();
  ASSERT_TRUE(done.completed);
  const reorg_test::dir_image before = image();
  fault_reset();
  ASSERT_EQ(reorg(), 1) << db_error(nullptr);
  const int32_t reorg_calls = fault_calls(fault_kind::alloc);
  ASSERT_GT(reorg_calls, 0);

  int refused = 0;
  for (int32_t n = 1; n <= reorg_calls; ++n) {
    empty_dir();
    restore(before);
    fault_reset();
    fault_arm(fault_kind::alloc, n);
    const int16_t ok = reorg();
    const int16_t code = db_error(nullptr);
    fault_reset();
    const std::string where = "reorganisation allocation #" + std::to_string(n);
    if (ok != 1) {
      ++refused;
      EXPECT_TRUE(reports_memory(code, true)) << where << ": " << code;
      EXPECT_EQ(image(), before) << where << ": a refused reorganisation changed the files";
    }
    expect_recoverable(done, where, ok == 1);
    if (HasFailure()) break;
  }
  expect_no_leaks();
  std::printf("reorganisation allocations: %d positions, %d refused\n", reorg_calls,
              refused);
}

}  // namespace
}  // namespace faults_test
