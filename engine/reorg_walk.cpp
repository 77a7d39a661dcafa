// engine/reorg_walk.cpp - walking the allocations of the old data file for
// a reorganisation, and reading a record's bytes from it (engine layer).
// The slot format is described in datafile/record_slots.cpp.
#include "engine/reorg_internal.h"

reorg_found reorg_walker::next(dat_slot *slot, int32_t *at) {
  const dat_header &h = df_->header;
  const int64_t place = offset_;
  const int64_t overhead = int64_t{h.slot_offset} + h.slot_size;
  // Whatever is not a sound allocation ends the walk here; below next_rec,
  // where every byte belongs to an allocation, that is damage.
  const reorg_found none = place < h.next_rec ? reorg_found::damaged : reorg_found::end;
  if (place + overhead > end_) return none;

  const int16_t code = err_get();  // dat_readslot leaves 37 on failure
  dat_slot s{};
  const bool read = dat_readslot(df_, offset_, &s) != 0;
  err_set(code);
  // The zeros the file is extended with: no slot ever written is blank.
  if (!read || dat_slotblank(df_, s)) return none;
  const int64_t size = dat_allocsize(df_, s);
  if (size <= 0 || size % h.fieldsize != 0 || place + size > end_) return none;

  *slot = s;
  *at = offset_;
  offset_ = static_cast<int32_t>(place + size);
  return reorg_found::allocation;
}

uint8_t *reorg_readbody(db_datafile *df, int32_t address, int32_t *length, int16_t *table) {
  // dat_readrec answers 0 both for a failure (with 37) and for a record of
  // no bytes (without a code): the cell tells them apart.
  err_clear();
  int16_t first_table = 0;
  const int32_t n =
      dat_readrec(df, address, nullptr, 0, &first_table, nullptr, nullptr, nullptr, nullptr);
  if (n == 0 && err_get() != 0) return nullptr;
  auto *body = static_cast<uint8_t *>(mem_alloc(n));
  if (body == nullptr) {
    err_set(DB_ENOMEM);
    return nullptr;
  }
  if (n > 0 &&
      dat_readrec(df, address, body, n, nullptr, nullptr, nullptr, nullptr, nullptr) != n) {
    mem_free(body);
    err_set(DB_EREAD);
    return nullptr;
  }
  *length = n;
  if (table != nullptr) *table = first_table;
  return body;
}
