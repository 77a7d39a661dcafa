// platform/syscall_count.cpp - the table behind platform/syscall_count.h.
#include "platform/syscall_count.h"

namespace platform_detail {
std::atomic<uint64_t> g_syscalls[SYS_CALL_KINDS];
}

syscall_totals syscall_snapshot() {
  syscall_totals t{};
  // Counters load one by one, so calls counted meanwhile may show in some kinds only.
  for (int i = 0; i < SYS_CALL_KINDS; ++i)
    t.by_kind[i] = platform_detail::g_syscalls[i].load(std::memory_order_relaxed);
  return t;
}

const char *syscall_name(sys_call kind) {
  // Same order as sys_call, whose value is the index.
  static const char *const names[SYS_CALL_KINDS] = {"open", "close", "read",  "write",
                                                    "seek", "stat",  "lock", "other"};
  const int i = static_cast<int>(kind);
  // kinds_ itself, 8, is out of range and gives "?".
  return i >= 0 && i < SYS_CALL_KINDS ? names[i] : "?";
}
