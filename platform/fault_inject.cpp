// platform/fault_inject.cpp - the counter table behind fault_strikes().
#include "platform/fault_inject.h"

#ifdef TARVELO_FAULT_INJECTION

namespace {

struct fault_counter {
  int32_t calls = 0;     // calls seen since the last reset
  int32_t failures = 0;  // of which made to fail
  int32_t strike = 0;    // the call number that fails; 0: none armed
  fault_mode mode = fault_mode::once;
};

fault_counter g_counters[kFaultKinds];

fault_counter &counter(fault_kind kind) { return g_counters[static_cast<int>(kind)]; }

}  // namespace

void fault_arm(fault_kind kind, int32_t n, fault_mode mode) {
  fault_counter &c = counter(kind);
  // The number is kept relative to the calls already seen, so arming does
  // not disturb the count a test reads afterwards.
  c.strike = n > 0 ? c.calls + n : 0;
  c.mode = mode;
}

void fault_reset() {
  for (fault_counter &c : g_counters) c = fault_counter{};
}

int32_t fault_calls(fault_kind kind) { return counter(kind).calls; }
int32_t fault_failures(fault_kind kind) { return counter(kind).failures; }

bool fault_strikes(fault_kind kind) {
  fault_counter &c = counter(kind);
  if (c.calls < INT32_MAX) ++c.calls;
  const bool fails = c.strike > 0 && (c.mode == fault_mode::persist ? c.calls >= c.strike
                                                                     : c.calls == c.strike);
  if (fails) ++c.failures;
  return fails;
}

#endif
