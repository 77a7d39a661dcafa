// db_close under failing reads and locks: the codes that tell a caller the
// base stayed open (39, 37) are answered only when it did, so the caller's
// second close reaches a live base. (A released base answering 37 was
// closed twice by such a caller: a use after free.)
#include <gtest/gtest.h>

#include "faults/fault_fixture.h"

namespace faults_test {
namespace {

class close_faults : public fault_base {};

TEST_F(close_faults, a_released_base_never_answers_stay_open_codes) {
  file_setlocktiming(0, 0, 0);
  struct mode {
    fault_kind kind;
    uint16_t flags;
  };
  for (const mode m : {mode{fault_kind::read, 0},
                       mode{fault_kind::read, DB_OPEN_SHARED | DB_OPEN_INDEXSHARED},
                       mode{fault_kind::lock, DB_OPEN_SHARED | DB_OPEN_INDEXSHARED}}) {
    for (int32_t n = 1;; ++n) {
      empty_dir();
      fault_reset();
      create_with_item();
      db_base *b = open(m.flags);
      ASSERT_NE(b, nullptr);
      forget(b);
      for (int i = 0; i < 6; ++i) ASSERT_NE(insert(b, ("item " + std::to_string(i)).c_str()), 0);
      const int32_t first = fault_calls(m.kind);
      fault_arm(m.kind, n, fault_mode::persist);
      const int16_t ok = db_close(b);
      const int16_t code = db_error(nullptr);
      const bool struck = fault_failures(m.kind) > 0;
      fault_reset();
      if (!struck) break;  // past the close's last call of this kind
      (void)first;
      if (ok != 1 && (code == DB_ELOCKBASE || code == DB_EREAD)) {
        // The base stayed open: closing it again must work.
        EXPECT_EQ(db_close(b), 1) << "call " << n << ": " << db_error(nullptr);
      }
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace faults_test
