// platform/file_map.cpp - reads of exclusively held files from a mapping.
//
// While a handle holds its file exclusively (file_create, or file_open
// without FILE_SHARED, read-only or not) no other handle of this process or
// another can open the file, so nobody else writes it, and its bytes can be
// copied from a read-only shared mapping instead of fetched with pread: no
// system call per read. Writes stay pwrite; the page cache is one, so they
// show in the mapping at once.
//
// Invariants:
//  1. The mapping covers the file from offset 0 over kMapSpan bytes, all the
//     32-bit offsets, whatever the file's length. Mapping beyond the end of
//     a file is allowed; only touching a page wholly beyond it raises SIGBUS.
//     So the file is mapped once, at the first read, and never remapped as
//     it grows.
//  2. The mapping serves only bytes below KNOWN_LEN (file_table.h), the
//     length known to be in the file; a piece that reaches further goes to
//     pread, which finds the real end. Nothing else in this process can make
//     the file shorter than KNOWN_LEN.
//  3. Only a handle whose share mode keeps out every other writer is ever
//     mapped; the mode stays the same for the handle's life. The mapping goes
//     at close, and in a child made by fork(), whose inherited handles are
//     closed: a mapping holds the open file description, and with it the
//     share mode's locks, so one left behind would keep the file held after
//     its handle was closed.
//
// The share mode is a lock: a program that ignores it and truncates the
// file under this handle breaks (2), and a mapped read of the lost bytes
// raises SIGBUS where pread would have come back short.
#include <sys/mman.h>

#include <cstring>

#include "platform/file_table.h"
#include "platform/syscall_count.h"

namespace platform_detail {
namespace {

constexpr int64_t kMapSpan = int64_t{1} << 31;

// Maps the file of F; false (and no further attempts) when the system
// refuses, which leaves F reading with pread as if never mapped.
bool map_file(open_file &f) {
  syscall_count(sys_call::other);
  void *at = ::mmap(nullptr, static_cast<size_t>(kMapSpan), PROT_READ, MAP_SHARED | MAP_NORESERVE,
                    f.fd, 0);
  if (at == MAP_FAILED) {
    f.map_refused = true;
    return false;
  }
  f.map = static_cast<const char *>(at);
  return true;
}

}  // namespace

bool map_read(open_file &f, int64_t pos, int32_t n, char *buffer) {
  if (!f.exclusive || pos < 0 || pos + n > f.known_len || pos + n > kMapSpan) return false;
  if (!f.map && (f.map_refused || !map_file(f))) return false;
  std::memcpy(buffer, f.map + pos, static_cast<size_t>(n));
  return true;
}

void map_drop(open_file &f) {
  if (!f.map) return;
  syscall_count(sys_call::other);
  ::munmap(const_cast<char *>(f.map), static_cast<size_t>(kMapSpan));
  f.map = nullptr;
}

}  // namespace platform_detail
