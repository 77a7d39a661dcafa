// Test helpers: user tables laid out column by column, and bases whose
// catalog is the built-in one (plus those tables) in memory.
#ifndef TARVELO_TESTS_CATALOG_TEST_CATALOG_H
#define TARVELO_TESTS_CATALOG_TEST_CATALOG_H

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "catalog/catalog.h"

// A user table: column 0 is Address; every column added follows the
// previous one, so the row size is the end of the last column.
class user_table {
 public:
  explicit user_table(const char *name) {
    std::strncpy(table_.Name, name, CAT_NAMESIZE - 1);
    table_.Flags = DB_RIGHTS_ALL;
    column("Address", DB_DBADR, 4, DB_RIGHTS_ALL | DB_COL_MARK);
    index(DB_DBADR, {{0, 0}});
  }
  // Adds a column; its number.
  int16_t column(const char *name, int16_t type, int32_t size, uint16_t flags = DB_RIGHTS_ALL) {
    cat_fielddesc f{};
    std::strncpy(f.Name, name, CAT_NAMESIZE - 1);
    f.Type = type;
    f.Format = type;
    f.Addr = table_.Size;
    f.Size = size;
    f.Flags = flags;
    fields_.push_back(f);
    table_.Size += size;
    return static_cast<int16_t>(fields_.size() - 1);
  }
  // Adds an index over (column, length) entries; its number.
  int16_t index(int16_t type, std::initializer_list<std::pair<int16_t, int16_t>> columns,
                uint16_t flags = 0) {
    return index(type, std::vector<std::pair<int16_t, int16_t>>(columns), flags);
  }
  int16_t index(int16_t type, const std::vector<std::pair<int16_t, int16_t>> &columns,
                uint16_t flags = 0) {
    cat_indexdesc x{};
    x.Type = type;
    int k = 0;
    for (auto [column, length] : columns) {
      x.InxCols.cols[k].column = column;
      x.InxCols.cols[k].length = length;
      ++k;
    }
    x.InxCols.bytes = 4 * k;
    x.Flags = flags;
    indexes_.push_back(x);
    return static_cast<int16_t>(indexes_.size() - 1);
  }
  cat_usertable definition() const {
    return {table_, fields_.data(), static_cast<int16_t>(fields_.size()), indexes_.data(),
            static_cast<int16_t>(indexes_.size())};
  }
  int32_t size() const { return table_.Size; }

 private:
  cat_tabledesc table_{};
  std::vector<cat_fielddesc> fields_;
  std::vector<cat_indexdesc> indexes_;
};

// A base built in memory from the built-in catalog and TABLES (numbered 20,
// 21, ... in order); closed at the end of the scope.
class memory_base {
 public:
  explicit memory_base(std::initializer_list<const user_table *> tables = {},
                       std::vector<cat_reldesc> relations = {}) {
    std::vector<cat_usertable> defs;
    for (const user_table *t : tables) defs.push_back(t->definition());
    base_ = cat_openmemory(defs.data(), static_cast<int16_t>(defs.size()), relations.data(),
                           static_cast<int16_t>(relations.size()));
    EXPECT_NE(base_, nullptr);
  }
  ~memory_base() { cat_closememory(base_); }
  memory_base(const memory_base &) = delete;
  memory_base &operator=(const memory_base &) = delete;

  db_base *get() const { return base_; }
  operator db_base *() const { return base_; }

 private:
  db_base *base_ = nullptr;
};

// The code the last call left on BASE, or the error cell for none (what
// db_error, a call of the engine above these layers, reads).
inline int16_t code_of(db_base *base) { return base ? base->error : err_get(); }

// A record buffer of table T of BASE, filled with BYTE.
inline std::vector<uint8_t> record_of(db_base *base, int16_t t, uint8_t byte = 0) {
  return std::vector<uint8_t>(static_cast<size_t>(cat_table(base, t)->Size), byte);
}

#endif
