// datafile/slot_walk.cpp - walking the allocations of a data file and
// checking that they lie back to back. Slot format:
// datafile/record_slots.cpp.
#include <algorithm>
#include <vector>

#include "datafile/datafile_internal.h"
#include "tarvelo.h"

int dat_readslot(db_datafile *df, int32_t offset, dat_slot *slot) {
  if (offset < DAT_FIRST_REC) {
    err_set(DB_EREAD);
    return 0;
  }
  return slot_read(df, offset, slot);
}

int32_t dat_allocsize(const db_datafile *df, const dat_slot &slot) {
  return static_cast<int32_t>(slot_overhead(df) + slot_capacity(slot));
}

int dat_slotblank(const db_datafile *df, const dat_slot &slot) {
  return slot_blank(df, slot) ? 1 : 0;
}

int dat_check(db_datafile *df, int32_t *count) {
  const dat_header &h = df->header;
  int32_t walked = 0;
  std::vector<int32_t> moved_to;      // targets named by moved first slots
  std::vector<int32_t> moved_copies;  // allocations flagged as moved copies, ascending
  int64_t offset = DAT_FIRST_REC;
  while (offset < h.next_rec) {
    dat_slot slot{};
    if (!slot_read(df, static_cast<int32_t>(offset), &slot)) return 0;
    int64_t size = int64_t{slot_overhead(df)} + slot_capacity(slot);
    if (size % h.fieldsize != 0) return 0;
    walked++;
    if (slot.flags & DAT_SLOT_MOVED) moved_to.push_back(slot.moved_to);
    if (slot.flags & DAT_SLOT_MOVEDCOPY) moved_copies.push_back(static_cast<int32_t>(offset));
    offset += size;
  }
  if (offset != h.next_rec) return 0;
  for (int32_t target : moved_to)
    if (!std::binary_search(moved_copies.begin(), moved_copies.end(), target)) return 0;
  if (count != nullptr) *count = walked;
  return 1;
}
