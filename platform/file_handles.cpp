// platform/file_handles.cpp - open, create, close, read, write and seek.
//
// Share modes are byte-range locks, not flock(): on network file systems
// flock() is emulated with whole-file byte-range locks and would collide with
// the engine's region locks, while byte-range locks are what those file
// systems carry between machines. The locks sit on bytes far beyond any
// offset a 32-bit signed position can reach, so they never meet a region
// lock or the data:
//
//   kShareByte   shared opens hold a read lock, read-write exclusive opens
//                and creates a write lock (which no other lock on it may
//                coexist with).
//   kSoloByte    read-only exclusive opens: a read-only descriptor cannot
//                hold a write lock, so such an open read-locks kSoloByte and
//                kShareByte and then checks that nobody else holds either;
//                shared opens check kSoloByte after taking kShareByte. Of two
//                racing opens at least one sees the other.
//
// Moving these bytes makes bases unsafe to share with older builds: DO NOT
// CHANGE THEM. All locks are open-file-description locks (F_OFD_*): they
// belong to the handle, so two handles of one process conflict like two
// programs, and closing one descriptor of a file does not drop the locks of
// another (classic POSIX record locks belong to the process and vanish when
// any descriptor of the file is closed).
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/fault_inject.h"
#include "platform/file_table.h"
#include "platform/syscall_count.h"

namespace platform_detail {
namespace {

// The share bytes need 64-bit file offsets in struct flock.
static_assert(sizeof(off_t) >= 8, "build with 64-bit file offsets");
constexpr int64_t kShareByte = int64_t{1} << 40;
constexpr int64_t kSoloByte = kShareByte + 1;

std::vector<open_file> g_files;

int close_counted(int fd) {
  syscall_count(sys_call::close);
  return ::close(fd);
}
file_fault_hook g_fault_hook = nullptr;
void *g_fault_context = nullptr;

// A handle belongs to the program that opened it. A child made by fork()
// shares the parent's open file descriptions, so a lock or unlock through
// an inherited handle would be the parent's own: an unlock there would free
// a region the parent still counts as held. The child therefore finds its
// inherited handles closed; closing its copies leaves the parent's locks in
// place. Their numbers stay reserved: code in the child still holds them
// (a base opened before the fork), and a cleanup through such a number must
// fail, not reach a file the child opened later. A mapping of the file
// goes too: it would keep the parent's open file description, and so its
// share mode, alive in the child. Only close(), munmap() and plain stores
// run here, as fork() requires.
void forget_handles_in_child() {
  for (open_file &f : g_files) {
    if (f.fd < 0) continue;
    map_drop(f);
    syscall_count(sys_call::close);
    ::close(f.fd);
    f.fd = -1;
    f.inherited = true;
  }
}

// EXCLUSIVE: the share mode taken keeps every other handle out; LENGTH:
// the file's length now.
fhandle add_entry(int fd, bool writable, bool exclusive, int64_t length) {
  static const bool fork_hook = pthread_atfork(nullptr, nullptr, forget_handles_in_child) == 0;
  (void)fork_hook;
  open_file entry;
  entry.fd = fd;
  entry.writable = writable;
  entry.exclusive = exclusive;
  entry.known_len = length;
  for (size_t i = 0; i < g_files.size(); ++i) {
    if (g_files[i].fd < 0 && !g_files[i].inherited) {
      g_files[i] = std::move(entry);
      return static_cast<fhandle>(i);
    }
  }
  if (g_files.size() >= INT16_MAX) return -1;
  g_files.push_back(std::move(entry));
  return static_cast<fhandle>(g_files.size() - 1);
}

// Takes the share mode of an open on FD; false when it conflicts.
bool take_share_mode(int fd, bool shared, bool writable) {
  if (shared) {
    if (!ofd_lock(fd, F_RDLCK, kShareByte, 1)) return false;
    if (ofd_conflicts(fd, F_WRLCK, kSoloByte, 1)) return false;
    return true;
  }
  if (writable) return ofd_lock(fd, F_WRLCK, kShareByte, 1);
  if (!ofd_lock(fd, F_RDLCK, kSoloByte, 1)) return false;
  if (!ofd_lock(fd, F_RDLCK, kShareByte, 1)) return false;
  return !ofd_conflicts(fd, F_WRLCK, kShareByte, 1) && !ofd_conflicts(fd, F_WRLCK, kSoloByte, 1);
}

}  // namespace

open_file *file_entry(fhandle h) {
  if (h < 0 || static_cast<size_t>(h) >= g_files.size() || g_files[h].fd < 0) return nullptr;
  return &g_files[h];
}

int32_t fault_check(file_op op, fhandle h, int32_t position, int32_t count) {
  if (!g_fault_hook) return count;
  return g_fault_hook(op, h, position, count, g_fault_context);
}

bool ofd_lock(int fd, short type, int64_t start, int64_t len) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  syscall_count(sys_call::lock);
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool ofd_conflicts(int fd, short type, int64_t start, int64_t len) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  syscall_count(sys_call::lock);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;  // cannot tell: assume the worst
  return fl.l_type != F_UNLCK;
}

void set_fault_hook(file_fault_hook hook, void *context) {
  g_fault_hook = hook;
  g_fault_context = context;
}

}  // namespace platform_detail

using namespace platform_detail;

// The new handle holds the file like a read-write exclusive open: a file
// that another handle has open, shared or not, is neither truncated nor
// taken, and while the handle lives no other open succeeds. So the share
// mode is taken before the truncation, never after it.
fhandle file_create(const char *path) {
  syscall_count(sys_call::open);
  const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  const bool mode_taken = take_share_mode(fd, false, true);
  if (mode_taken) syscall_count(sys_call::other);
  const int r = mode_taken ? ::ftruncate(fd, 0) : -1;
  const fhandle h = r == 0 ? add_entry(fd, true, true, 0) : fhandle{-1};
  if (h < 0) close_counted(fd);
  return h;
}

fhandle file_open(const char *path, uint16_t mode) {
  const bool shared = (mode & FILE_SHARED) != 0;
  const uint16_t access = mode & 0x7FFF;
  const bool writable = access != FILE_READ;
  syscall_count(sys_call::open);
  const int fd = ::open(path, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  syscall_count(sys_call::stat);
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || !take_share_mode(fd, shared, writable)) {
    close_counted(fd);  // drops whatever share locks were taken
    return -1;
  }
  const fhandle h = add_entry(fd, writable, !shared, st.st_size);
  if (h < 0) close_counted(fd);
  return h;
}

int file_close(fhandle h) {
  open_file *f = file_entry(h);
  if (!f) {
    // An inherited number is given up here, but nothing of this program was
    // open behind it: the answer is still a failure.
    if (h >= 0 && static_cast<size_t>(h) < g_files.size() && g_files[h].inherited)
      g_files[h] = open_file{};
    return -1;
  }
  const int fd = f->fd;
  map_drop(*f);
  *f = open_file{};
  return close_counted(fd) == 0 ? 0 : -1;
}

namespace {

// Moves COUNT bytes between the file and BUFFER in pieces of FILE_PIECE;
// MOVE transfers one piece (read or write). A piece read from the mapping
// skips MOVE, not the fault hook. Stops at the first piece that moves
// nothing; the result is the total moved.
template <typename Buffer, typename Move>
int32_t transfer(fhandle h, open_file &f, file_op op, int32_t count, Buffer *buffer,
                 Move move) {
  int32_t total = 0;
  while (count > 0) {
    int32_t n = count < FILE_PIECE ? count : FILE_PIECE;
    const int64_t pos = f.pos;
    // A write that would carry the file past the 32-bit offsets is refused:
    // nothing beyond could be addressed afterwards.
    if (op == file_op::write && (pos < 0 || pos + n > INT32_MAX)) break;
    n = fault_check(op, h, static_cast<int32_t>(pos), n);
    if (n <= 0) break;
    ssize_t r = -1;
    if constexpr (!std::is_const_v<Buffer>) {  // reads only
      if (map_read(f, pos, n, buffer)) r = n;
    }
    while (r < 0) {
      syscall_count(op == file_op::read ? sys_call::read : sys_call::write);
      r = move(f.fd, buffer, static_cast<size_t>(n), static_cast<off_t>(pos));
      if (r < 0 && errno != EINTR) break;
    }
    if (r <= 0) break;
    buffer += r;
    f.pos += r;
    if (f.pos > f.known_len) f.known_len = f.pos;
    total += static_cast<int32_t>(r);
    count -= static_cast<int32_t>(r);
  }
  return total;
}

}  // namespace

int32_t file_read(fhandle h, int32_t count, void *buffer) {
  open_file *f = file_entry(h);
  if (!f || count <= 0) return 0;
  if (fault_strikes(fault_kind::read)) return 0;
  return transfer(h, *f, file_op::read, count, static_cast<char *>(buffer), ::pread);
}

int32_t file_write(fhandle h, int32_t count, const void *buffer) {
  open_file *f = file_entry(h);
  if (!f || !f->writable || count <= 0) return 0;
  if (fault_strikes(fault_kind::write)) return 0;
  return transfer(h, *f, file_op::write, count, static_cast<const char *>(buffer), ::pwrite);
}

int32_t file_seek(fhandle h, int32_t offset, int origin) {
  open_file *f = file_entry(h);
  if (!f) return -1;
  if (origin < 0 || origin > 2) return -1;
  if (fault_strikes(fault_kind::seek)) return -1;
  const int64_t here = f->pos;
  if (fault_check(file_op::seek, h, static_cast<int32_t>(here), 0) < 0) return -1;
  // Compute the target first so that a position beyond 32 bits is refused
  // without moving.
  int64_t base = 0;
  if (origin == 1) base = here;
  if (origin == 2) {
    struct stat st {};
    syscall_count(sys_call::stat);
    if (fstat(f->fd, &st) != 0) return -1;
    base = st.st_size;
    f->known_len = st.st_size;
  }
  const int64_t target = static_cast<int64_t>(base) + offset;
  if (target < 0 || target > INT32_MAX) return -1;
  f->pos = target;
  return static_cast<int32_t>(target);
}

int file_ateof(fhandle h) {
  open_file *f = file_entry(h);
  if (!f) return 0;
  struct stat st {};
  syscall_count(sys_call::stat);
  if (fstat(f->fd, &st) != 0) return 0;
  f->known_len = st.st_size;
  return f->pos == st.st_size ? 1 : 0;
}

void file_setfault(file_fault_hook hook, void *context) { set_fault_hook(hook, context); }
