// platform/fault_inject.h - failures on demand for the reliability tests.
//
// Builds configured with TARVELO_FAULT_INJECTION (the sanitizer test build)
// keep one counter per kind of operation: file_read, file_write, file_seek,
// file_lock and mem_alloc (of a non-zero size) each count their calls, and a
// test arms a kind so that its n-th call from now fails the way the system
// would make it fail: a read or write moves nothing, a seek answers -1, a
// lock is refused at once (no retries, no pause), an allocation answers
// null. Other builds compile fault_strikes() to a constant false and have no
// control calls, so release code carries no trace of this.
//
// The counters are plain (not atomic): the engine is single-threaded, and a
// child made by fork() starts with a copy of its parent's table.
#ifndef TARVELO_PLATFORM_FAULT_INJECT_H
#define TARVELO_PLATFORM_FAULT_INJECT_H

#include <cstdint>

enum class fault_kind : uint8_t { read, write, seek, lock, alloc };
constexpr int kFaultKinds = 5;

#ifdef TARVELO_FAULT_INJECTION

// once: only the n-th call fails; the calls after it work again (a
// transient error). persist: the n-th call and every later one fail (a disk
// that died, memory that stays exhausted).
enum class fault_mode : uint8_t { once, persist };

// The n-th call of KIND from now on (N >= 1) fails; N <= 0 disarms KIND.
void fault_arm(fault_kind kind, int32_t n, fault_mode mode = fault_mode::once);
// Disarms every kind and sets every counter to 0.
void fault_reset();
// Calls of KIND since the last fault_reset (the failed ones included).
int32_t fault_calls(fault_kind kind);
// Calls of KIND that were made to fail since the last fault_reset.
int32_t fault_failures(fault_kind kind);

// Counts one call of KIND; true when that call is to fail. Called by the
// platform's operations only.
bool fault_strikes(fault_kind kind);

#else

inline bool fault_strikes(fault_kind) { return false; }

#endif

#endif
