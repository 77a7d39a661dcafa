// platform/file_paths.cpp - delete, rename, size, existence, path splitting
// and directories on POSIX paths.
//
// There are no drive letters: the platform has one drive, number 0, and a
// colon is an ordinary character of a file name. Paths are limited to 255
// characters, as everywhere in the engine; longer ones are refused.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/file_io.h"
#include "platform/syscall_count.h"

namespace {

constexpr size_t kPathRoom = 256;

// Copies PATH into the 256-byte work area; false when it does not fit.
bool work_copy(char (&room)[kPathRoom], const char *path) {
  const size_t n = std::strlen(path);
  if (n >= kPathRoom) return false;
  std::memcpy(room, path, n + 1);
  return true;
}

bool has_wildcard(const char *path) { return std::strpbrk(path, "?*") != nullptr; }

}  // namespace

int file_delete(const char *path) {
  char room[kPathRoom];
  if (!work_copy(room, path)) return 0;
  syscall_count(sys_call::other);
  return ::unlink(room) == 0 ? 1 : 0;
}

int file_rename(const char *from, const char *to) {
  char a[kPathRoom], b[kPathRoom];
  if (!work_copy(a, from) || !work_copy(b, to)) return 0;
  syscall_count(sys_call::other);
  return std::rename(a, b) == 0 ? 1 : 0;
}

int32_t file_size(const char *path) {
  char room[kPathRoom];
  struct stat st {};
  if (!work_copy(room, path)) return 0;
  syscall_count(sys_call::stat);
  if (::stat(room, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
}

int file_exists(const char *path) {
  char room[kPathRoom];
  struct stat st {};
  if (!work_copy(room, path) || has_wildcard(room)) return 0;
  syscall_count(sys_call::stat);
  return ::stat(room, &st) == 0 ? 1 : 0;
}

void path_split(const char *path, int16_t *drive, char *dir, char *name, char *ext) {
  if (drive) *drive = drive_current();
  const char *slash = std::strrchr(path, '/');
  const char *base = slash ? slash + 1 : path;
  const int dir_len = slash ? static_cast<int>(slash - path) + 1 : 0;
  // Every output holds at most 255 characters: a longer path is cut, never
  // written past the 256 bytes of an output.
  if (dir) {
    // Absolute directory parts stand as they are; relative ones (and no
    // directory at all) are taken from the current directory.
    char cwd[kPathRoom] = "";
    if (!(slash && path[0] == '/') && !dir_current(cwd)) cwd[0] = '\0';
    const size_t cwd_len = std::strlen(cwd);
    const size_t part = std::min(static_cast<size_t>(dir_len), kPathRoom - 1 - cwd_len);
    std::memcpy(dir, cwd, cwd_len);
    std::memcpy(dir + cwd_len, path, part);
    dir[cwd_len + part] = '\0';
  }
  const char *dot = std::strrchr(base, '.');
  if (name) {
    // With the extension asked for, the name is cut at its last '.'.
    const size_t keep = ext && dot ? static_cast<size_t>(dot - base) : std::strlen(base);
    std::snprintf(name, kPathRoom, "%.*s", static_cast<int>(std::min(keep, kPathRoom - 1)), base);
  }
  if (ext) std::snprintf(ext, kPathRoom, "%s", dot ? dot + 1 : "");
}

int16_t drive_current() { return 0; }

int16_t drive_select(int16_t) { return 1; }

int dir_current(char *buffer) {
  if (!::getcwd(buffer, kPathRoom - 1)) return 0;
  const size_t n = std::strlen(buffer);
  if (n > 1 && buffer[n - 1] != '/') {
    buffer[n] = '/';
    buffer[n + 1] = '\0';
  }
  return 1;
}

int dir_ofdrive(int16_t, char *buffer) { return dir_current(buffer); }

int dir_change(const char *path) {
  char room[kPathRoom];
  if (!work_copy(room, path)) return 0;
  const size_t n = std::strlen(room);
  if (n > 1 && room[n - 1] == '/') room[n - 1] = '\0';
  return ::chdir(room) == 0 ? 1 : 0;
}

int dir_exists(const char *path) {
  char room[kPathRoom];
  struct stat st {};
  if (!work_copy(room, path)) return 0;
  const size_t n = std::strlen(room);
  if (n > 1 && room[n - 1] == '/') room[n - 1] = '\0';
  return ::stat(room, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int dir_make(const char *path) {
  char room[kPathRoom];
  return work_copy(room, path) && ::mkdir(room, 0777) == 0 ? 1 : 0;
}

int dir_remove(const char *path) {
  char room[kPathRoom];
  return work_copy(room, path) && ::rmdir(room) == 0 ? 1 : 0;
}
