// engine/call_bracket.cpp - the call bracket: entering and leaving with
// nesting, the in-call count, the change check with its reload, the busy
// handler, and db_busyhandler, db_lockbase, db_unlockbase (engine layer).
//
// The bracket's state lives in the data file: the lock region is bytes 0
// and 1, the in-call count the 16-bit value at offset 0 and the change
// counter the 32-bit value at offset 8 (header layout:
// datafile/datafile_header.cpp); the nesting depth is in the data-file
// handle. Invariants: engine/engine.h.
#include "engine/engine.h"

#include <cstddef>
#include <cstring>

namespace {

// The lock region of the base: the in-call count's two bytes. Record locks
// sit at record addresses (1024 and up), so they never meet it.
constexpr int32_t kLockOffset = 0;
constexpr int32_t kLockLength = 2;
constexpr int32_t kInCallOffset = offsetof(dat_header, in_call);
constexpr int32_t kCounterOffset = offsetof(dat_header, change_count);
static_assert(kInCallOffset == 0 && kCounterOffset == 8);

// Program-wide; none at start.
db_busyfn g_busy = nullptr;

// Asks the busy handler what to do after a failed lock (LOCKING 1) or
// release (LOCKING 0); without one the answer is to give up.
int16_t busy_decision(int16_t locking) { return g_busy ? g_busy(locking) : DB_BUSY_GIVEUP; }

// The in-call count as the file holds it now, into the copy. Other
// programs raise and lower it without touching the change counter, so the
// copy is stale whenever another program went through a bracket since this
// one last read the header: counting on from the copy would leave the
// file's count raised (or lowered) for good. 37 when it cannot be read;
// the copy is then counted on from.
//
// The change counter comes in the same read (bytes 0 to 11) and is held for
// the change check that follows the entry: both fields change only under
// the lock this program now holds, so the counter is still the file's when
// the check takes it.
void read_incall(db_datafile *df) {
  uint8_t head[kCounterOffset + sizeof df->entry_counter];
  constexpr int32_t size = sizeof head;
  df->entry_counter_held = false;
  if (file_seek(df->fd, kInCallOffset, 0) == kInCallOffset &&
      file_read(df->fd, size, head) == size) {
    std::memcpy(&df->header.in_call, head + kInCallOffset, sizeof df->header.in_call);
    std::memcpy(&df->entry_counter, head + kCounterOffset, sizeof df->entry_counter);
    df->entry_counter_held = true;
    return;
  }
  err_set(DB_EREAD);
}

// Writes the in-call count of the copy to the file; 38 when it fails.
void write_incall(db_datafile *df) {
  constexpr int32_t size = sizeof df->header.in_call;
  if (file_seek(df->fd, kInCallOffset, 0) == kInCallOffset &&
      file_write(df->fd, size, &df->header.in_call) == size)
    return;
  err_set(DB_EWRITE);
}

bool lock_region(db_datafile *df) {
  if (df->open_flags & DAT_OPEN_NOLOCK) return true;
  return file_lock(df->fd, kLockOffset, kLockLength, 1) != 0;
}

bool unlock_region(db_datafile *df) {
  if (df->open_flags & DAT_OPEN_NOLOCK) return true;
  return file_unlock(df->fd, kLockOffset, kLockLength) != 0;
}

// The change counter as the file holds it now; false (and 37) when it
// cannot be read.
bool read_counter(db_datafile *df, int32_t *counter) {
  constexpr int32_t size = sizeof *counter;
  if (file_seek(df->fd, kCounterOffset, 0) == kCounterOffset &&
      file_read(df->fd, size, counter) == size)
    return true;
  err_set(DB_EREAD);
  return false;
}

// Another program changed the base: drop what this one holds of it and
// read it again, each step only after the one before succeeded. Field
// descriptors and relations are not read again, nor are tables and indexes
// added since the open counted.
bool reload(db_base *base) {
  if (!ind_reset(base->indexfile)) return false;
  if (!dat_readheader(base->datafile)) {
    err_set(DB_EREAD);
    return false;
  }
  return eng_reloadtables(base) && eng_reloadindexes(base);
}

}  // namespace

int16_t eng_enter(db_datafile *df) {
  if (!dat_isshared(df)) return 1;
  if (df->depth > 0) {
    ++df->depth;
    return 1;
  }
  bool obtained = false;
  int16_t decision = DB_BUSY_RETRY;
  while (!obtained && decision == DB_BUSY_RETRY) {
    obtained = lock_region(df);
    if (!obtained) {
      decision = busy_decision(1);
      if (decision == DB_BUSY_CARRYON) obtained = true;
      else if (decision == DB_BUSY_GIVEUP) err_set(DB_ELOCKBASE);
    }
  }
  if (!obtained) return 0;
  if (!dat_isreadonly(df)) {
    // Read under the lock: no other program changes it until the leave.
    read_incall(df);
    ++df->header.in_call;
    write_incall(df);
  }
  df->depth = 1;
  return 1;
}

int16_t eng_leave(db_datafile *df) {
  if (!dat_isshared(df)) return 1;
  // A leave without a held bracket would lower the in-call count of the
  // file below what the programs inside hold and release a lock this
  // program does not own: refuse it and touch nothing.
  if (df->depth <= 0) {
    err_set(DB_EUNLOCKBASE);
    return 0;
  }
  if (--df->depth > 0) return 1;
  df->entry_counter_held = false;
  // Still inside the lock: the count is written before the release.
  if (!dat_isreadonly(df)) {
    --df->header.in_call;
    write_incall(df);
  }
  bool released = false;
  int16_t decision = DB_BUSY_RETRY;
  while (!released && decision == DB_BUSY_RETRY) {
    released = unlock_region(df);
    if (!released) {
      decision = busy_decision(0);
      if (decision == DB_BUSY_CARRYON) released = true;
      else if (decision == DB_BUSY_GIVEUP) err_set(DB_EUNLOCKBASE);
    }
  }
  return released ? 1 : 0;
}

int16_t eng_checkchanges(db_base *base, int16_t write) {
  db_datafile *df = base->datafile;
  if (!dat_isshared(df) || df->depth != 1) return 1;
  int32_t counter = df->entry_counter;
  const bool held = df->entry_counter_held;
  df->entry_counter_held = false;
  if (!held && !read_counter(df, &counter)) return 1;  // the call goes on with 37 pending
  if (counter != df->header.change_count && !reload(base)) return 0;
  df->header.change_count = counter;
  if (write == 1) {
    df->header.change_count = counter + 1;
    if (!dat_writeheader(df)) err_set(DB_EWRITE);
  }
  return 1;
}

int16_t eng_begin(db_base *base, int16_t write) {
  if (!eng_enter(base->datafile)) return 0;
  if (eng_checkchanges(base, write)) return 1;
  // The check's code is the one to report, even when the leave fails too.
  int16_t code = err_get();
  (void)eng_leave(base->datafile);
  err_set(code);
  return 0;
}

void db_busyhandler(db_busyfn handler) { g_busy = handler; }

int16_t db_lockbase(db_base *base, int16_t write) {
  cat_callframe frame(base);
  return eng_begin(base, write);
}

int16_t db_unlockbase(db_base *base) {
  cat_callframe frame(base);
  return eng_leave(base->datafile);
}
