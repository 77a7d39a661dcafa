// datafile/datafile_lifecycle.cpp - creating, opening and closing the data
// file. Header format: datafile/datafile_header.cpp.
#include <cstring>
#include <new>

#include "datafile/datafile_internal.h"
#include "tarvelo.h"

namespace {

constexpr int32_t kKilobyte = 1024;
constexpr int16_t kFieldSize = 8;
constexpr int16_t kSlotOffset = 4;
constexpr int16_t kSlotSize = 20;
constexpr int kStampTimeAt = 4;  // the TIME part of a TSTMP starts here

// Owns a handle under construction: closes its file and releases it unless
// the handle is handed out.
struct handle_guard {
  db_datafile *df = nullptr;
  bool file_open = false;
  ~handle_guard() {
    if (df == nullptr) return;
    if (file_open) (void)file_close(df->fd);  // failing path: the first code stands
    mem_free(df);
  }
  db_datafile *release() {
    db_datafile *out = df;
    df = nullptr;
    return out;
  }
};

db_datafile *new_handle() {
  void *block = mem_alloc(sizeof(db_datafile));
  if (block == nullptr) return nullptr;
  return new (block) db_datafile{};
}

// A shared opening writes back only lastuse at close. The close comes
// after the call bracket is left, so another program may by then have
// allocated or moved records; the rest of this copy (next_rec, released,
// change_count) can be older than the file and must not overwrite it.
int write_lastuse(db_datafile *df) {
  if (dat_isreadonly(df)) return 1;
  constexpr int32_t at = offsetof(dat_header, lastuse);
  constexpr int32_t size = sizeof df->header.lastuse;
  if (file_seek(df->fd, at, 0) != at) return 0;
  return file_write(df->fd, size, df->header.lastuse) == size ? 1 : 0;
}

}  // namespace

db_datafile *dat_create(const char *path, uint16_t header_flags, int32_t kilobytes) {
  handle_guard guard;
  guard.df = new_handle();
  if (guard.df == nullptr) {
    err_set(DB_ENOMEM);
    return nullptr;
  }
  db_datafile *df = guard.df;
  if (kilobytes < 1) kilobytes = 1;
  if (int64_t{kilobytes} * kKilobyte > INT32_MAX) {
    err_set(DB_EDATCREATE);
    return nullptr;
  }
  // The platform's create takes the file exclusively before it truncates
  // and hands that handle out: there is no moment in which the new, empty
  // file is open to others, and a file another handle has open is left
  // untouched.
  df->fd = file_create(path);
  if (df->fd < 0) {
    err_set(DB_EDATCREATE);
    return nullptr;
  }
  guard.file_open = true;

  dat_header &h = df->header;
  h.base_flags = header_flags;
  h.version = DAT_VERSION;
  h.fieldsize = kFieldSize;
  h.file_size = kilobytes * kKilobyte;
  h.next_rec = DAT_FIRST_REC;
  stamp_now(h.created);
  std::memcpy(h.lastuse, h.created, sizeof h.lastuse);
  h.open_count = 1;
  std::memcpy(h.scramble_key, h.created + kStampTimeAt, sizeof h.scramble_key);
  h.slot_offset = kSlotOffset;
  h.slot_size = kSlotSize;
  if (!dat_writeheader(df)) {
    err_set(DB_EDATCREATE);
    return nullptr;
  }
  // A failed pre-extension leaves its code; the file still works, it grows
  // again when records need room.
  if (kilobytes > 1) (void)dat_extend(df->fd, kilobytes - 1);
  df->open_flags = 0;
  return guard.release();
}

db_datafile *dat_open(const char *path, uint16_t open_flags) {
  handle_guard guard;
  guard.df = new_handle();
  if (guard.df == nullptr) {
    err_set(DB_ENOMEM);
    return nullptr;
  }
  db_datafile *df = guard.df;
  df->open_flags = open_flags;
  uint16_t mode = dat_isreadonly(df) ? FILE_READ : FILE_READWRITE;
  if (dat_isshared(df)) mode |= FILE_SHARED;
  df->fd = file_open(path, mode);
  if (df->fd < 0) {
    err_set(DB_EDATOPEN);
    return nullptr;
  }
  guard.file_open = true;
  // Old layouts are fixed in the copy only; the file takes them at the next
  // header write.
  if (!header_load(df, &df->header)) {
    err_set(DB_EDATOPEN);
    return nullptr;
  }
  dat_header &h = df->header;
  if (h.version > DAT_VERSION) {
    err_set(DB_EVERSION);
    return nullptr;
  }
  if (!header_usable(h)) {
    err_set(DB_EDATOPEN);
    return nullptr;
  }
  if (h.in_call != 0 || h.open_count != 0) err_set(DB_WINUSE);
  // Records that an opening which never closed wrote past the stored
  // next_rec stay where they are: next_rec moves behind them. An exclusive
  // opening writes the header below; a shared one publishes it with its
  // first allocation or changing call, from this copy.
  if (!take_over_unclosed(df)) {
    err_set(DB_EDATOPEN);
    return nullptr;
  }
  if (dat_isexclusive(df)) {
    h.open_count++;
    if (!dat_writeheader(df)) {
      err_set(DB_EDATOPEN);
      return nullptr;
    }
  }
  return guard.release();
}

int dat_close(db_datafile *df) {
  if (dat_isexclusive(df)) df->header.open_count--;
  stamp_now(df->header.lastuse);
  int written = dat_isshared(df) ? write_lastuse(df) : dat_writeheader(df);
  int closed = file_close(df->fd) == 0;
  mem_free(df);
  if (written && closed) return 1;
  err_set(DB_EDATCLOSE);
  return 0;
}
