// platform/syscall_count.h - counts of the system calls the platform makes.
//
// Every call into the kernel made by the file services is counted here, by
// kind, so that a program can tell how many system calls an engine call
// costs without a tracer. Always on: one relaxed increment per system call,
// which is nothing next to the call itself.
#ifndef TARVELO_PLATFORM_SYSCALL_COUNT_H
#define TARVELO_PLATFORM_SYSCALL_COUNT_H

#include <atomic>
#include <cstdint>

enum class sys_call : uint8_t {
  open,      // open(2)
  close,     // close(2)
  read,      // read(2), pread(2)
  write,     // write(2), pwrite(2)
  seek,      // lseek(2)
  stat,      // fstat(2), stat(2)
  lock,      // fcntl(2) region locks and their probes
  other,     // ftruncate, rename, unlink and the rest
  kinds_     // number of kinds
};

constexpr int SYS_CALL_KINDS = static_cast<int>(sys_call::kinds_);

namespace platform_detail {
extern std::atomic<uint64_t> g_syscalls[SYS_CALL_KINDS];
}

// Counts one system call of KIND.
inline void syscall_count(sys_call kind) {
  platform_detail::g_syscalls[static_cast<int>(kind)].fetch_add(1, std::memory_order_relaxed);
}

// The counts so far, by kind, and their sum.
struct syscall_totals {
  uint64_t by_kind[SYS_CALL_KINDS];
  uint64_t total() const {
    uint64_t sum = 0;
    for (uint64_t n : by_kind) sum += n;
    return sum;
  }
};
syscall_totals syscall_snapshot();

// Short lower-case name of KIND ("read", "lock" ...).
const char *syscall_name(sys_call kind);

#endif
