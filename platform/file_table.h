// platform/file_table.h - private to platform/: the table of open handles.
//
// A fhandle indexes this table. Each entry keeps the descriptor, how the
// handle was opened, and the regions locked through it (POSIX lets the owner
// of a lock lock it again and unlock any sub-range; the engine relies on the
// refusal of both, so the table decides those cases before the OS is asked).
#ifndef TARVELO_PLATFORM_FILE_TABLE_H
#define TARVELO_PLATFORM_FILE_TABLE_H

#include <cstdint>
#include <vector>

#include "platform/file_io.h"

namespace platform_detail {

struct held_region {
  int32_t offset;
  int32_t length;
};

// An entry with fd -1 is free, unless it is inherited: a handle the parent
// had open at fork(). Such a number stays reserved in the child until the
// child closes it, so the child's own opens never get it.
// POS is the handle's file position. The platform keeps it itself and moves
// bytes with pread/pwrite at it, so a seek costs no system call and a write
// one; nothing else uses the descriptor's own offset. A read costs one too,
// unless the handle is EXCLUSIVE and the bytes lie below KNOWN_LEN: those
// come from MAP (file_map.cpp).
// KNOWN_LEN is a length the file is known to have at least: its length at
// open, raised by every transfer through the handle that reached further,
// and set by every fstat of it.
struct open_file {
  int fd = -1;
  bool writable = false;
  bool inherited = false;
  bool exclusive = false;  // no other handle can open the file meanwhile
  std::vector<held_region> held;
  int64_t pos = 0;
  int64_t known_len = 0;
  const char *map = nullptr;  // the read-only mapping, once made
  bool map_refused = false;   // the system would not map the file: pread only
};

// The entry of H, or null when H is not an open handle (free or inherited).
open_file *file_entry(fhandle h);

// Copies N bytes at POS of F's file into BUFFER from its mapping, mapping
// the file first if need be; false when the piece must be read with pread
// instead (F not exclusive, bytes not known to be in the file, no mapping).
bool map_read(open_file &f, int64_t pos, int32_t n, char *buffer);
// Unmaps F's file, if it is mapped. Safe in a child just made by fork().
void map_drop(open_file &f);

// The fault hook of file_setfault; answers COUNT when none is set.
int32_t fault_check(file_op op, fhandle h, int32_t position, int32_t count);

// Open-file-description lock request on [start, start+len) of FD without
// waiting: TYPE is F_RDLCK, F_WRLCK or F_UNLCK. True when granted.
bool ofd_lock(int fd, short type, int64_t start, int64_t len);
// True when another open file description holds a lock that conflicts with
// a lock of TYPE on [start, start+len).
bool ofd_conflicts(int fd, short type, int64_t start, int64_t len);

}  // namespace platform_detail

#endif
