// tools/dump/dump_load.cpp - a checked dump loaded into a new base.
//
// The base is built under a temporary name (~LDnnnn in the same directory)
// and takes its own name only when everything is in, so a load that fails
// half-way leaves nothing behind and an existing base is replaced only by
// a complete one. Order of the work:
//  1. create the base (user administration on: SYS_USER rows may come) and
//     set its collation table before any key is built;
//  2. insert the catalog rows of the user tables (SYS_TABLE, SYS_COLUMN,
//     SYS_INDEX; Children and Parents counted from the relations), then
//     close and reopen it, so that its catalog knows them;
//  3. insert the records, block by block; a reference to a record not yet
//     inserted gets a stand-in and is set by an update afterwards;
//  4. insert the SYS_REL rows last: no relation rule runs while records
//     arrive in the dump's order (the dumped base kept its rules already);
//  5. close, and rename the two files to the base's name.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "catalog/catalog.h"
#include "datafile/datafile.h"
#include "platform/file_io.h"
#include "records/records.h"
#include "tools/dump/dump_schema.h"
#include "tools/dump/dump_values.h"
#include "types/le_bytes.h"

namespace {

constexpr int32_t kFileKb = 64;    // first size of both files
constexpr int32_t kCacheKb = 512;  // page cache while the records arrive

struct fixup {
  int16_t table;
  int32_t address;  // the record to update
  int16_t column;
  int16_t target_table;
  int32_t target_row;  // from 0
};

struct loader {
  const dump_file &d;
  std::string dir;
  std::string temp;
  tool_progress *progress;
  std::string *error;
  int16_t *code;
  db_base *base = nullptr;
  // New address of each record, by table and row.
  std::map<int16_t, std::vector<int32_t>> rows;
  // The first 76 bytes of each SYS_BLOB record inserted: a reference to it.
  std::vector<std::vector<uint8_t>> blob_heads;
  std::vector<fixup> fixups;

  bool fail(const std::string &what, bool engine) {
    *error = what;
    if (engine) {
      *code = base != nullptr ? db_error(base) : db_error(nullptr);
      if (*code == 0) *code = db_error(nullptr);
    }
    return false;
  }
};

std::string file_of(const std::string &dir, const std::string &name, const char *ext) {
  return dir + name + "." + ext;
}

bool reference_of(const dump_value &v, int16_t type, const dump_file &d, int16_t *table,
                  int32_t *row) {
  if (v.quoted || v.text.size() < 4 || v.text[0] != '@' ||
      (type != DB_DBADR && type != DB_BLOBREF))
    return false;
  const size_t colon = v.text.rfind(':');
  *table = dump_findtable(d, v.text.substr(1, colon - 1));
  *row = std::atoi(v.text.c_str() + colon + 1) - 1;
  return true;
}

bool create_catalog(loader &l) {
  char name[64] = {};
  std::snprintf(name, sizeof name, "%s", l.temp.c_str());
  l.base = db_create(name, l.dir.c_str(), static_cast<uint16_t>(l.d.create_flags | DB_CREATE_USERADMIN),
                     kFileKb, kFileKb);
  if (l.base == nullptr) return l.fail("the base cannot be created", true);
  if (l.d.own_collation) {
    std::memcpy(l.base->datafile->header.collation, l.d.collation, 256);
    if (!dat_writeheader(l.base->datafile)) {
      err_set(DB_EWRITE);
      return l.fail("the collation table cannot be written", true);
    }
  }
  std::vector<int16_t> children(static_cast<size_t>(dump_tablecount(l.d)), 0),
      parents(children.size(), 0);
  for (const dump_relation &r : l.d.relations) {
    children[static_cast<size_t>(dump_findtable(l.d, r.parent.table))]++;
    parents[static_cast<size_t>(dump_findtable(l.d, r.child.table))]++;
  }
  int16_t offending = 0;
  for (size_t n = 0; n < l.d.tables.size(); ++n) {
    const dump_table &t = l.d.tables[n];
    const int16_t number = static_cast<int16_t>(DUMP_FIRST_USER_TABLE + n);
    cat_tabledesc row{};
    row.Table = number;
    std::memcpy(row.Name, t.name.data(), t.name.size());
    row.Cols = static_cast<int16_t>(t.columns.size());
    row.Indexes = static_cast<int16_t>(t.indexes.size());
    row.Size = dump_rowsize(l.d, number);
    row.Color = t.color;
    row.Icon = t.icon;
    row.Children = children[static_cast<size_t>(number)];
    row.Parents = parents[static_cast<size_t>(number)];
    row.Flags = static_cast<uint16_t>(t.flags | DB_RIGHTS_ALL);
    if (db_insert(l.base, SYS_TABLE, &row, &offending) != 1)
      return l.fail("line " + std::to_string(t.line) + ": the table cannot be defined", true);
  }
  for (size_t n = 0; n < l.d.tables.size(); ++n) {
    const dump_table &t = l.d.tables[n];
    const int16_t number = static_cast<int16_t>(DUMP_FIRST_USER_TABLE + n);
    const std::vector<dump_field> layout = dump_layout(l.d, number);
    for (size_t c = 0; c < t.columns.size(); ++c) {
      const dump_column &col = t.columns[c];
      cat_fielddesc f{};
      f.Table = number;
      f.Number = static_cast<int16_t>(c);
      std::memcpy(f.Name, col.name.data(), std::min<size_t>(col.name.size(), CAT_NAMESIZE - 1));
      f.Type = col.type;
      f.Addr = layout[c].addr;
      f.Size = col.size;
      f.Format = col.format;
      f.Flags = static_cast<uint16_t>(col.flags | DB_RIGHTS_ALL);
      if (db_insert(l.base, SYS_COLUMN, &f, &offending) != 1)
        return l.fail("line " + std::to_string(col.line) + ": the column cannot be defined", true);
    }
    for (size_t i = 0; i < t.indexes.size(); ++i) {
      const dump_index &x = t.indexes[i];
      cat_indexdesc row{};
      row.Table = number;
      row.Number = static_cast<int16_t>(i);
      std::memcpy(row.Name, x.name.data(), std::min<size_t>(x.name.size(), CAT_NAMESIZE - 1));
      row.Type = x.type;
      row.InxCols.bytes = static_cast<int32_t>(4 * x.columns.size());
      for (size_t k = 0; k < x.columns.size(); ++k) {
        row.InxCols.cols[k].column = dump_findcolumn(l.d, number, x.columns[k].column);
        row.InxCols.cols[k].length = x.columns[k].length;
      }
      row.Flags = static_cast<uint16_t>(x.flags & ~(DB_INX_DIRTY | DB_INX_BUILD));
      if (db_insert(l.base, SYS_INDEX, &row, &offending) != 1)
        return l.fail("line " + std::to_string(x.line) + ": the index cannot be defined", true);
    }
  }
  const int16_t closed = db_close(l.base);
  l.base = nullptr;
  if (closed != 1) return l.fail("the base cannot be closed", true);
  char user[34] = {};
  l.base = db_open(name, l.dir.c_str(), DB_OPEN_USERADMIN, kCacheKb, 4, user, nullptr);
  if (l.base == nullptr) return l.fail("the new base cannot be opened", true);
  return true;
}

// The record of ROW of block B in a new buffer (a SYS_BLOB record with its
// data), the references that name records already in set, the others
// remembered in FORWARD as (column, table, row).
std::vector<uint8_t> build_record(loader &l, int16_t t, const std::vector<dump_value> &values,
                                  std::vector<fixup> *forward, bool *ok) {
  const std::vector<dump_field> layout = dump_layout(l.d, t);
  const int32_t size = dump_rowsize(l.d, t);
  size_t bytes = static_cast<size_t>(size) + 8;
  if (t == DUMP_SYS_BLOB) bytes += values.back().text.size();
  std::vector<uint8_t> record(bytes, 0);
  *ok = db_initrec(l.base, t, record.data()) == 1;
  for (size_t c = 1; c < layout.size() && *ok; ++c) {
    const dump_field &f = layout[c];
    const dump_value &v = values[c - 1];
    uint8_t *room = record.data() + f.addr;
    int16_t target = 0;
    int32_t row = 0;
    if (reference_of(v, f.type, l.d, &target, &row)) {
      const std::vector<int32_t> &done = l.rows[target];
      if (row < static_cast<int32_t>(done.size())) {
        if (f.type == DB_DBADR)
          le32_put(room, static_cast<uint32_t>(done[static_cast<size_t>(row)]));
        else
          std::memcpy(room, l.blob_heads[static_cast<size_t>(row)].data(), 76);
      } else {
        // A stand-in until the record is there: distinct per reference, so
        // that a unique index over the column takes them all; not null, so
        // that a required column takes them.
        if (f.type == DB_DBADR)
          le32_put(room, static_cast<uint32_t>(-static_cast<int32_t>(l.fixups.size() + forward->size()) - 1));
        else
          std::memset(room, 0, 76);
        forward->push_back(fixup{t, 0, static_cast<int16_t>(c), target, row});
      }
      continue;
    }
    if (t == DUMP_SYS_BLOB && c + 1 == layout.size()) {
      std::memcpy(room, v.text.data(), v.text.size());
      continue;
    }
    std::string why;
    *ok = dump_parsevalue(f, v, room, &why);  // checked by dump_read: cannot fail here
  }
  return record;
}

bool load_records(loader &l) {
  int64_t total = 0, done = 0;
  for (const dump_records &b : l.d.records) total += static_cast<int64_t>(b.rows.size());
  for (const dump_records &b : l.d.records) {
    const int16_t t = dump_findtable(l.d, b.table);
    std::vector<int32_t> &addresses = l.rows[t];
    for (size_t n = 0; n < b.rows.size(); ++n) {
      if (l.progress) l.progress->show("records", ++done, total);
      std::vector<fixup> forward;
      bool ok = false;
      std::vector<uint8_t> record = build_record(l, t, b.rows[n], &forward, &ok);
      int16_t offending = 0;
      if (!ok || db_insert(l.base, t, record.data(), &offending) != 1) {
        std::string what = "line " + std::to_string(b.lines[n]) + ": the record cannot be inserted";
        if (offending != 0) {
          const int16_t e = db_error(l.base);
          what += e == DB_EUNIQUE || e == DB_EINSRULE ? " (index " : " (column ";
          what += e == DB_EUNIQUE || e == DB_EINSRULE ? db_indexname(l.base, t, offending)
                                                      : db_fieldname(l.base, t, offending);
          what += ")";
        }
        return l.fail(what, true);
      }
      const int32_t address = le32_geti(record.data());
      addresses.push_back(address);
      if (t == DUMP_SYS_BLOB) l.blob_heads.emplace_back(record.begin(), record.begin() + 76);
      for (fixup &f : forward) {
        f.address = address;
        l.fixups.push_back(f);
      }
    }
  }
  // The references to records that came later.
  for (const fixup &f : l.fixups) {
    const std::vector<dump_field> layout = dump_layout(l.d, f.table);
    std::vector<uint8_t> record(static_cast<size_t>(dump_rowsize(l.d, f.table)) + 8);
    int16_t offending = 0;
    if (db_read(l.base, f.table, record.data(), nullptr, f.address, 0) != 1)
      return l.fail("a record cannot be read back", true);
    uint8_t *room = record.data() + layout[static_cast<size_t>(f.column)].addr;
    if (layout[static_cast<size_t>(f.column)].type == DB_DBADR)
      le32_put(room, static_cast<uint32_t>(l.rows[f.target_table][static_cast<size_t>(f.target_row)]));
    else
      std::memcpy(room, l.blob_heads[static_cast<size_t>(f.target_row)].data(), 76);
    if (db_update(l.base, f.table, record.data(), &offending) != 1)
      return l.fail("a reference to a later record cannot be set", true);
  }
  return true;
}

bool load_relations(loader &l) {
  int16_t offending = 0;
  std::vector<int16_t> children(static_cast<size_t>(dump_tablecount(l.d)), 0),
      parents(children.size(), 0);
  for (const dump_relation &r : l.d.relations) {
    cat_reldesc row{};
    row.RefTable = dump_findtable(l.d, r.parent.table);
    row.RefIndex = dump_findindex(l.d, row.RefTable, r.parent.index);
    row.RelTable = dump_findtable(l.d, r.child.table);
    row.RelIndex = dump_findindex(l.d, row.RelTable, r.child.index);
    row.InsRule = r.ins;
    row.DelRule = r.del;
    row.UpdRule = r.upd;
    row.Flags = r.flags;
    children[static_cast<size_t>(row.RefTable)]++;
    parents[static_cast<size_t>(row.RelTable)]++;
    if (db_insert(l.base, SYS_REL, &row, &offending) != 1)
      return l.fail("line " + std::to_string(r.line) + ": the relation cannot be defined", true);
  }
  // The system tables' own rows carry their counts too (the user tables'
  // were written with them).
  for (int16_t t = 0; t < DUMP_FIRST_USER_TABLE; ++t) {
    if (children[static_cast<size_t>(t)] == 0 && parents[static_cast<size_t>(t)] == 0) continue;
    cat_tabledesc *row = cat_table(l.base, t);
    row->Children = children[static_cast<size_t>(t)];
    row->Parents = parents[static_cast<size_t>(t)];
    if (!rec_writeback(l.base, SYS_TABLE, row))
      return l.fail("the relation counts of " + dump_tablename(l.d, t) + " cannot be written", true);
  }
  return true;
}

void remove_temp(loader &l) {
  if (l.base != nullptr) (void)db_close(l.base);
  l.base = nullptr;
  (void)file_delete(file_of(l.dir, l.temp, "DAT").c_str());
  (void)file_delete(file_of(l.dir, l.temp, "IND").c_str());
}

}  // namespace

int dump_load(const dump_file &dump, const std::string &name, const std::string &path,
              bool replace, tool_progress *progress, std::string *error, int16_t *code) {
  *code = 0;
  std::string upper = name;
  for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string dat = file_of(path, upper, "DAT"), ind = file_of(path, upper, "IND");
  const bool exists = file_exists(dat.c_str()) || file_exists(ind.c_str());
  if (!replace && exists) {
    *error = "the base " + path + upper + " exists already (--replace replaces it)";
    return 0;
  }
  if (exists && file_exists(dat.c_str())) {
    // A base that another program has open is not replaced under it: an
    // exclusive opening of its data file is refused then.
    const fhandle h = file_open(dat.c_str(), FILE_READ);
    if (h < 0) {
      *error = "the base " + path + upper + " is open in another program";
      return 0;
    }
    (void)file_close(h);
  }
  loader l{dump, path, "", progress, error, code, nullptr, {}, {}, {}};
  for (int n = 0; n <= 0xFFFF && l.temp.empty(); ++n) {
    char temp[16];
    std::snprintf(temp, sizeof temp, "~LD%04X", n);
    if (!file_exists(file_of(path, temp, "DAT").c_str()) &&
        !file_exists(file_of(path, temp, "IND").c_str()))
      l.temp = temp;
  }
  if (l.temp.empty()) {
    *error = "no temporary name is free in " + path;
    return 0;
  }
  const bool ok = create_catalog(l) && load_records(l) && load_relations(l);
  if (progress) progress->done();
  if (!ok) {
    remove_temp(l);
    return 0;
  }
  const int16_t closed = db_close(l.base);
  l.base = nullptr;
  if (closed != 1) {
    l.fail("the new base cannot be closed", true);
    remove_temp(l);
    return 0;
  }
  // The old index file waits under NAME.IN~ until the new data file is in
  // place: a failure between the renames puts it back beside its data file.
  const std::string kept = file_of(path, upper, "IN~");
  const bool had_index = file_exists(ind.c_str()) != 0;
  if (had_index && !file_rename(ind.c_str(), kept.c_str())) {
    *error = "the old index file cannot be put aside";
    remove_temp(l);
    return 0;
  }
  if (!file_rename(file_of(path, l.temp, "IND").c_str(), ind.c_str()) ||
      !file_rename(file_of(path, l.temp, "DAT").c_str(), dat.c_str())) {
    *error = "the new files cannot be renamed to " + path + upper;
    if (had_index) (void)file_rename(kept.c_str(), ind.c_str());
    else (void)file_delete(ind.c_str());
    remove_temp(l);
    return 0;
  }
  if (had_index) (void)file_delete(kept.c_str());
  return 1;
}
