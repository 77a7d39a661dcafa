// Failing I/O: the workload replayed once for every read, write, seek and
// lock it makes, that one call failing (and, for writes, every later one:
// a disk that fills up). Each replay must end with a code from the call
// that failed, and the base on disk must hold what was acknowledged. The
// carry-on cases go on with the same handle after a failed change, as a
// program meeting a passing error would: what it acknowledged afterwards
// must be kept too.
#include <gtest/gtest.h>

#include <ostream>

#include "faults/fault_fixture.h"

namespace faults_test {
namespace {

struct io_case {
  const char *label;
  fault_kind kind;
  fault_mode mode;
  uint16_t open_flags;
  bool carry_on = false;  // the workload goes on after a failed change
  // Test names show the label, not the bytes of the case.
  friend void PrintTo(const io_case &c, std::ostream *os) { *os << c.label; }
};

class io_faults : public fault_base, public testing::WithParamInterface<io_case> {};

TEST_P(io_faults, every_failing_call_is_reported_and_the_base_survives) {
  const io_case &c = GetParam();
  file_setlocktiming(0, 0, 0);
  fault_reset();
  workload w(path(), c.open_flags, c.carry_on);
  const workload_result clean = w.run();
  ASSERT_TRUE(clean.completed) << clean.failed_call << " fails without a fault: " << clean.code;
  const int32_t calls = fault_calls(c.kind);
  ASSERT_GT(calls, 0);

  int reported = 0, absorbed = 0;
  for (int32_t n = 1; n <= calls; ++n) {
    empty_dir();
    fault_reset();
    fault_arm(c.kind, n, c.mode);
    const workload_result r = w.run();
    const bool struck = fault_failures(c.kind) > 0;
    fault_reset();
    const std::string where = std::string(c.label) + " #" + std::to_string(n) + " (" +
                              (r.completed ? "completed" : r.failed_call) + ")";
    if (!r.completed) {
      ++reported;
      EXPECT_TRUE(struck) << where << ": failed with no fault injected";
      EXPECT_NE(r.code, 0) << where << ": failed without a code";
    } else if (struck) {
      ++absorbed;
    }
    close_left(r.open);
    expect_recoverable(r, where);
    if (HasFailure()) break;  // one replay's story is enough to read
  }
  RecordProperty("calls", calls);
  std::printf("%s: %d positions, %d reported, %d absorbed, %d reorganised (%d not opening)\n",
              c.label, calls, reported, absorbed, reorganised_, unopenable_);
}

constexpr uint16_t kShared = DB_OPEN_SHARED | DB_OPEN_INDEXSHARED;

INSTANTIATE_TEST_SUITE_P(
    positions, io_faults,
    testing::Values(io_case{"write_once", fault_kind::write, fault_mode::once, 0},
                    io_case{"write_persist", fault_kind::write, fault_mode::persist, 0},
                    io_case{"read_once", fault_kind::read, fault_mode::once, 0},
                    io_case{"seek_once", fault_kind::seek, fault_mode::once, 0},
                    io_case{"shared_write_once", fault_kind::write, fault_mode::once, kShared},
                    io_case{"shared_read_once", fault_kind::read, fault_mode::once, kShared},
                    io_case{"shared_lock_once", fault_kind::lock, fault_mode::once, kShared},
                    io_case{"read_persist", fault_kind::read, fault_mode::persist, 0},
                    io_case{"shared_write_persist", fault_kind::write, fault_mode::persist,
                            kShared},
                    io_case{"shared_lock_persist", fault_kind::lock, fault_mode::persist,
                            kShared},
                    io_case{"write_once_carry_on", fault_kind::write, fault_mode::once, 0, true},
                    io_case{"read_once_carry_on", fault_kind::read, fault_mode::once, 0, true},
                    io_case{"seek_once_carry_on", fault_kind::seek, fault_mode::once, 0, true},
                    io_case{"shared_write_once_carry_on", fault_kind::write, fault_mode::once,
                            kShared, true},
                    io_case{"shared_read_once_carry_on", fault_kind::read, fault_mode::once,
                            kShared, true},
                    io_case{"shared_lock_once_carry_on", fault_kind::lock, fault_mode::once,
                            kShared, true}),
    [](const testing::TestParamInfo<io_case> &info) { return std::string(info.param.label); });

}  // namespace
}  // namespace faults_test
