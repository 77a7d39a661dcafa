// records/record_locks.cpp - record locks and the trial lock (record layer).
//
// A record lock is one byte of the data file at the record's address: the
// first byte of its allocation, which the data file never writes. Record
// addresses start at 1024, past the header, so a record lock never overlaps
// the call bracket's lock on bytes 0 and 1; an address below 1024 is
// refused in a shared base, where locking it would block every other
// program's bracket. Locks are taken only in a shared base that is not
// read-only; elsewhere a single user needs none. A lock request never
// waits for the holder and never asks the busy handler.
#include "records/records_internal.h"

namespace {

constexpr int32_t kLockBytes = 1;

bool locking_needed(const db_base *base) {
  return dat_isshared(base->datafile) && !dat_isreadonly(base->datafile);
}

}  // namespace

int16_t rec_lock(db_base *base, int32_t dbadr) {
  if (!locking_needed(base)) return 1;
  if (dbadr < DAT_FIRST_REC || !file_lock(base->datafile->fd, dbadr, kLockBytes, 0)) {
    err_set(DB_ELOCKREC);
    return 0;
  }
  return 1;
}

int16_t rec_unlock(db_base *base, int32_t dbadr) {
  if (!locking_needed(base)) return 1;
  if (dbadr < DAT_FIRST_REC || !file_unlock(base->datafile->fd, dbadr, kLockBytes)) {
    err_set(DB_EUNLOCKREC);
    return 0;
  }
  return 1;
}

int16_t rec_islocked(db_base *base, int32_t dbadr) {
  if (!dat_isshared(base->datafile) || dbadr < DAT_FIRST_REC) return 0;
  return file_islocked(base->datafile->fd, dbadr, kLockBytes) ? 1 : 0;
}
