// Helpers of the record-core and insert tests: a base stored in real files
// without the engine above (the catalog of the built-in tables plus user
// tables written by rec_writecatalog), reopened with any open flags, a
// second handle on the same files, and a check that every index holds
// exactly the keys of the live records.
#ifndef TARVELO_TESTS_RECORDS_FILE_BASE_FIXTURE_H
#define TARVELO_TESTS_RECORDS_FILE_BASE_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "catalog/test_catalog.h"
#include "datafile/datafile.h"
#include "indexfile/indexfile.h"
#include "records/records_internal.h"
#include "support/base_check.h"
#include "support/scratch_dir.h"
#include "types/types.h"

// Copies the catalog arrays of FROM into TO (which holds none).
inline bool copy_catalog(const db_base *from, db_base *to) {
  auto dup = [](const void *src, int32_t bytes) -> void * {
    void *p = mem_alloc(bytes);
    if (p != nullptr && bytes > 0) std::memcpy(p, src, static_cast<size_t>(bytes));
    return p;
  };
  to->ntables = from->ntables;
  to->nfields = from->nfields;
  to->nindexes = from->nindexes;
  to->tables = static_cast<cat_tabledesc *>(dup(from->tables, from->ntables * 62));
  to->fields = static_cast<cat_fielddesc *>(dup(from->fields, from->nfields * 56));
  to->indexes = static_cast<cat_indexdesc *>(dup(from->indexes, from->nindexes * 122));
  to->firstrow = static_cast<cat_firstrow *>(
      dup(from->firstrow, from->ntables * static_cast<int32_t>(sizeof(cat_firstrow))));
  int32_t nrels = from->relations ? from->tables[SYS_REL].Recs : 0;
  to->relations = nrels > 0 ? static_cast<cat_reldesc *>(dup(from->relations, nrels * 20))
                            : nullptr;
  return to->tables && to->fields && to->indexes && to->firstrow;
}

// One handle on the files of a base: a base handle with its own catalog
// copy, data file and index file.
class base_handle {
 public:
  base_handle() = default;
  ~base_handle() { close(); }
  base_handle(const base_handle &) = delete;
  base_handle &operator=(const base_handle &) = delete;

  // Opens the files with OPEN_FLAGS (high byte: data file, low byte: index
  // file) and a catalog copied from CATALOG.
  bool open(const std::string &dat, const std::string &ind, uint16_t open_flags,
            const db_base *catalog) {
    base_ = new db_base{};
    if (!copy_catalog(catalog, base_)) return false;
    return attach(dat, ind, open_flags);
  }
  // The files opened again under the same catalog.
  bool attach(const std::string &dat, const std::string &ind, uint16_t open_flags,
              int32_t cache_kb = 16) {
    base_->datafile = dat_open(dat.c_str(), open_flags & 0xFF00);
    if (base_->datafile == nullptr) return false;
    base_->indexfile = ind_open(ind.c_str(), open_flags & 0x00FF, cache_kb, 10);
    if (base_->indexfile == nullptr) return false;
    base_->collation = base_->datafile->header.collation;
    return true;
  }
  // Dirty descriptors written back (an exclusive index file), both files
  // closed; the catalog stays. 1 when everything was written and closed.
  int detach() {
    int ok = 1;
    if (base_ == nullptr) return ok;
    if (base_->indexfile != nullptr) {
      if (!rec_indexshared(base_) && !rec_writedirty(base_)) ok = 0;
      if (!ind_close(base_->indexfile)) ok = 0;
      base_->indexfile = nullptr;
    }
    if (base_->datafile != nullptr) {
      if (!dat_close(base_->datafile)) ok = 0;
      base_->datafile = nullptr;
    }
    return ok;
  }
  void close() {
    if (base_ == nullptr) return;
    (void)detach();
    cat_freecatalog(base_);
    delete base_;
    base_ = nullptr;
  }
  void adopt(db_base *base) { base_ = base; }
  db_base *get() const { return base_; }
  operator db_base *() const { return base_; }
  db_base *operator->() const { return base_; }

 private:
  db_base *base_ = nullptr;
};

// A base in the files TEST.DAT and TEST.IND of a scratch directory: the
// built-in catalog and TABLES (numbered 20, 21, ...) with RELATIONS, stored
// as db_create stores it. Open exclusively, like a new base.
class file_base {
 public:
  explicit file_base(std::initializer_list<const user_table *> tables = {},
                     std::vector<cat_reldesc> relations = {}, uint16_t create_flags = 0) {
    std::vector<cat_usertable> defs;
    for (const user_table *t : tables) defs.push_back(t->definition());
    db_base *base = new db_base{};
    main_.adopt(base);
    EXPECT_EQ(cat_usebuiltin(base, defs.data(), static_cast<int16_t>(defs.size()),
                             relations.data(), static_cast<int16_t>(relations.size())),
              1);
    base->datafile = dat_create(dat().c_str(), create_flags & 0x7F00, 16);
    EXPECT_NE(base->datafile, nullptr);
    base->datafile->open_flags |= create_flags & 0x8000;
    db_indexfile *ind = ind_create(ind_path().c_str(), create_flags & 0x00FF, 16);
    EXPECT_NE(ind, nullptr);
    EXPECT_EQ(ind_close(ind), 1);
    base->indexfile = ind_open(ind_path().c_str(), 0, 16, 10);
    EXPECT_NE(base->indexfile, nullptr);
    base->collation = base->datafile->header.collation;
    err_clear();
    EXPECT_EQ(rec_writecatalog(base), 1) << "error " << err_get();
  }

  // Both files closed and opened again with OPEN_FLAGS and a page cache of
  // CACHE_KB (0: none); the catalog stays.
  void reopen(uint16_t open_flags, int32_t cache_kb = 16) {
    ASSERT_EQ(main_.detach(), 1);
    ASSERT_TRUE(main_.attach(dat(), ind_path(), open_flags, cache_kb));
    err_clear();
  }
  // A second handle on the same files (the first must share them).
  bool open_second(base_handle &other, uint16_t open_flags) {
    return other.open(dat(), ind_path(), open_flags, main_.get());
  }

  std::string dat() const { return dir_.file("TEST.DAT"); }
  std::string ind_path() const { return dir_.file("TEST.IND"); }
  base_handle &handle() { return main_; }
  db_base *get() const { return main_.get(); }
  operator db_base *() const { return main_.get(); }
  db_base *operator->() const { return main_.get(); }

 private:
  scratch_dir dir_;
  base_handle main_;
};

// ---- a sample table ------------------------------------------------------

// PEOPLE (table 20 when it is the first user table): Name (TEXT 20), Age
// (WORD), City (TEXT 16); index 1 on Name (unique), index 2 on City.
struct people : user_table {
  int16_t name, age, city, by_name, by_city;
  explicit people(uint16_t age_flags = DB_RIGHTS_ALL, uint16_t city_flags = DB_RIGHTS_ALL)
      : user_table("PEOPLE") {
    name = column("Name", DB_TEXT, 20);
    age = column("Age", DB_WORD, 2, age_flags);
    city = column("City", DB_TEXT, 16, city_flags);
    by_name = index(DB_TEXT, {{name, 19}}, DB_INX_UNIQUE);
    by_city = index(DB_TEXT, {{city, 15}});
  }
};
constexpr int16_t kPeople = 20;

// A record of table TABLE (laid out as PEOPLE) with the three values.
inline std::vector<uint8_t> person(db_base *base, const char *name, int16_t age, const char *city,
                                   int16_t table = kPeople) {
  std::vector<uint8_t> rec = record_of(base, table);
  EXPECT_EQ(db_initrec(base, table, rec.data()), 1);
  std::strncpy(reinterpret_cast<char *>(rec.data() + cat_field(base, table, 1)->Addr), name, 19);
  le16_put(rec.data() + cat_field(base, table, 2)->Addr, static_cast<uint16_t>(age));
  std::strncpy(reinterpret_cast<char *>(rec.data() + cat_field(base, table, 3)->Addr), city, 15);
  return rec;
}
inline std::string text_at(const std::vector<uint8_t> &rec, db_base *base, int16_t table,
                           int16_t column) {
  return reinterpret_cast<const char *>(rec.data() + cat_field(base, table, column)->Addr);
}
inline int16_t word_at(const std::vector<uint8_t> &rec, db_base *base, int16_t table,
                       int16_t column) {
  return le16_geti(rec.data() + cat_field(base, table, column)->Addr);
}

// Makes every file write (op WRITE) or read fail while the guard lives; of
// the file ONLY alone when it is not -1.
class io_failure {
 public:
  explicit io_failure(file_op op, fhandle only = -1) : op_(op), only_(only) {
    file_setfault(&io_failure::hook, this);
  }
  ~io_failure() { file_setfault(nullptr, nullptr); }
  io_failure(const io_failure &) = delete;
  io_failure &operator=(const io_failure &) = delete;

 private:
  static int32_t hook(file_op op, fhandle h, int32_t, int32_t count, void *context) {
    const auto *self = static_cast<io_failure *>(context);
    if (op == file_op::seek) return 0;
    return op == self->op_ && (self->only_ == -1 || h == self->only_) ? -1 : count;
  }
  file_op op_;
  fhandle only_;
};

// ---- consistency of the stored base ---------------------------------------

// The live records of the base, by table: the addresses of every first
// slot that is not a moved copy and is not marked deleted.
inline std::map<int16_t, std::vector<int32_t>> live_records(db_base *base) {
  std::map<int16_t, std::vector<int32_t>> out;
  db_datafile *df = base->datafile;
  for (int32_t at = DAT_FIRST_REC; at < df->header.next_rec;) {
    dat_slot slot{};
    if (!dat_readslot(df, at, &slot)) {
      ADD_FAILURE() << "unreadable slot at " << at;
      break;
    }
    if ((slot.flags & (DAT_SLOT_MOVEDCOPY | DAT_SLOT_DELETED)) == 0) out[slot.table].push_back(at);
    at += dat_allocsize(df, slot);
  }
  return out;
}

// check_base: the consistency check of the whole base with its stored
// descriptor rows (support/base_check.h). Empty when it holds, else what
// failed.
inline std::string check_base(db_base *base) { return base_check_stored(base); }

// The stored row of descriptor ROW (its Address) of SYSTABLE, read back as
// it is in the file, every column as stored.
template <typename Row>
Row stored_row(db_base *base, int16_t systable, const Row &row) {
  Row out{};
  const int16_t before = err_get();
  EXPECT_EQ(rec_readcore(base, systable, &out, nullptr, row.Address, 0, nullptr, false), 1);
  err_set(before);
  return out;
}

#endif
