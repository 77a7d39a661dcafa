// tools/dump/dump_schema.cpp - numbers, names and layouts of a dump's tables.
#include "tools/dump/dump_schema.h"

#include <cstdlib>
#include <cstring>

#include "catalog/catalog.h"
#include "platform/text.h"

namespace {

// Gives system and user tables one numbering and looks up each answer afresh, keeping no state of
// its own. A number below DUMP_FIRST_USER_TABLE is answered from the catalog, after cat_prepare;
// any other, less that constant, indexes the dump's own tables. The finders try "#N" before names
// and turn a reference into a number, which the name, layout and size functions then need to be in
// range.
const cat_tabledesc &builtin_table(int16_t t) {
  cat_prepare();
  return cat_builtintables()[t];
}

// "#N" as a number; -1 when REF is no such text.
int32_t number_ref(const std::string &ref) {
  // At most six digits are taken, so the result never exceeds 999999: "#12" gives 12, while "#"
  // alone and "#1x" give -1.
  if (ref.size() < 2 || ref[0] != '#' || ref.size() > 7) return -1;
  for (size_t i = 1; i < ref.size(); ++i)
    if (ref[i] < '0' || ref[i] > '9') return -1;
  return std::atoi(ref.c_str() + 1);
}

}  // namespace

bool dump_samename(const std::string &a, const std::string &b) {
  // Sizes below CAT_NAMESIZE leave a zero byte at the end of each buffer, which strcmp relies on.
  // A longer name equals nothing, not even itself.
  if (a.size() >= CAT_NAMESIZE || b.size() >= CAT_NAMESIZE) return false;
  char x[CAT_NAMESIZE] = {}, y[CAT_NAMESIZE] = {};
  std::memcpy(x, a.data(), a.size());
  std::memcpy(y, b.data(), b.size());
  text_upper(x);
  text_upper(y);
  return std::strcmp(x, y) == 0;
}

int16_t dump_tablecount(const dump_file &d) {
  return static_cast<int16_t>(DUMP_FIRST_USER_TABLE + d.tables.size());
}

std::string dump_tablename(const dump_file &d, int16_t t) {
  if (t < DUMP_FIRST_USER_TABLE) return builtin_table(t).Name;
  return d.tables[static_cast<size_t>(t - DUMP_FIRST_USER_TABLE)].name;
}

int16_t dump_findtable(const dump_file &d, const std::string &ref) {
  const int32_t n = number_ref(ref);
  // A well-formed number past the last table fails here and is not tried as a name.
  if (n >= 0) return n < dump_tablecount(d) ? static_cast<int16_t>(n) : -1;
  for (int16_t t = 0; t < dump_tablecount(d); ++t)
    if (dump_samename(dump_tablename(d, t), ref)) return t;
  return -1;
}

std::vector<dump_field> dump_layout(const dump_file &d, int16_t t) {
  std::vector<dump_field> out;
  if (t < DUMP_FIRST_USER_TABLE) {
    cat_prepare();
    const cat_fielddesc *f = cat_builtinfields();
    // The fields of the built-in tables share one array; those of T keep their array order, which
    // gives the column numbers.
    for (int i = 0; i < CAT_BUILTIN_FIELDS; ++i)
      if (f[i].Table == t) out.push_back(dump_field{f[i].Type, f[i].Addr, f[i].Size});
    return out;
  }
  // Column sizes 4, 20 and 2 give offsets 0, 4 and 24, and dump_rowsize then adds up to 26.
  int32_t addr = 0;
  for (const dump_column &c : d.tables[static_cast<size_t>(t - DUMP_FIRST_USER_TABLE)].columns) {
    out.push_back(dump_field{c.type, addr, c.size});
    addr += c.size;
  }
  return out;
}

int32_t dump_rowsize(const dump_file &d, int16_t t) {
  if (t < DUMP_FIRST_USER_TABLE) return builtin_table(t).Size;
  int32_t size = 0;
  for (const dump_field &f : dump_layout(d, t)) size += f.size;
  return size;
}

int16_t dump_findcolumn(const dump_file &d, int16_t t, const std::string &ref) {
  const std::vector<dump_field> layout = dump_layout(d, t);
  const int32_t n = number_ref(ref);
  if (n >= 0) return n < static_cast<int32_t>(layout.size()) ? static_cast<int16_t>(n) : -1;
  if (t < DUMP_FIRST_USER_TABLE) {
    // cat_prepare has already run for this table inside dump_layout above.
    const cat_fielddesc *f = cat_builtinfields();
    // Here c counts only the fields of T, so it matches the position of the column in dump_layout.
    for (int i = 0, c = 0; i < CAT_BUILTIN_FIELDS; ++i)
      if (f[i].Table == t) {
        if (dump_samename(f[i].Name, ref)) return static_cast<int16_t>(c);
        ++c;
      }
    return -1;
  }
  const dump_table &table = d.tables[static_cast<size_t>(t - DUMP_FIRST_USER_TABLE)];
  for (size_t c = 0; c < table.columns.size(); ++c)
    if (dump_samename(table.columns[c].name, ref)) return static_cast<int16_t>(c);
  return -1;
}

int16_t dump_findindex(const dump_file &d, int16_t t, const std::string &ref) {
  const int32_t n = number_ref(ref);
  if (t < DUMP_FIRST_USER_TABLE) {
    // Built-in indexes have no names: only numbers.
    return n >= 0 && n < builtin_table(t).Indexes ? static_cast<int16_t>(n) : -1;
  }
  const dump_table &table = d.tables[static_cast<size_t>(t - DUMP_FIRST_USER_TABLE)];
  if (n >= 0) return n < static_cast<int32_t>(table.indexes.size()) ? static_cast<int16_t>(n) : -1;
  for (size_t i = 0; i < table.indexes.size(); ++i)
    if (dump_samename(table.indexes[i].name, ref)) return static_cast<int16_t>(i);
  return -1;
}

const dump_records *dump_recordsof(const dump_file &d, int16_t t) {
  // Each block's reference is resolved again, so a block may use a name or "#N". T must be a real
  // table number, because an unresolved reference yields -1 too.
  for (const dump_records &r : d.records)
    if (dump_findtable(d, r.table) == t) return &r;
  return nullptr;
}
