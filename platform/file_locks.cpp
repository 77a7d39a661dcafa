// platform/file_locks.cpp - region locks with the semantics the engine needs.
//
// The engine expects region locks that
//  1. are exclusive: a lock overlapping any locked region fails, whichever
//     handle holds it, the same handle included (locks do not nest);
//  2. are released only by unlocking exactly the locked offset and length
//     through the handle that locked them;
//  3. let the holder read and write the bytes itself.
// Open-file-description locks give (1) between handles and (3); the OS lets
// a handle relock and split its own regions, so the handle's table of held
// regions (file_table.h) refuses those cases first and gives (2).
//
// A read-only handle cannot hold a write lock, so it locks with a read lock:
// that still excludes every writer handle, but two read-only handles of the
// file can hold the same region at once.
#include <fcntl.h>
#include <time.h>

#include <algorithm>

#include "platform/fault_inject.h"
#include "platform/file_table.h"

using namespace platform_detail;

namespace {

int32_t g_retries = 10;
int32_t g_retry_ms = 1000;
int32_t g_pause_ms = 100;

void sleep_ms(int32_t ms) {
  if (ms <= 0) return;
  struct timespec ts {
    ms / 1000, static_cast<long>(ms % 1000) * 1000000L
  };
  while (nanosleep(&ts, &ts) != 0) {
  }
}

bool overlaps_held(const open_file &f, int32_t offset, int32_t length) {
  const int64_t end = static_cast<int64_t>(offset) + length;
  return std::any_of(f.held.begin(), f.held.end(), [&](const held_region &r) {
    return offset < static_cast<int64_t>(r.offset) + r.length && r.offset < end;
  });
}

short lock_type(const open_file &f) { return f.writable ? F_WRLCK : F_RDLCK; }

// A refused seek answers -1, which must not pass for the offset -1.
bool seek_to(fhandle h, int32_t offset) { return offset >= 0 && file_seek(h, offset, 0) == offset; }

// One request without waiting; true when granted (and recorded).
bool try_lock(open_file &f, int32_t offset, int32_t length) {
  if (overlaps_held(f, offset, length)) return false;
  if (!ofd_lock(f.fd, lock_type(f), offset, length)) return false;
  f.held.push_back(held_region{offset, length});
  return true;
}

}  // namespace

int file_lock(fhandle h, int32_t offset, int32_t length, int16_t wait) {
  open_file *f = file_entry(h);
  if (!f || length <= 0 || !seek_to(h, offset)) return 0;
  // An injected refusal answers at once: the tests walk every lock of a
  // workload and must not sleep through the retries of each.
  if (fault_strikes(fault_kind::lock)) return 0;
  bool granted = try_lock(*f, offset, length);
  for (int32_t i = 0; !granted && wait && i < g_retries; ++i) {
    sleep_ms(g_retry_ms);
    granted = try_lock(*f, offset, length);
  }
  if (!granted) {
    sleep_ms(g_pause_ms);
    return 0;
  }
  return 1;
}

int file_unlock(fhandle h, int32_t offset, int32_t length) {
  open_file *f = file_entry(h);
  if (!f || !seek_to(h, offset)) return 0;
  auto it = std::find_if(f->held.begin(), f->held.end(), [&](const held_region &r) {
    return r.offset == offset && r.length == length;
  });
  if (it == f->held.end()) return 0;
  if (!ofd_lock(f->fd, F_UNLCK, offset, length)) return 0;
  f->held.erase(it);
  return 1;
}

int file_islocked(fhandle h, int32_t offset, int32_t length) {
  open_file *f = file_entry(h);
  if (!f || length <= 0 || !seek_to(h, offset)) return 0;
  if (overlaps_held(*f, offset, length)) return 1;
  return ofd_conflicts(f->fd, lock_type(*f), offset, length) ? 1 : 0;
}

void file_setlocktiming(int32_t retries, int32_t retry_ms, int32_t pause_ms) {
  if (retries >= 0) g_retries = retries;
  if (retry_ms >= 0) g_retry_ms = retry_ms;
  if (pause_ms >= 0) g_pause_ms = pause_ms;
}
