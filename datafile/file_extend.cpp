// datafile/file_extend.cpp - growing a file by whole kilobytes of zeros.
//
// Used by the data file for its pre-extension and by the index file, which
// grows its own file the same way.

#include "datafile/datafile.h"
#include "tarvelo.h"

namespace {

constexpr int32_t kKilobyte = 1024;
constexpr int32_t kMaxChunkKb = 64;  // largest single write, in kilobytes

// Releases the chunk buffer on every path when it came from far memory.
struct chunk_buffer {
  void *block = nullptr;
  ~chunk_buffer() { mem_free(block); }
};

}  // namespace

int dat_extend(fhandle h, int32_t kilobytes) {
  if (kilobytes <= 0) return 1;
  int32_t chunk = kilobytes < kMaxChunkKb ? kilobytes : kMaxChunkKb;
  chunk_buffer owned;
  unsigned char fallback[kKilobyte];
  void *buffer = nullptr;
  owned.block = mem_alloc(chunk * kKilobyte);
  if (owned.block != nullptr) {
    buffer = owned.block;
  } else {
    // No far memory: one kilobyte at a time from the stack still works.
    buffer = fallback;
    chunk = 1;
  }
  mem_setlarge(buffer, 0, chunk * kKilobyte);
  bool ok = file_seek(h, 0, 2) >= 0;
  int32_t remaining = kilobytes;
  while (ok && remaining > chunk) {
    ok = file_write(h, chunk * kKilobyte, buffer) == chunk * kKilobyte;
    if (ok) remaining -= chunk;
  }
  if (ok && remaining > 0)
    ok = file_write(h, remaining * kKilobyte, buffer) == remaining * kKilobyte;
  if (!ok) err_set(DB_EWRITE);
  return ok ? 1 : 0;
}
