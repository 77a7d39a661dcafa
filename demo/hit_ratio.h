// demo/hit_ratio.h - the page cache's hit ratio as the base information
// shows it.
#ifndef TARVELO_DEMO_HIT_RATIO_H
#define TARVELO_DEMO_HIT_RATIO_H

#include <cstdint>

// hit_ratio: HITS x 100 / CALLS in whole percent, truncated (1 hit in 3
// calls gives 33); computed wide enough that no count overflows it.
// REQUIRES: CALLS > 0.
inline int64_t hit_ratio(int32_t calls, int32_t hits) {
  return static_cast<int64_t>(hits) * 100 / calls;
}

#endif
