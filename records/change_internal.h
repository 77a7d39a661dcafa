// records/change_internal.h - helpers private to the delete, undelete,
// update and referential-rule cores of the record layer (record_delete.cpp,
// record_undelete.cpp, record_update.cpp, relation_rules.cpp,
// stored_record.cpp). Nothing outside records/ includes it.
#ifndef TARVELO_RECORDS_CHANGE_INTERNAL_H
#define TARVELO_RECORDS_CHANGE_INTERNAL_H

#include <cstdint>

#include "datafile/datafile.h"
#include "platform/memory.h"
#include "records/records_internal.h"

// A block of far memory owned by a scope: released on every way out.
class rec_block {
 public:
  rec_block() = default;
  explicit rec_block(void *p) : p_(p) {}
  ~rec_block() { mem_free(p_); }
  rec_block(const rec_block &) = delete;
  rec_block &operator=(const rec_block &) = delete;
  rec_block &operator=(rec_block &&other) noexcept {
    if (this != &other) {
      mem_free(p_);
      p_ = other.p_;
      other.p_ = nullptr;
    }
    return *this;
  }
  uint8_t *get() const { return static_cast<uint8_t *>(p_); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  void *p_ = nullptr;
};

// A record lock this scope took: released on every way out. The release
// keeps the code the scope left in the error cell; its own failure (50)
// cannot happen for a byte this program holds and is not reported.
class rec_heldlock {
 public:
  rec_heldlock(db_base *base, int32_t dbadr) : base_(base), dbadr_(dbadr) {}
  ~rec_heldlock() {
    int16_t code = err_get();
    (void)rec_unlock(base_, dbadr_);  // ignored on purpose: see above
    err_set(code);
  }
  rec_heldlock(const rec_heldlock &) = delete;
  rec_heldlock &operator=(const rec_heldlock &) = delete;

 private:
  db_base *base_;
  int32_t dbadr_;
};

// Tables whose deletions are recorded in SYS_DELETED, so that db_undelete
// can bring them back: every user table and four system tables that hold
// application texts. Deletions from the other system tables are final.
inline bool rec_isrecorded(int16_t table) {
  return table >= CAT_BUILTIN_TABLES || table == SYS_CALC || table == SYS_QUERY ||
         table == SYS_REPORT || table == SYS_BATCH;
}

// The rights of a table of the current user; 0 for a number out of range.
inline uint16_t rec_tablerights(db_base *base, int16_t table) {
  return cat_validtable(base, table) ? cat_table(base, table)->Flags & DB_RIGHTS_ALL : 0;
}

// The SYS_DELETED row (layout in records/record_delete.cpp): where DelAddr
// and Table sit, its size, and the index on DelAddr.
constexpr int32_t REC_DELADDR_AT = 4;
constexpr int32_t REC_DELTABLE_AT = 8;
constexpr int32_t REC_DELROW_SIZE = 10;
constexpr int16_t REC_DELADDR_INDEX = 1;

// Recs of TABLE moved by DELTA and its SYS_TABLE row rewritten. A raised
// count may wait (rec_writecount); a lowered one is written at once, so
// that a stored count never runs ahead of the records after a program was
// killed: the reorganisation reports as lost what the old rows counted
// beyond the records it found.
inline int16_t rec_countrecords(db_base *base, int16_t table, int32_t delta) {
  cat_tabledesc *t = cat_table(base, table);
  t->Recs += delta;
  if (delta > 0) return rec_writecount(base, table);
  return rec_writeback(base, SYS_TABLE, t);
}

// The relations of the base: the SYS_REL rows held in memory.
inline int32_t rec_relcount(const db_base *base) {
  if (base->relations == nullptr) return 0;
  return base->nrelations < 0 ? 0 : base->nrelations;
}

// The relations in memory follow the base's own changes of SYS_REL rows
// (the insert core adds a new row to them): a deleted row leaves them, a
// rewritten row replaces its copy, so that the nrelations rows in memory
// stay the live ones. Both go by the row's Address.
void rec_relforget(db_base *base, int32_t dbadr);
void rec_relrefresh(db_base *base, const void *row);

#endif
