// tools/dump/dump_write.cpp - a base written as a dump file (the format is
// described at the top of tools/dump/dump_read.cpp).
//
// The writer uses the public calls, and the two file headers for the
// creation flags and the collation table. Records are written in the
// order of their addresses: a load inserts them in that order and so
// gives them addresses in the same order, which keeps a second dump
// identical to the first.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "catalog/catalog.h"
#include "datafile/datafile.h"
#include "indexfile/indexfile.h"
#include "tools/dump/dump_schema.h"
#include "tools/dump/dump_text.h"
#include "tools/dump/dump_values.h"
#include "types/le_bytes.h"

namespace {

// The state that the functions of one dump share. The base, the stream and the progress display
// belong to the caller. dump_write sets ntables, and collect_addresses fills where and addresses,
// which write_records and reference then read.
struct writer {
  db_base *base;
  std::FILE *out;
  tool_progress *progress;
  int16_t ntables = 0;
  // Where each record of a dumped table is: (table, position from 1).
  std::map<int32_t, std::pair<int16_t, int32_t>> where;
  // Entry n of a table's list is the record at position n + 1 in where; both must come from the
  // same sorted list.
  std::vector<std::vector<int32_t>> addresses;  // by table, ascending

  void put(const std::string &s) { std::fputs(s.c_str(), out); }
};

std::string name_of(db_base *b, int16_t t) { return db_tablename(b, t); }

// A table as a reference: its name when that finds it, else #N.
std::string table_ref(writer &w, int16_t t) {
  const std::string name = name_of(w.base, t);
  // A name that starts with # would read as a number, so such a table is written as #N.
  bool unique = !name.empty() && name[0] != '#';
  for (int16_t o = 0; o < w.ntables && unique; ++o)
    if (o != t && dump_samename(name_of(w.base, o), name)) unique = o > t;
  return unique ? dump_nametoken(name) : "#" + std::to_string(t);
}

// Follows the rule of table_ref among the indexes of one table: the lowest number keeps a shared
// name. Indexes of system tables are written by number even when their names are unique.
std::string index_ref(writer &w, int16_t t, int16_t i) {
  const std::string name = db_indexname(w.base, t, i);
  tableinfo ti{};
  (void)db_tableinfo(w.base, t, &ti);
  bool unique = t >= DUMP_FIRST_USER_TABLE && !name.empty() && name[0] != '#';
  for (int16_t o = 0; o < ti.indexes && unique; ++o)
    if (o != i && dump_samename(db_indexname(w.base, t, o), name)) unique = o > i;
  return unique ? dump_nametoken(name) : "#" + std::to_string(i);
}

std::string column_ref(writer &w, int16_t t, int16_t c) {
  const std::string name = db_fieldname(w.base, t, c);
  // Looking at the columns before C is enough, since the first one with a name keeps it: if
  // columns 2 and 5 share a name, 2 is written by name and 5 as #5.
  bool first = !name.empty() && name[0] != '#';
  for (int16_t o = 0; o < c && first; ++o)
    if (dump_samename(db_fieldname(w.base, t, o), name)) first = false;
  return first ? dump_nametoken(name) : "#" + std::to_string(c);
}

std::string hex16(uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

void write_base(writer &w) {
  // The high byte comes from the data file without its top bit, the low byte from the index file:
  // 0x8100 and 0x0002 give 0x0102.
  const uint16_t flags = static_cast<uint16_t>((w.base->datafile->header.base_flags & 0x7F00) |
                                               (w.base->indexfile->header.flags & 0x00FF));
  const uint8_t *collation = w.base->datafile->header.collation;
  // The table is written when at least one of its 256 bytes is not 0, then in full as 512
  // hexadecimal digits.
  const bool own = std::any_of(collation, collation + 256, [](uint8_t c) { return c != 0; });
  // A base with neither flags nor a collation table gets no BASE line.
  if (flags == 0 && !own) return;
  std::string line = "BASE";
  if (flags != 0) line += " FLAGS=" + hex16(flags);
  if (own) {
    line += " COLLATION=";
    char pair[3];
    for (int i = 0; i < 256; ++i) {
      std::snprintf(pair, sizeof pair, "%02X", collation[i]);
      line += pair;
    }
  }
  w.put(line + "\n\n");
}

// Writes one TABLE block with its columns and indexes. Options are printed where they differ from
// a default or from what the type already tells, which keeps plain tables short.
void write_table(writer &w, int16_t t) {
  tableinfo ti{};
  (void)db_tableinfo(w.base, t, &ti);
  std::string line = "TABLE " + dump_nametoken(ti.name);
  if (ti.color != 0) line += " COLOR=" + std::to_string(ti.color);
  if (ti.icon != 0) line += " ICON=" + std::to_string(ti.icon);
  // The rights bits and the busy mark are taken out before the flags are written.
  const uint16_t flags = ti.flags & static_cast<uint16_t>(~(DB_RIGHTS_ALL | DB_TAB_BUSY));
  if (flags != 0) line += " FLAGS=" + hex16(flags);
  w.put(line + "\n");
  std::vector<int16_t> types;
  for (int16_t c = 0; c < ti.cols; ++c) {
    fieldinfo f{};
    (void)db_fieldinfo(w.base, t, c, &f);
    types.push_back(f.type);
    line = "COLUMN " + dump_nametoken(f.name) + " " + dump_typename(f.type);
    // A LONG of 4 bytes prints no size, while a TEXT does, because dump_fixedsize gives 0 for it.
    if (f.size != dump_fixedsize(f.type)) line += " " + std::to_string(f.size);
    uint16_t rest = f.flags & static_cast<uint16_t>(~DB_RIGHTS_ALL);
    if (rest & DB_COL_REQUIRED) line += " REQUIRED";
    if (rest & DB_COL_DEFAULT) line += " DEFAULT";
    if (rest & DB_COL_MARK) line += " MARK";
    // Bits that were written as words are removed, so FLAGS= shows just what has no word of its
    // own.
    rest &= static_cast<uint16_t>(~(DB_COL_REQUIRED | DB_COL_DEFAULT | DB_COL_MARK));
    if (f.format != f.type) line += " FORMAT=" + std::to_string(f.format);
    if (rest != 0) line += " FLAGS=" + hex16(rest);
    w.put(line + "\n");
  }
  for (int16_t i = 0; i < ti.indexes; ++i) {
    indexinfo x{};
    (void)db_indexinfo(w.base, t, i, &x);
    line = "INDEX " + dump_nametoken(x.name) + " (";
    std::vector<int16_t> keytypes;
    // A column entry takes four bytes: a byte count of 8 means two columns. The loop stops at 16
    // whatever the count says.
    const int32_t n = x.inxcols.bytes / 4;
    for (int32_t k = 0; k < n && k < 16; ++k) {
      const db_inxcol &col = x.inxcols.cols[k];
      if (k > 0) line += ", ";
      line += column_ref(w, t, col.column);
      if (col.length != 0) line += ":" + std::to_string(col.length);
      // A column number outside the table adds no type; it would otherwise index past the end of
      // types.
      if (col.column >= 0 && col.column < ti.cols) keytypes.push_back(types[static_cast<size_t>(col.column)]);
    }
    line += ")";
    uint16_t rest = x.flags & static_cast<uint16_t>(~(DB_INX_DIRTY | DB_INX_BUILD));
    if (rest & DB_INX_UNIQUE) line += " UNIQUE";
    rest &= static_cast<uint16_t>(~DB_INX_UNIQUE);
    // The type is printed when it differs from the one dump_keytype derives: an index on two WORD
    // columns with type LONG prints none.
    if (x.type != dump_keytype(keytypes)) line += " TYPE=" + dump_typename(x.type);
    if (rest != 0) line += " FLAGS=" + hex16(rest);
    w.put(line + "\n");
  }
  w.put("END\n\n");
}

// Names a rule number, or gives nullptr for one without a name. Insert rules have a single name,
// CHECK; delete and update rules share the other three.
const char *rule_name(int16_t rule, bool insert) {
  if (insert) return rule == 1 ? "CHECK" : nullptr;
  return rule == 1 ? "RESTRICT" : rule == 2 ? "CASCADE" : rule == 3 ? "SETNULL" : nullptr;
}

// Rule 0 leaves the option out, and a number without a name is written as digits: delete rule 2
// gives DELETE=CASCADE, insert rule 2 gives INSERT=2.
std::string rule_option(const char *key, int16_t rule, bool insert) {
  if (rule == 0) return "";
  const char *name = rule_name(rule, insert);
  return std::string(" ") + key + "=" + (name ? name : std::to_string(rule));
}

// The SYS_REL rows through index 0 of SYS_REL (their order is the
// relations' order in memory). 1, or 0 with the cell set.
int write_relations(writer &w) {
  db_cursor *c = db_opencursor(w.base);
  if (c == nullptr) return 0;
  bool any = false;
  if (db_setcursor(w.base, SYS_REL, 0, 1, c) == 1) {
    while (db_skip(w.base, c, 1) == 1) {
      cat_reldesc r{};
      // The row is read at the cursor's place. On a failure the cursor is closed here, as at the
      // normal end.
      if (db_read(w.base, SYS_REL, &r, c, 0, 0) != 1) {
        (void)db_closecursor(w.base, c);
        return 0;
      }
      w.put("RELATION " + table_ref(w, r.RefTable) + "." + index_ref(w, r.RefTable, r.RefIndex) +
            " " + table_ref(w, r.RelTable) + "." + index_ref(w, r.RelTable, r.RelIndex) +
            rule_option("INSERT", r.InsRule, true) + rule_option("DELETE", r.DelRule, false) +
            rule_option("UPDATE", r.UpdRule, false) +
            (r.Flags != 0 ? " FLAGS=" + std::to_string(r.Flags) : std::string()) + "\n");
      any = true;
    }
  }
  (void)db_closecursor(w.base, c);
  if (any) w.put("\n");
  return 1;
}

// The addresses of every record of the dumped tables, through index 0.
int collect_addresses(writer &w) {
  // One list for each table number, empty for tables that are skipped, so write_records can index
  // it by any table.
  w.addresses.assign(static_cast<size_t>(w.ntables), {});
  db_cursor *c = db_opencursor(w.base);
  if (c == nullptr) return 0;
  for (int16_t t = 0; t < w.ntables; ++t) {
    tableinfo ti{};
    // The walk goes through index 0, so a table without indexes is passed over, as is one without
    // records.
    if (!dump_hasrecords(t) || db_tableinfo(w.base, t, &ti) != t || ti.recs <= 0 ||
        ti.indexes <= 0)
      continue;
    std::vector<int32_t> &list = w.addresses[static_cast<size_t>(t)];
    if (db_setcursor(w.base, t, 0, 1, c) == 1)
      while (db_skip(w.base, c, 1) == 1) list.push_back(db_cursoraddr(w.base, c, nullptr));
    // The walk ends in the same way at the last key and on an error; the error cell tells them
    // apart. Without this test a broken walk would pass as a short but complete list.
    if (db_error(w.base) != 0) break;
    // Index order is key order. Positions are given after sorting by address: records met at 900,
    // 300 and 600 get the positions 3, 1 and 2.
    std::sort(list.begin(), list.end());
    for (size_t n = 0; n < list.size(); ++n)
      w.where[list[n]] = {t, static_cast<int32_t>(n + 1)};
  }
  (void)db_closecursor(w.base, c);
  return db_error(w.base) == 0 ? 1 : 0;
}

// Writes an address as @TABLE:N, N being the record's position in its table's block. The result is
// empty when the address is no dumped record or lies in a table other than ONLY_TABLE; -1 admits
// any table. The callers then write the stored value instead.
std::string reference(writer &w, int32_t address, int16_t only_table) {
  auto it = w.where.find(address);
  if (address == 0 || it == w.where.end()) return "";
  if (only_table >= 0 && it->second.first != only_table) return "";
  return "@" + table_ref(w, it->second.first) + ":" + std::to_string(it->second.second);
}

// Writes the RECORDS block of one table, one line for each address. Needs the lists of
// collect_addresses. 0 when a record cannot be read or a column does not fit its row.
int write_records(writer &w, int16_t t) {
  const std::vector<int32_t> &list = w.addresses[static_cast<size_t>(t)];
  if (list.empty()) return 1;
  tableinfo ti{};
  (void)db_tableinfo(w.base, t, &ti);
  // The column layout is fetched once, before the records, and not again for each line.
  std::vector<dump_field> layout;
  for (int16_t c = 0; c < ti.cols; ++c) {
    fieldinfo f{};
    (void)db_fieldinfo(w.base, t, c, &f);
    layout.push_back(dump_field{f.type, f.addr, f.size});
  }
  w.put("RECORDS " + table_ref(w, t) + "\n");
  std::vector<uint8_t> record(static_cast<size_t>(ti.size) + 8);
  int64_t done = 0;
  for (int32_t address : list) {
    if (w.progress) w.progress->show(ti.name, ++done, static_cast<int64_t>(list.size()));
    const uint8_t *r = record.data();
    void *blob = nullptr;
    if (t == DUMP_SYS_BLOB) {
      // A blob's row varies in length, so it is read into memory that db_readblob provides. It
      // must be given back with db_free when the line is done and also on the early return below.
      blob = db_readblob(w.base, nullptr, nullptr, address, 0);
      if (blob == nullptr) return 0;
      r = static_cast<const uint8_t *>(blob);
    } else if (db_read(w.base, t, record.data(), nullptr, address, 0) != 1) {
      return 0;
    }
    std::string line;
    // Column 0 is not written: the first value of a line is that of column 1.
    for (int16_t c = 1; c < ti.cols; ++c) {
      const dump_field &f = layout[static_cast<size_t>(c)];
      // The sum is made in 64 bits, because a large address plus a size could overflow 32.
      if (f.addr < 0 || int64_t{f.addr} + f.size > ti.size) {
        db_free(blob);
        err_set(DB_EFIELD);  // a column outside its row: the catalog is damaged
        return 0;
      }
      const uint8_t *value = r + f.addr;
      std::string token;
      // The last column of a blob row is its content. Its length stands at byte 4 of the row and
      // replaces the column's size; a negative length counts as 0.
      if (t == DUMP_SYS_BLOB && c + 1 == ti.cols) {
        const int32_t size = std::max(0, le32_geti(r + 4));
        token = dump_valuetoken(std::string(reinterpret_cast<const char *>(value),
                                            static_cast<size_t>(size)),
                                false);
      } else if (f.type == DB_DBADR && !db_isnull(DB_DBADR, value)) {
        // An address that leads to no dumped record is written as its plain number, so the value
        // is kept.
        token = reference(w, le32_geti(value), -1);
        if (token.empty()) token = dump_formatvalue(f, value);
      } else if (f.type == DB_BLOBREF) {
        // A blob reference may point into SYS_BLOB only; for any other address the name stored in
        // the value is written.
        token = reference(w, le32_geti(value), DUMP_SYS_BLOB);
        if (token.empty()) token = dump_valuetoken(dump_formatvalue(f, value), true);
      } else {
        token = dump_valuetoken(dump_formatvalue(f, value), false);
      }
      if (c > 1) line += "|";
      line += token;
    }
    db_free(blob);
    // A line the reader would skip or take for the block's end is quoted.
    if (line.empty() || dump_samename(line, "END")) line = dump_quote(line);
    w.put(line + "\n");
  }
  w.put("END\n\n");
  return 1;
}

// Reading is allowed when the table and each of its columns grant it: one closed column is enough
// to refuse the table.
bool readable(db_base *b, int16_t t) {
  if ((db_tablerights(b, t) & DB_RIGHT_READ) == 0) return false;
  tableinfo ti{};
  (void)db_tableinfo(b, t, &ti);
  for (int16_t c = 0; c < ti.cols; ++c)
    if ((db_fieldrights(b, t, c) & DB_RIGHT_READ) == 0) return false;
  return true;
}

}  // namespace

// Writes the whole base to OUT, which stays open. 1 when done, 0 when the engine refused, with its
// code in the error cell, and -1 when the stream failed.
int dump_write(db_base *base, std::FILE *out, tool_progress *progress) {
  writer w{base, out, progress, 0, {}, {}};
  tableinfo sys{};
  if (db_tableinfo(base, 0, &sys) != 0) return 0;
  // Table 0 has a record for each table, so its record count is the number of tables.
  w.ntables = static_cast<int16_t>(sys.recs);
  if (db_lockbase(base, 0) != 1) return 0;
  int ok = 1;
  // Rights are checked for all tables to be dumped before the first byte goes out, so a refusal
  // leaves no half-written dump.
  for (int16_t t = 0; t < w.ntables && ok; ++t)
    if ((t >= DUMP_FIRST_USER_TABLE || dump_hasrecords(t)) && !readable(base, t)) {
      err_set(DB_ENOTALLOWED);
      ok = 0;
    }
  if (ok) {
    w.put("TARVELO DUMP 1\n\n");
    write_base(w);
    for (int16_t t = DUMP_FIRST_USER_TABLE; t < w.ntables; ++t) write_table(w, t);
    // Addresses of all tables are collected before any record is written, because a reference may
    // point to a table that comes later in the file.
    ok = write_relations(w) && collect_addresses(w);
  }
  for (int16_t t = 0; t < w.ntables && ok; ++t) ok = write_records(w, t);
  // The code is kept across the unlock, so that the caller gets the reason of the failure and not
  // the outcome of the unlock.
  const int16_t code = err_get();
  (void)db_unlockbase(base);
  err_set(code);
  if (progress) progress->done();
  if (!ok) return 0;
  // The single writes are not checked. The stream remembers a failed one, and the flush brings out
  // errors of what was still buffered.
  return std::fflush(out) == 0 && !std::ferror(out) ? 1 : -1;
}
