// datafile/datafile_header.cpp - reading, writing and growing the data file
// header.
//
// Data file layout: bytes 0 to 1023 are the header; record allocations lie
// back to back from offset 1024 up to next_rec (slot format:
// datafile/record_slots.cpp); from next_rec to file_size the file holds
// zeros written in advance. All numbers are little-endian; w is a signed
// 16-bit, l a signed 32-bit integer.
//
// Header (struct dat_header, the same bytes in memory and on disk):
//
// OFFSET SIZE NAME            MEANING
//      0 w    in_call         programs inside a call bracket now; bytes 0-1
//                             are also the bracket's lock region
//      2 w    base_flags      persistent base flags; 0x0100 scramble every
//                             record; other bits stored, not interpreted
//      4 w    version         format version, 0x0200; greater is refused
//      6 w    fieldsize       allocation unit (8): every allocation is a
//                             multiple of it
//      8 l    change_count    raised by every changing call of a shared
//                             opening; other programs reload when it moves
//     12 l    file_size       file size in bytes as last extended
//     16 l    next_rec        where the next allocation goes; below it all
//                             is allocated
//     20 l    systable_rec    address of the SYS_TABLE row describing itself
//     24 l    syscolumn_rec   address of the first SYS_COLUMN row
//     28 l    sysindex_rec    address of the first SYS_INDEX row
//     32 l    systable_root   root page of index 1 of SYS_TABLE
//     36 l    syscolumn_root  root page of index 1 of SYS_COLUMN
//     40 l    sysindex_root   root page of index 1 of SYS_INDEX
//     44 l    released        bytes given up by deleted and moved records
//     48 12   created         TSTMP of creation: day, month (bytes), year
//                             (w), hour, minute, second, spare byte,
//                             fraction (l)
//     60 12   lastuse         TSTMP set at every close of a writable opening
//     72 w    spare           stored and reported, never written
//     74 w    open_count      programs having the base open exclusively
//     76 8    scramble_key    record scrambler key; the first three bytes
//                             count. At creation a copy of bytes 52-59
//     84 w    slot_offset     distance from a record address to its slot (4)
//     86 w    slot_size       slot header bytes: 20, or 16 in the older
//                             layout (0 in very old files means 16)
//     88 680  (unused)        zeros
//    768 256  collation       key text translation, entry c the character c
//                             becomes in key form, 0 the default; read,
//                             never filled by the engine
#include <cstring>

#include "datafile/datafile_internal.h"
#include "tarvelo.h"

namespace {

constexpr int32_t kKilobyte = 1024;
constexpr int32_t kMinGrowthKb = 8;  // files grow ahead of use by at least this
constexpr int16_t kSlotSize = 20;
constexpr int16_t kOldSlotSize = 16;
constexpr int kStampTimeAt = 4;  // the TIME part of a TSTMP starts here

// Files written before the key existed have none: they take the TIME part
// of created, as new files do.
void fill_scramble_key(dat_header &h) {
  int32_t high = 0;
  std::memcpy(&high, h.scramble_key + 4, sizeof high);
  if (h.scramble_key[0] == 0 && h.scramble_key[1] == 0 && h.scramble_key[2] == 0 && high == 0)
    std::memcpy(h.scramble_key, h.created + kStampTimeAt, sizeof h.scramble_key);
}

// Sets file_size to the file's end and writes the header; used after every
// extension so that the copy says what the file holds.
int record_file_size(db_datafile *df) {
  int32_t end = file_seek(df->fd, 0, 2);
  if (end < 0) return 0;
  df->header.file_size = end;
  return dat_writeheader(df);
}

}  // namespace

bool header_usable(const dat_header &h) {
  return h.fieldsize > 0 && h.slot_offset >= 0 && h.next_rec >= DAT_FIRST_REC &&
         (h.slot_size == kSlotSize || h.slot_size == kOldSlotSize);
}

int header_load(db_datafile *df, dat_header *into) {
  if (file_seek(df->fd, 0, 0) != 0) return 0;
  if (file_read(df->fd, DAT_HEADER_SIZE, into) != DAT_HEADER_SIZE) return 0;
  fill_scramble_key(*into);
  if (into->slot_size == 0) into->slot_size = kOldSlotSize;
  return 1;
}

int dat_readheader(db_datafile *df) {
  // Through a scratch copy: a short read, or a header that open would
  // refuse (another program or a damaged disk wrote it), leaves the working
  // copy as it was, so no slot computation ever divides by a zero fieldsize.
  // The old-layout fixes of open are made again, so a reload keeps them.
  dat_header fresh;
  if (!header_load(df, &fresh)) return 0;
  if (fresh.version > DAT_VERSION || !header_usable(fresh)) return 0;
  df->header = fresh;
  return 1;
}

int dat_writeheader(db_datafile *df) {
  if (file_seek(df->fd, 0, 0) != 0) return 0;
  if (dat_isreadonly(df)) return 1;
  return file_write(df->fd, DAT_HEADER_SIZE, &df->header) == DAT_HEADER_SIZE ? 1 : 0;
}

int dat_growto(db_datafile *df, int32_t kilobytes) {
  int64_t wanted = int64_t{kilobytes} * kKilobyte;
  if (wanted <= df->header.file_size) return 1;
  if (wanted > INT32_MAX) {
    err_set(DB_EWRITE);
    return 0;
  }
  int32_t grow_kb = static_cast<int32_t>((wanted - df->header.file_size) / kKilobyte);
  int extended = dat_extend(df->fd, grow_kb);
  int recorded = record_file_size(df);
  if (extended && recorded) return 1;
  err_set(DB_EWRITE);
  return 0;
}

int dat_growfor(db_datafile *df, int32_t bytes) {
  int32_t grow_kb = static_cast<int32_t>((int64_t{bytes} + kKilobyte - 1) / kKilobyte);
  if (grow_kb < kMinGrowthKb) grow_kb = kMinGrowthKb;
  int extended = dat_extend(df->fd, grow_kb);
  int recorded = record_file_size(df);
  if (extended && recorded) return 1;
  err_set(DB_EWRITE);
  return 0;
}
