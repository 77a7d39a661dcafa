// Test support: user tables and relations defined the way an application
// defines them, by inserting rows into SYS_TABLE, SYS_COLUMN, SYS_INDEX and
// SYS_REL with db_insert. A table defined so is known to the base from its
// next open on.
#ifndef TARVELO_TESTS_SUPPORT_USER_TABLES_H
#define TARVELO_TESTS_SUPPORT_USER_TABLES_H

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "catalog/catalog.h"
#include "tarvelo.h"

// One user table: column 0 is Address and index 0 is on it; every column
// added follows the previous one, so the row size is the end of the last.
class table_def {
 public:
  table_def(int16_t number, const char *name) {
    table_.Table = number;
    std::strncpy(table_.Name, name, CAT_NAMESIZE - 1);
    table_.Flags = DB_RIGHTS_ALL;
    column("Address", DB_DBADR, 4, DB_RIGHTS_ALL | DB_COL_MARK);
    index(DB_DBADR, {{0, 0}});
  }
  // Adds a column; its number.
  int16_t column(const char *name, int16_t type, int32_t size, uint16_t flags = DB_RIGHTS_ALL) {
    cat_fielddesc f{};
    f.Table = table_.Table;
    f.Number = static_cast<int16_t>(fields_.size());
    std::strncpy(f.Name, name, CAT_NAMESIZE - 1);
    f.Type = type;
    f.Format = type;
    f.Addr = table_.Size;
    f.Size = size;
    f.Flags = flags;
    fields_.push_back(f);
    table_.Size += size;
    table_.Cols = static_cast<int16_t>(fields_.size());
    return f.Number;
  }
  // Adds an index over (column, key length) entries; its number.
  int16_t index(int16_t type, std::initializer_list<std::pair<int16_t, int16_t>> columns,
                uint16_t flags = 0, const char *name = "") {
    cat_indexdesc x{};
    x.Table = table_.Table;
    x.Number = static_cast<int16_t>(indexes_.size());
    std::strncpy(x.Name, name, CAT_NAMESIZE - 1);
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
    table_.Indexes = static_cast<int16_t>(indexes_.size());
    return x.Number;
  }
  // The relation counts the table's row carries: a table whose Parents is
  // 0 skips its insert rules, one whose Children is 0 its delete rules.
  void relations(int16_t parents, int16_t children) {
    table_.Parents = parents;
    table_.Children = children;
  }

  // Inserts the table's rows into BASE's catalog tables. 1 when every
  // insert succeeded.
  int define(db_base *base) const {
    int16_t offending = 0;
    cat_tabledesc t = table_;
    if (db_insert(base, SYS_TABLE, &t, &offending) != 1) return 0;
    for (cat_fielddesc f : fields_)
      if (db_insert(base, SYS_COLUMN, &f, &offending) != 1) return 0;
    for (cat_indexdesc x : indexes_)
      if (db_insert(base, SYS_INDEX, &x, &offending) != 1) return 0;
    return 1;
  }

  int16_t number() const { return table_.Table; }
  int32_t size() const { return table_.Size; }
  const cat_fielddesc &field(int16_t c) const { return fields_.at(c); }

 private:
  cat_tabledesc table_{};
  std::vector<cat_fielddesc> fields_;
  std::vector<cat_indexdesc> indexes_;
};

// Inserts one SYS_REL row. 1 on success.
inline int define_relation(db_base *base, int16_t ref_table, int16_t ref_index,
                           int16_t rel_table, int16_t rel_index, int16_t ins_rule,
                           int16_t del_rule = 0, int16_t upd_rule = 0) {
  cat_reldesc r{};
  r.RefTable = ref_table;
  r.RefIndex = ref_index;
  r.RelTable = rel_table;
  r.RelIndex = rel_index;
  r.InsRule = ins_rule;
  r.DelRule = del_rule;
  r.UpdRule = upd_rule;
  int16_t offending = 0;
  return db_insert(base, SYS_REL, &r, &offending);
}

#endif
