// datafile/unclean_end.cpp - taking over the records of an opening that
// never closed. Slot format: datafile/record_slots.cpp.
//
// An exclusive opening keeps next_rec in its header copy and writes it only
// when the file grows, a record moves, or at close. A program killed in
// between leaves whole records beyond the stored next_rec, and
// open_count raised. Were next_rec taken as stored, the next allocation
// would be written over them. So an opening that finds open_count raised
// walks the allocations from the stored next_rec for as long as they are
// sound, and puts next_rec behind the last. The walk ends at the zeros the
// file was extended with: no slot ever written is blank.
//
// Moving next_rec past something that merely looks like an allocation
// costs some bytes, never a record; stopping short would cost records.
//
// open_count stays raised after such an end (exclusive openings count up
// and down from it), so every later opening walks, in every mode. Hence a
// shared opening need not publish its copy at open: every copy is past the
// records, and the file's next_rec only ever comes from such copies. Shared
// openings allocate only with next_rec published, so in_call alone (a
// shared program killed in a call) leaves nothing to take over.
#include "datafile/datafile_internal.h"

namespace {

// The allocation at PLACE is one the walk may step over: its slot loads,
// is not blank, and heads an allocation of whole units inside the file's
// END. Its size, or 0 when it is none.
int64_t sound_allocation(db_datafile *df, int32_t place, int32_t end) {
  dat_slot slot{};
  if (int64_t{place} + slot_overhead(df) > end) return 0;
  if (!slot_load(df, place, &slot) || slot_blank(df, slot)) return 0;
  int64_t size = int64_t{slot_overhead(df)} + slot_capacity(slot);
  if (size % df->header.fieldsize != 0 || place + size > end) return 0;
  return size;
}

}  // namespace

int take_over_unclosed(db_datafile *df) {
  dat_header &h = df->header;
  if (h.open_count == 0) return 1;
  int32_t end = file_seek(df->fd, 0, 2);
  if (end < 0) return 0;
  int64_t place = h.next_rec;
  while (int64_t size = sound_allocation(df, static_cast<int32_t>(place), end)) place += size;
  h.next_rec = static_cast<int32_t>(place);
  return 1;
}
