// platform/file_io.h - files, share modes and region locks.
//
// The only door to the file system for the engine. Operations report by
// their result and never set an error code or print; the calling layer
// chooses the code. Offsets, counts and sizes are signed 32-bit; a file
// handle is a signed 16-bit number, -1 meaning failure. Paths use '/'.
//
// Share modes (file_open):
//  - shared: other handles may open the file shared at the same time;
//  - exclusive: while open here, no other handle (in this process or
//    another) can open the file, and an exclusive open fails while any other
//    handle has it open.
// Region locks (file_lock): exclusive, do not nest (a second lock of an
// overlapping region fails even through the same handle), and are released
// only by unlocking exactly the same offset and length through the same
// handle. Two handles of one process conflict like two programs.
// A handle belongs to the program that opened it: a child made by fork()
// finds the handles it inherited closed. Their numbers stay reserved (every
// call through them fails) until the child closes them, which frees the
// number and answers -1; the child's own opens get other numbers meanwhile.
#ifndef TARVELO_PLATFORM_FILE_IO_H
#define TARVELO_PLATFORM_FILE_IO_H

#include <cstdint>
#include <cstdio>

using fhandle = int16_t;

// Mode word of file_open: bits 0..14 the access code, bit 15 sharing.
constexpr uint16_t FILE_READ = 0x0000;       // read only
constexpr uint16_t FILE_READWRITE = 0x0002;  // read and write
constexpr uint16_t FILE_SHARED = 0x8000;     // deny none; clear: deny read/write

// Pieces in which file_read and file_write move their bytes.
constexpr int32_t FILE_PIECE = 16384;

// file_create: create or truncate PATH, open it for reading and writing
// (mode 0666 less the umask), held exclusively like an exclusive open. -1 on
// failure, also when another handle has the file open (it is then left
// untouched, not truncated).
[[nodiscard]] fhandle file_create(const char *path);
// file_open: open an existing PATH with MODE; -1 when it cannot be opened or
// the share mode conflicts with another handle.
[[nodiscard]] fhandle file_open(const char *path, uint16_t mode);
// file_close: 0 on success, -1 on failure. Drops the handle's region locks.
int file_close(fhandle h);

// file_read/file_write: COUNT bytes at the current position, in pieces of
// FILE_PIECE; the result is the number moved (never negative). Less than
// COUNT means end of file, a full disk or an error. A handle held
// exclusively reads the bytes it knows to be in the file from a mapping of
// it, without a system call (platform/file_map.cpp).
int32_t file_read(fhandle h, int32_t count, void *buffer);
int32_t file_write(fhandle h, int32_t count, const void *buffer);
// file_seek: ORIGIN 0 start, 1 current position, 2 end. The new position, or
// -1 (also when it would not fit 32 bits).
int32_t file_seek(fhandle h, int32_t offset, int origin);
// file_ateof: 1 when the position is at the end of the file.
int file_ateof(fhandle h);

// file_lock: lock COUNT bytes at OFFSET. WAIT non-zero retries (by default
// 10 more tries one second apart). A refused lock pauses (by default 100 ms)
// before answering 0. The three lock calls leave the position at OFFSET.
int file_lock(fhandle h, int32_t offset, int32_t length, int16_t wait);
// file_unlock: 1 when exactly this region was held through H and is freed.
int file_unlock(fhandle h, int32_t offset, int32_t length);
// file_islocked: 1 when the region cannot be locked through H now.
int file_islocked(fhandle h, int32_t offset, int32_t length);

// Timing of refused locks. Defaults: 10 retries, 1000 ms apart, 100 ms pause.
// Tests shorten them; a negative value keeps the current setting.
void file_setlocktiming(int32_t retries, int32_t retry_ms, int32_t pause_ms);

int file_delete(const char *path);                // 1 on success
int file_rename(const char *from, const char *to);  // 1 on success
int32_t file_size(const char *path);  // 0 for a missing or empty file
int file_exists(const char *path);    // file or directory; 0 with ? or *

// path_split: every output may be null; each given one has room for 256
// bytes and gets at most 255 characters. The platform has a single drive,
// 0. The directory output ends with '/': the directory part of PATH when it
// is absolute, else the current directory followed by it. The extension is
// what follows the last '.' of the name, which is then cut there.
void path_split(const char *path, int16_t *drive, char *dir, char *name, char *ext);
int16_t drive_current();               // always 0
int16_t drive_select(int16_t drive);   // number of drives: 1
int dir_current(char *buffer);         // at least 256 bytes; ends with '/'
int dir_ofdrive(int16_t drive, char *buffer);
int dir_change(const char *path);
int dir_exists(const char *path);
int dir_make(const char *path);
int dir_remove(const char *path);

// line_read: a line of at most SIZE-1 characters into BUFFER, its line end
// ("\n", or "\r\n" as written by DOS tools) removed; longer lines come back
// in pieces. 1 when a line was read, 0 at end of input or on error.
int line_read(std::FILE *stream, char *buffer, int32_t size);
int text_write(std::FILE *stream, const char *text);  // 1 when no error
int line_write(std::FILE *stream, const char *text);  // text and "\n"

// Fault injection for tests. When a hook is set, every read, write and
// seek asks it first; it answers how many bytes the call may move (for seek:
// 0 lets it run), or -1 to make the call fail as the system would.
enum class file_op { read, write, seek };
using file_fault_hook = int32_t (*)(file_op op, fhandle h, int32_t position, int32_t count,
                                    void *context);
void file_setfault(file_fault_hook hook, void *context);

#endif
