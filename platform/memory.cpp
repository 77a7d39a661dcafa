// platform/memory.cpp - blocks in 16-byte units on the C++ runtime heap.
#include "platform/memory.h"

#include "platform/fault_inject.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include <unistd.h>

namespace {

constexpr std::align_val_t kUnitAlign{16};
constexpr int32_t kUnit = 16;

int32_t g_fail_after = -1;  // <0: never fail

bool is_marker(const void *p) { return p == mem_zeromarker(); }

// MemAvailable of /proc/meminfo in bytes, or -1 when it cannot be read.
int64_t meminfo_available() {
  FILE *f = std::fopen("/proc/meminfo", "r");
  if (!f) return -1;
  char line[256];
  int64_t kb = -1;
  while (std::fgets(line, sizeof line, f)) {
    long long v;
    if (std::sscanf(line, "MemAvailable: %lld kB", &v) == 1) {
      kb = v;
      break;
    }
  }
  std::fclose(f);
  return kb < 0 ? -1 : kb * 1024;
}

}  // namespace

void *mem_zeromarker() { return reinterpret_cast<void *>(UINTPTR_MAX); }

void *mem_alloc(int32_t size) {
  if (size == 0) return mem_zeromarker();
  if (size < 0) return nullptr;
  if (fault_strikes(fault_kind::alloc)) return nullptr;
  if (g_fail_after == 0) return nullptr;
  if (g_fail_after > 0) --g_fail_after;
  const int64_t units = (static_cast<int64_t>(size) + kUnit - 1) / kUnit;
  return ::operator new(static_cast<size_t>(units * kUnit), kUnitAlign, std::nothrow);
}

void mem_free(void *block) {
  if (block == nullptr || is_marker(block)) return;
  ::operator delete(block, kUnitAlign);
}

int32_t mem_avail() {
  int64_t bytes = meminfo_available();
  if (bytes < 0) {
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    bytes = (pages > 0 && page_size > 0) ? static_cast<int64_t>(pages) * page_size : 0;
  }
  return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

void *mem_set(void *dest, int value, uint16_t count) {
  if (count) std::memset(dest, value, count);
  return dest;
}

void *mem_move(void *dest, const void *src, uint16_t count) {
  if (count) std::memmove(dest, src, count);
  return dest;
}

// The large forms keep the 16-bit path for small counts; memmove already
// copies overlapping blocks in the safe direction, so larger counts need no
// byte loop of their own on a flat address space.
void *mem_setlarge(void *dest, int value, int32_t count) {
  if (count > 0) std::memset(dest, value, static_cast<size_t>(count));
  return dest;
}

void *mem_movelarge(void *dest, const void *src, int32_t count) {
  if (count > 0) std::memmove(dest, src, static_cast<size_t>(count));
  return dest;
}

void mem_failafter(int32_t n) { g_fail_after = n < 0 ? -1 : n; }
