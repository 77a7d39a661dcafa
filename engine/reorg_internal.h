// engine/reorg_internal.h - the pieces of db_reorg, private to the engine's
// reorg_* files: walking the old data file, the temporary names, the copy
// in its four phases, the address map with its final pass, and putting
// the new files in place.
//
// A reorganisation copies a closed base into a new base under a temporary
// name through the ordinary calls (db_create, db_open, db_insert), then
// renames the new files over the old ones. It reads only the old data
// file, never the old index file, so it also rebuilds a base whose index
// file is lost or was left behind by a program that died.
//
// Invariants:
//  (1) Until the renames of reorg_swap, the old base's files are neither
//      written nor renamed: the old data file is held read-only and
//      exclusively for the whole reorganisation, so no program changes or
//      opens the old base meanwhile.
//  (2) Every record inserted into the new base is entered in the address
//      map under the address it had in the old file.
//  (3) While records are copied the new base holds no relations in
//      memory, so no insert, delete or update rule runs on records that
//      arrive in file order.
#ifndef TARVELO_ENGINE_REORG_INTERNAL_H
#define TARVELO_ENGINE_REORG_INTERNAL_H

#include <cstdint>

#include "engine/engine.h"

// ---- walking the old data file (reorg_walk.cpp) --------------------------

// What the walk found at its current offset.
enum class reorg_found {
  allocation,  // a sound allocation; the walk has stepped past it
  end,         // the end of the data: no allocation begins here
  damaged,     // below next_rec, where allocations must lie, none can be read
};

// Walks the allocations of a data file from its first record, following
// the sizes their slot headers give, up to the file's END (its size on
// disk), not only up to next_rec: an opening that never closed may have
// written records behind the next_rec its header holds. A place holds a
// sound allocation when its slot header can be read and is not blank (the
// zeros the file is extended with: no slot ever written is), and the
// allocation is a whole number of allocation units lying inside the file.
// Where none is, the data ends if the place is at or past next_rec, and
// the file is damaged there if it is below.
class reorg_walker {
 public:
  reorg_walker(db_datafile *df, int32_t end) : df_(df), end_(end) {}
  // next: the next allocation: its slot header into SLOT and its address
  // into AT. Once it answers end or damaged it stays there. Sets no code.
  reorg_found next(dat_slot *slot, int32_t *at);
  // offset: where the walk stands (after the last allocation it passed).
  int32_t offset() const { return offset_; }

 private:
  db_datafile *df_;
  int32_t end_;
  int32_t offset_ = DAT_FIRST_REC;
};

// reorg_readbody: the bytes (unscrambled) of the record whose first slot is
// at ADDRESS in DF, following a move, in a new block taken with mem_alloc;
// their number into LENGTH, the table of the first slot into TABLE (may be
// null). Null with DB_EREAD (37) or DB_ENOMEM (21). The caller releases
// the block with mem_free.
[[nodiscard]] uint8_t *reorg_readbody(db_datafile *df, int32_t address, int32_t *length,
                                      int16_t *table);

// ---- names (reorg_names.cpp) ---------------------------------------------

// The names of the temporary base: "~TMP%04x" with the first n (0 ..
// 0xFFFE) for which no data file PATH + the name + ".DAT" exists. The name
// is upper-cased before the look, since db_create upper-cases it and the
// file system tells cases apart. NAME has room for 9 characters and the
// zero. 0 when every number is taken.
[[nodiscard]] int reorg_tempname(const char *path, char *name);
// reorg_asidename: where the old index file waits while the new one is put
// in place: the old index file's name with the extension "IN~".
void reorg_asidename(const eng_basenames &old, char *aside);

// ---- the address map (reorg_address_map.cpp) ---------------------------

// Old address -> new address of every row and record the copy inserted,
// with the table it belongs to. Entries are added in any order; find
// needs seal first. Memory comes from mem_alloc.
class reorg_addressmap {
 public:
  struct entry {
    int32_t old_address;
    int32_t new_address;
    int16_t table;
  };

  reorg_addressmap() = default;
  ~reorg_addressmap();
  reorg_addressmap(const reorg_addressmap &) = delete;
  reorg_addressmap &operator=(const reorg_addressmap &) = delete;

  // add: 1, or 0 with DB_ENOMEM (21).
  [[nodiscard]] int add(int32_t old_address, int32_t new_address, int16_t table);
  // seal: sorts the entries by old address.
  void seal();
  // find: the new address of OLD_ADDRESS (the first one entered when it
  // was inserted twice, as a blob named by two references is); 0 when
  // nothing was copied from there.
  int32_t find(int32_t old_address) const;

  int32_t size() const { return count_; }
  const entry &at(int32_t i) const { return entries_[i]; }

 private:
  entry *entries_ = nullptr;
  int32_t count_ = 0;
  int32_t room_ = 0;
};

// ---- the copy (reorg_catalog.cpp, reorg_records.cpp, reorg_dbadr_pass.cpp)

// The old catalog as the copy collects it: the rows of SYS_TABLE,
// SYS_COLUMN, SYS_INDEX and SYS_REL (each array has room for the number
// of rows the old base counts, and holds at most that many), and the first
// live SYS_USER row.
struct reorg_catalog {
  cat_tabledesc *tables = nullptr;
  cat_fielddesc *fields = nullptr;
  cat_indexdesc *indexes = nullptr;
  cat_reldesc *rels = nullptr;
  int32_t counted[4] = {};  // rows the old base counts, by table 0 .. 3
  int32_t have[4] = {};     // rows collected, by table 0 .. 3
  int32_t users = 0;        // Recs of the old SYS_USER
  int32_t user_at = 0;      // address of the first live SYS_USER row; 0: none
  uint8_t *user = nullptr;  // that row, a SYS_USER record buffer of the new base

  reorg_catalog() = default;
  ~reorg_catalog();
  reorg_catalog(const reorg_catalog &) = delete;
  reorg_catalog &operator=(const reorg_catalog &) = delete;
};

// One reorganisation in progress.
struct reorg_state {
  db_datafile *old = nullptr;  // the old data file: read-only, exclusive
  int32_t old_end = 0;         // its size on disk
  db_base *base = nullptr;     // the new base, open exclusively with user administration
  reorg_catalog catalog;
  reorg_addressmap map;
  reorginfo figures{};
  int32_t handled = 0;  // slots of counted tables the record phase handled
};

// Phase 1: the creation and last-use stamps and the collation table of the
// old header into the new base's header copy. Always 1.
[[nodiscard]] int reorg_copyheader(reorg_state &s);
// Phase 2: the first nine allocations, the SYS_TABLE rows of tables 0 to 8
// that every base begins with, give the old counts of SYS_TABLE,
// SYS_COLUMN, SYS_INDEX, SYS_REL and SYS_USER; the arrays of the catalog
// are taken. 0 with DB_EREAD (37) when the file does not begin so, or
// DB_ENOMEM (21).
[[nodiscard]] int reorg_readcounts(reorg_state &s);
// Phase 3: the old catalog rows collected from the file, then those of the
// user's tables, indexes and relations inserted into the new base with
// db_insert; figures.copied counts them. 0 with the code of a damaged
// allocation (37), of memory (21) or of the insert that failed.
[[nodiscard]] int reorg_copycatalog(reorg_state &s);
// Phase 4 on the reopened new base: the kept SYS_USER row first, then
// every live record of the tables from 4 on (but SYS_DELETED and
// SYS_BLOB) in file order with the blobs it refers to, then the final
// pass over DBADR columns; the relations in memory set aside meanwhile.
// Fills figures.copied, lost, deleted and scanned. 0 with the code that
// ended the copy.
[[nodiscard]] int reorg_copyrecords(reorg_state &s);
// The final pass: every DBADR column (but Address) of every record copied
// gets the new address of the record it named, or 0 when that record was
// not copied; records whose columns change are rewritten with db_update.
// REQUIRES: every record is in the map, no relations in memory. 0 with
// the code of the read or update that failed, or 21.
[[nodiscard]] int reorg_fixaddresses(reorg_state &s);

// ---- putting the new files in place (reorg_swap.cpp) --------------------

// The steps of reorg_swap, in their order; restore_index runs only after
// a failure. Each rename replaces its target in one step.
enum class reorg_step : int16_t {
  set_aside_index,  // the old index file renamed to its aside name
  place_index,      // the new index file renamed to the base's index name
  place_data,       // the new data file renamed over the base's data file
  drop_old_index,   // the old index file, aside, deleted
  restore_index,    // after a failure: the old index file renamed back
};

// A test hook asked before every step: true makes the step fail as the
// file system would. Null, the default, lets every step run.
using reorg_faultfn = bool (*)(reorg_step step);
void reorg_setfault(reorg_faultfn hook);

// reorg_swap: the files of TEMP put in place of those of OLD, index file
// first: the old index file (when there is one) set aside, the new index
// file renamed to the base's name, the new data file renamed over the old
// one, and the old index file deleted. When a step before the data file's
// rename fails, the old index file is put back, so the old base stays as
// it was. 1 when both new files are in place (also when the old index
// file could not be deleted: it waits under its aside name, harmlessly);
// 0 with DB_EINDCREATE (22) when the index file, DB_EDATCREATE (28) when
// the data file could not be put in place.
[[nodiscard]] int reorg_swap(const eng_basenames &old, const eng_basenames &temp);

#endif
