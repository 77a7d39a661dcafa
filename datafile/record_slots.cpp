// datafile/record_slots.cpp - record slots: reading and writing slot
// headers, reading records, deletion marks and released space.
//
// An allocation at record address A (A >= 1024, allocations back to back
// from 1024 to next_rec, each a multiple of fieldsize):
//
//   A                      slot_offset bytes never written: they keep the
//                          zeros of the pre-extension; byte A is the
//                          record's lock byte
//   A + slot_offset        slot header, slot_size bytes (20; 16 in files
//                          of the older layout)
//   ... + slot_size        length record bytes, then slack spare bytes
//
// size = slot_offset + slot_size + length + slack, so the file can be
// walked allocation by allocation; length and slack keep describing their
// own allocation after the record has moved away.
//
// Slot header (struct dat_slot, little-endian):
//
// OFFSET SIZE NAME            MEANING
//      0 l    moved_to        allocation now holding the record when flag
//                             0x0001 is set; 0 otherwise
//      4 l    length          record bytes stored in this allocation
//      8 l    slack           spare bytes after them a longer version may use
//     12 w    table           table number of the record
//     14 w    flags           0x0001 moved, 0x0002 holds a moved record,
//                             0x0004 deleted, 0x0008 bytes scrambled
//     16 l    record_version  1 when first written, +1 at every rewrite;
//                             absent in the older layout (reads as 1)
//
// Invariants:
//  (1) A record's address is its first allocation and never changes.
//  (2) At most one move is followed: a moved first slot points straight at
//      the allocation holding the current bytes, which has flag 0x0002.
//  (3) Scrambled bytes are scrambled with the address of the allocation
//      holding them; the flag 0x0008 of that allocation's slot tells.
//  (4) Nothing is ever freed for reuse: given-up space is only counted in
//      released, next_rec only grows.
#include <cstring>

#include "datafile/datafile_internal.h"
#include "tarvelo.h"

namespace {

constexpr int16_t kOldSlotSize = 16;
constexpr int32_t kWritePiece = 4096;  // slot header and bytes go out in pieces of this

// The file position of the slot of the allocation at PLACE, or -1.
int32_t slot_position(const db_datafile *df, int32_t place) {
  int64_t pos = int64_t{place} + df->header.slot_offset;
  return pos > INT32_MAX ? -1 : static_cast<int32_t>(pos);
}

bool seek_slot(db_datafile *df, int32_t place) {
  int32_t pos = slot_position(df, place);
  return pos >= 0 && file_seek(df->fd, pos, 0) == pos;
}

bool address_valid(const db_datafile *df, dbadr address) {
  return address >= DAT_FIRST_REC && address < df->header.next_rec;
}

}  // namespace

namespace {

// The slot in the slot_size bytes at BYTES; false when its numbers cannot
// describe an allocation.
bool slot_parse(const db_datafile *df, const uint8_t *bytes, dat_slot *slot) {
  dat_slot s{};
  std::memcpy(&s, bytes, df->header.slot_size);
  if (df->header.slot_size == kOldSlotSize) s.record_version = 1;
  bool ok = s.length >= 0 && s.slack >= 0 && slot_capacity(s) <= INT32_MAX;
  if (ok && (s.flags & DAT_SLOT_MOVED)) ok = s.moved_to >= DAT_FIRST_REC;
  if (ok) *slot = s;
  return ok;
}

}  // namespace

bool slot_load(db_datafile *df, int32_t place, dat_slot *slot) {
  uint8_t bytes[sizeof(dat_slot)];
  int32_t size = df->header.slot_size;
  return seek_slot(df, place) && file_read(df->fd, size, bytes) == size &&
         slot_parse(df, bytes, slot);
}

bool slot_blank(const db_datafile *df, const dat_slot &slot) {
  // slot_load gives the older layout record version 1: it is not stored.
  bool version_blank = df->header.slot_size == kOldSlotSize || slot.record_version == 0;
  return slot.moved_to == 0 && slot.length == 0 && slot.slack == 0 && slot.table == 0 &&
         slot.flags == 0 && version_blank;
}

int slot_read(db_datafile *df, int32_t place, dat_slot *slot) {
  if (slot_load(df, place, slot)) return 1;
  err_set(DB_EREAD);
  return 0;
}

int slots_read(db_datafile *df, dbadr address, dat_slots *slots, slot_bound bound) {
  bool ok = bound == slot_bound::allocated ? address_valid(df, address) : address >= DAT_FIRST_REC;
  if (ok) ok = slot_load(df, address, &slots->first);
  // Beyond the allocations this copy knows of, another program may have
  // allocated; the zeros written in advance mean that none did.
  if (ok && address >= df->header.next_rec) ok = !slot_blank(df, slots->first);
  if (!ok) {
    err_set(DB_EREAD);
    return 0;
  }
  slots->moved = (slots->first.flags & DAT_SLOT_MOVED) != 0;
  slots->current = address;
  if (slots->moved) {
    slots->current = slots->first.moved_to;
    if (!slot_read(df, slots->current, &slots->second)) return 0;
  }
  return 1;
}

int slot_write(db_datafile *df, int32_t place, const dat_slot &slot) {
  int32_t size = df->header.slot_size;
  return seek_slot(df, place) && file_write(df->fd, size, &slot) == size ? 1 : 0;
}

int slot_write_record(db_datafile *df, int32_t place, const dat_slot &slot, const void *record,
                      int32_t length, bool scramble) {
  if (!seek_slot(df, place)) return 0;
  // The bytes pass through a piece of stack so that scrambling never
  // touches the caller's buffer; the first piece also carries the slot.
  uint8_t piece[kWritePiece];
  int32_t used = df->header.slot_size;
  std::memcpy(piece, &slot, used);
  const uint8_t *bytes = static_cast<const uint8_t *>(record);
  int32_t done = 0;
  for (;;) {
    int32_t take = length - done;
    if (take > kWritePiece - used) take = kWritePiece - used;
    if (take > 0) {
      std::memcpy(piece + used, bytes + done, take);
      if (scramble) dat_scramble(df, place, piece + used, take, done);
    }
    used += take;
    done += take;
    if (file_write(df->fd, used, piece) != used) return 0;
    if (done == length) return 1;
    used = 0;
  }
}

int32_t dat_readrec(db_datafile *df, dbadr address, void *buffer, int32_t bufsize, int16_t *table,
                    int32_t *first_size, int32_t *version, int16_t *deleted, int16_t *moved_copy) {
  // Only the slot itself is checked, not next_rec: a shared reader's copy
  // may be older than the file, and records another program wrote since
  // are whole once their slot is there.
  dat_slots slots{};
  if (!slots_read(df, address, &slots, slot_bound::anywhere)) return 0;
  const dat_slot &holder = slots.holder();
  int32_t length = holder.length;
  if (buffer != nullptr) {
    // The position is right after the last slot read.
    bool ok = length <= bufsize && file_read(df->fd, length, buffer) == length;
    if (!ok) {
      err_set(DB_EREAD);
      return 0;
    }
    if (holder.flags & DAT_SLOT_SCRAMBLED)
      dat_scramble(df, slots.current, static_cast<uint8_t *>(buffer), length, 0);
  }
  if (table != nullptr) *table = slots.first.table;
  if (first_size != nullptr)
    *first_size = static_cast<int32_t>(df->header.slot_size + slot_capacity(slots.first));
  if (version != nullptr) *version = holder.record_version;
  if (deleted != nullptr) *deleted = (slots.first.flags & DAT_SLOT_DELETED) ? 1 : 0;
  if (moved_copy != nullptr) *moved_copy = (slots.first.flags & DAT_SLOT_MOVEDCOPY) ? 1 : 0;
  return length;
}

int dat_loadrec(db_datafile *df, dbadr address, int32_t expect, void **body, int32_t *length,
                int32_t *version, int16_t *deleted) {
  *body = nullptr;
  *length = 0;
  if (expect < 0) expect = 0;
  if (expect > kWritePiece) expect = kWritePiece;
  const int32_t size = df->header.slot_size;
  uint8_t head[sizeof(dat_slot) + kWritePiece];
  const int32_t pos = address >= DAT_FIRST_REC ? slot_position(df, address) : -1;
  const int32_t got =
      pos >= 0 && file_seek(df->fd, pos, 0) == pos ? file_read(df->fd, size + expect, head) : 0;
  dat_slot first{};
  bool ok = got >= size && slot_parse(df, head, &first);
  // As in slots_read: beyond the allocations this copy knows of, a blank
  // slot means that no program allocated there.
  if (ok && address >= df->header.next_rec) ok = !slot_blank(df, first);
  if (!ok) {
    err_set(DB_EREAD);
    return 0;
  }
  const bool moved = (first.flags & DAT_SLOT_MOVED) != 0;
  int32_t n = 0;
  if (moved) {
    // The bytes are elsewhere: the reads of dat_readrec.
    n = dat_readrec(df, address, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (n == 0 && err_get() != 0) return 0;
  } else {
    n = first.length;
  }
  auto *bytes = static_cast<uint8_t *>(mem_alloc(n));
  if (bytes == nullptr) {
    err_set(DB_ENOMEM);
    return 0;
  }
  int32_t v = first.record_version;
  if (moved) {
    ok = dat_readrec(df, address, bytes, n, nullptr, nullptr, &v, nullptr, nullptr) == n;
  } else {
    // What the first read brought, then the rest from where it stopped.
    int32_t have = got - size < n ? got - size : n;
    std::memcpy(bytes, head + size, have);
    ok = have == n || file_read(df->fd, n - have, bytes + have) == n - have;
    if (ok && (first.flags & DAT_SLOT_SCRAMBLED)) dat_scramble(df, address, bytes, n, 0);
  }
  if (!ok) {
    mem_free(bytes);
    if (err_get() == 0) err_set(DB_EREAD);
    return 0;
  }
  *body = bytes;
  *length = n;
  if (version != nullptr) *version = v;
  if (deleted != nullptr) *deleted = (first.flags & DAT_SLOT_DELETED) ? 1 : 0;
  return 1;
}

int dat_markdeleted(db_datafile *df, dbadr address) {
  dat_slot first{};
  bool ok = address_valid(df, address) && slot_read(df, address, &first);
  if (ok) {
    first.flags |= DAT_SLOT_DELETED;
    ok = slot_write(df, address, first);
  }
  if (!ok) err_set(DB_EDELMARK);
  return ok ? 1 : 0;
}

int dat_cleardeleted(db_datafile *df, dbadr address) {
  dat_slot first{};
  bool ok = address_valid(df, address) && slot_read(df, address, &first) &&
            (first.flags & DAT_SLOT_DELETED) != 0;
  if (ok) {
    first.flags &= static_cast<uint16_t>(~DAT_SLOT_DELETED);
    ok = slot_write(df, address, first);
  }
  if (!ok) err_set(DB_EUNDELETE);
  return ok ? 1 : 0;
}

int dat_release(db_datafile *df, dbadr address) {
  dat_slots slots{};
  bool ok = slots_read(df, address, &slots, slot_bound::allocated);
  if (ok) {
    int64_t freed = slot_capacity(slots.holder()) + slot_overhead(df);
    df->header.released = static_cast<int32_t>(df->header.released + freed);
    if (dat_isshared(df)) ok = dat_writeheader(df);
  }
  if (!ok) err_set(DB_EWRITE);
  return ok ? 1 : 0;
}
