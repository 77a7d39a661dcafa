// catalog/descriptor_lookup.cpp - finding descriptors by number and by name
// (catalog layer). Column c of table t is field-array entry
// firstcol(t) + c, index i is index-array entry firstinx(t) + i.
#include <cstring>
#include <initializer_list>

#include "catalog/catalog.h"
#include "platform/text.h"

cat_tabledesc *cat_table(db_base *base, int16_t table) { return &base->tables[table]; }

cat_fielddesc *cat_field(db_base *base, int16_t table, int16_t field) {
  return &base->fields[base->firstrow[table].firstcol + field];
}

cat_indexdesc *cat_index(db_base *base, int16_t table, int16_t index) {
  return &base->indexes[base->firstrow[table].firstinx + index];
}

int16_t cat_firstcol(const db_base *base, int16_t table) { return base->firstrow[table].firstcol; }

int16_t cat_firstinx(const db_base *base, int16_t table) { return base->firstrow[table].firstinx; }

bool cat_wordpair(db_base *base, int16_t table, int16_t index) {
  const cat_indexdesc &x = *cat_index(base, table, index);
  if (cat_inxcount(x.InxCols) != 2) return false;
  for (const cat_inxcol &e : {x.InxCols.cols[0], x.InxCols.cols[1]}) {
    if (!cat_validfield(base, table, e.column)) return false;
    const cat_fielddesc &f = *cat_field(base, table, e.column);
    if (f.Type != DB_WORD || cat_fieldroom(*cat_table(base, table), f) < 2) return false;
  }
  return true;
}

uint16_t cat_keytype(db_base *base, int16_t table, int16_t index) {
  // A stored row may name another type for this shape; its keys are LONG
  // values all the same, and only the LONG compare orders them.
  if (cat_wordpair(base, table, index)) return DB_LONG;
  return static_cast<uint16_t>(cat_index(base, table, index)->Type);
}

bt_tree cat_tree(db_base *base, int16_t table, int16_t index) {
  const cat_indexdesc &x = *cat_index(base, table, index);
  return bt_tree{cat_keytype(base, table, index), x.Root, x.NumKeys};
}

void cat_settree(db_base *base, int16_t table, int16_t index, const bt_tree &tree) {
  cat_indexdesc &x = *cat_index(base, table, index);
  x.Root = tree.Root;
  x.NumKeys = tree.NumKeys;
}

namespace {

// A row N of a table whose rows begin at FIRST is valid when it is below
// the table's COUNT and inside an array of TOTAL rows, so that a catalog
// whose counts disagree never leads past its arrays.
bool row_valid(int32_t first, int32_t n, int32_t count, int32_t total) {
  return n >= 0 && n < count && first >= 0 && first + n < total;
}

// Both names upper-cased, compared exactly. STORED is a catalog name (read
// as at most 33 characters); WANTED is the caller's, looked at for at most
// the 34 bytes of a name field: one longer than 33 characters is no
// catalog name, so it matches none (rather than the name of its first 33).
bool same_name(const char *stored, const char *wanted) {
  if (cat_textlen(wanted, CAT_NAMESIZE) > CAT_NAMESIZE - 1) return false;
  char ua[CAT_NAMESIZE], ub[CAT_NAMESIZE];
  cat_copyname(ua, stored);
  cat_copyname(ub, wanted);
  return std::strcmp(text_upper(ua), text_upper(ub)) == 0;
}

}  // namespace

bool cat_validtable(const db_base *base, int16_t table) {
  return base != nullptr && base->tables != nullptr && base->firstrow != nullptr && table >= 0 &&
         table < base->ntables;
}

bool cat_validfield(const db_base *base, int16_t table, int16_t field) {
  return cat_validtable(base, table) && base->fields != nullptr &&
         row_valid(cat_firstcol(base, table), field, base->tables[table].Cols, base->nfields);
}

bool cat_validindex(const db_base *base, int16_t table, int16_t index) {
  return cat_validtable(base, table) && base->indexes != nullptr &&
         row_valid(cat_firstinx(base, table), index, base->tables[table].Indexes, base->nindexes);
}

cat_tabledesc *cat_checktable(db_base *base, int16_t table) {
  if (!cat_validtable(base, table)) {
    err_set(DB_ETABLE);
    return nullptr;
  }
  return cat_table(base, table);
}

cat_fielddesc *cat_checkfield(db_base *base, int16_t table, int16_t field) {
  if (cat_checktable(base, table) == nullptr) return nullptr;
  if (!cat_validfield(base, table, field)) {
    err_set(DB_EFIELD);
    return nullptr;
  }
  return cat_field(base, table, field);
}

cat_indexdesc *cat_checkindex(db_base *base, int16_t table, int16_t index) {
  if (cat_checktable(base, table) == nullptr) return nullptr;
  if (!cat_validindex(base, table, index)) {
    err_set(DB_EINDEX);
    return nullptr;
  }
  return cat_index(base, table, index);
}

int16_t cat_findtable(const db_base *base, const char *name) {
  if (base == nullptr || base->tables == nullptr) return -1;
  for (int16_t t = 0; t < base->ntables; ++t)
    if (same_name(base->tables[t].Name, name)) return t;
  return -1;
}

int16_t cat_findfield(db_base *base, int16_t table, const char *name) {
  for (int16_t c = 0; cat_validfield(base, table, c); ++c)
    if (same_name(cat_field(base, table, c)->Name, name)) return c;
  return -1;
}

int16_t cat_findindex(db_base *base, int16_t table, const char *name) {
  for (int16_t i = 0; cat_validindex(base, table, i); ++i)
    if (same_name(cat_index(base, table, i)->Name, name)) return i;
  return -1;
}

void cat_copyname(char *dest, const char *name) {
  int32_t n = cat_textlen(name, CAT_NAMESIZE - 1);
  std::memcpy(dest, name, static_cast<size_t>(n));
  dest[n] = 0;
}
