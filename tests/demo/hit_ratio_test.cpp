// The base information's hit ratio.
//
// Groups:
//   HitRatio - whole percent, truncated, for counts up to the 32-bit range.
#include "demo/hit_ratio.h"

#include <gtest/gtest.h>

namespace {

TEST(HitRatio, TruncatesAndDoesNotOverflow) {
  struct {
    int32_t calls, hits;
    int64_t percent;
  } cases[] = {
      {3, 1, 33},
      {3, 2, 66},
      {379, 367, 96},  // truncated, not rounded
      {5, 5, 100},
      {7, 0, 0},
      {40000000, 30000000, 75},  // hits x 100 passes the 32-bit range
      {2147483647, 2147483647, 100},
  };
  for (const auto &c : cases)
    EXPECT_EQ(hit_ratio(c.calls, c.hits), c.percent) << c.hits << " of " << c.calls;
}

}  // namespace
