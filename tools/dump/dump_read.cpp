// tools/dump/dump_read.cpp - reading and checking a dump file.
//
// THE DUMP FORMAT
//
// A dump file is a text file of lines in CP437 (the engine's own text),
// ended by "\n" or "\r\n". It holds a base's own tables, their columns,
// indexes and relations, then the records of every table, each value in
// the value text of its type. Blank lines and lines whose first non-blank
// character is '#' are ignored. Keywords may be written in any case.
//
//   TARVELO DUMP 1                      first line: the format and version
//   BASE [FLAGS=0xNNNN] [COLLATION=HEX] creation flags of db_create (record
//                                       and page scrambling); the 256-byte
//                                       collation table as 512 hex digits.
//                                       Optional; only before the tables.
//   TABLE name [COLOR=n] [ICON=n] [FLAGS=0xNNNN]
//     COLUMN name TYPE [SIZE] [REQUIRED] [DEFAULT] [MARK] [FORMAT=n] [FLAGS=0xNNNN]
//     INDEX name (column[:length], ...) [UNIQUE] [TYPE=TYPE] [FLAGS=0xNNNN]
//   END
//   RELATION parent.index child.index [INSERT=rule] [DELETE=rule] [UPDATE=rule] [FLAGS=n]
//   RECORDS table
//     value|value|...                   one line per record
//   END
//
// Tables. Each TABLE block defines a user table; they get the numbers 20,
// 21, ... in their order. Column 0 must be the DBADR column that holds the
// record's address (usually "COLUMN Address DBADR MARK"); the columns lie
// back to back in the record in their order. FLAGS are table flags above
// the rights (the rights are always stored whole).
//
// Columns. TYPE is TEXT, WORD, LONG, FLOAT, CFLOA, DATE, TIME, TSTMP,
// BLOB8, BLOB9, BLOB10, PIC, FILE, DBADR, BLOBREF (the blob reference, 14)
// or TYPE15 .. TYPE19, or the type's number. SIZE is the column's room in
// bytes: needed for TEXT, CFLOA and FILE (the text and its zero byte),
// the BLOBs (4 + the data) and types 15 to 19; the other types have a size
// of their own. REQUIRED (0x0020), DEFAULT (0x0200) and MARK (0x0010) are
// the column flags; FLAGS holds any other bits. FORMAT is the display
// format number, the type's code when not given.
//
// Indexes. The key columns in parentheses, each with the number of
// characters it gives the key (TEXT and FILE; the room of the column less
// one, at most 81, when not given). UNIQUE sets the unique flag 0x0002.
// TYPE is the key type, given only when it is not the one the columns
// give: the type of a single column, LONG for two WORD columns, TEXT for
// the rest. Index 0 of a table is usually the one on its Address.
//
// Names. A name (of a table, column or index) is written bare when it has
// only characters above the blank other than " ( ) , : . = | \ and does
// not begin with '#'; otherwise in double quotes. Where a table, column or
// index is referred to, "#N" names it by number: the table number, or the
// column's or index's number within its table (the only way to name the
// indexes of the system tables, which have no names).
//
// Relations. The parent index (RefTable, RefIndex) and the child index
// (RelTable, RelIndex) as table.index; the rules as INSERT=CHECK, DELETE
// and UPDATE = RESTRICT, CASCADE or SETNULL, or as numbers; a rule not
// given is 0 (none). Tables' Children and Parents are counted from the
// relations.
//
// Records. A RECORDS block holds the records of one table: a user table,
// or one of the system tables that hold data (SYS_USER, SYS_ICON ...
// SYS_BLOB; not the catalog tables 0 to 3 nor SYS_DELETED). Each line
// holds the values of the columns after the Address, separated by '|'. A
// value is written bare, with the blanks around it dropped, or in double
// quotes; in quotes \\ is a backslash, \" a quote and \xHH any byte. An
// empty value is the null value of its column. By type:
//   TEXT, CFLOA, FILE   the text
//   WORD, LONG          the number
//   FLOAT               the number with a point: with 15 significant
//                       digits where they give the value back, else as
//                       db_val2str writes it (16), else with 17
//   DATE, TIME, TSTMP   DDMMYYYY, HHMMSSffffff, DDMMYYYYHHMMSSffffff
//   BLOB8 .. PIC        the data bytes (usually in quotes, with \xHH)
//   DBADR               @table:N, the Nth record of that table's RECORDS
//                       block (counted from 1), or a plain number for an
//                       address that names no record of the dump
//   BLOBREF             @SYS_BLOB:N, a record of SYS_BLOB's block; or the
//                       name alone (in quotes when it begins with '@')
//   types 15 to 19      nothing (their values need the application)
// Any value of a fixed-size type may also be given as 0x and the hex
// digits of its bytes; the dump writes that form for a value whose text
// would not read back the same (a DATE with a day of 40, say).
// The records of SYS_BLOB hold their data in the last value (Blob); its
// Size value is the number of data bytes.
//
// Loading a dump into a new base and dumping that base again gives the
// same file, byte for byte: the writer (tools/dump/dump_write.cpp) writes
// records in the order of their addresses, which the loader's inserts keep.
#include <cstring>

#include "tools/dump/dump_schema.h"
#include "tools/dump/dump_text.h"

namespace {

constexpr int32_t kMaxKeyText = 81;

struct reader {
  std::FILE *in;
  const std::string &name;
  dump_file *out;
  std::string *error;
  int line_no = 0;
  std::string line;

  bool fail(int at, const std::string &what) {
    *error = name + ":" + std::to_string(at) + ": " + what;
    return false;
  }
  bool fail(const std::string &what) { return fail(line_no, what); }

  // The next line that is not blank or a comment; false at the end.
  bool next() {
    while (true) {
      line.clear();
      int c = 0;
      bool any = false;
      while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        line += static_cast<char>(c);
      }
      if (!any) return false;
      ++line_no;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t i = line.find_first_not_of(" \t");
      if (i == std::string::npos || line[i] == '#') continue;
      return true;
    }
  }
};

bool keyword(const dump_token &t, const char *word) {
  if (t.kind != dump_token::word || t.text.size() != std::strlen(word)) return false;
  for (size_t i = 0; i < t.text.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(t.text[i])) != word[i]) return false;
  return true;
}

bool is_name(const dump_token &t) { return t.kind != dump_token::punct; }

bool parse_number(const std::string &s, int64_t lo, int64_t hi, int64_t *out) {
  if (s.empty()) return false;
  char *end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 0);
  if (end != s.c_str() + s.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Options KEY=VALUE from TOKENS[I] on, and bare flags; each is handed to
// TAKE(key, value, has_value) which answers an error text or "".
template <typename F>
bool options(reader &r, const std::vector<dump_token> &tokens, size_t i, F take) {
  while (i < tokens.size()) {
    const dump_token &t = tokens[i];
    if (t.kind != dump_token::word) return r.fail("unexpected '" + t.text + "'");
    std::string key = t.text;
    for (char &c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string value;
    bool has_value = false;
    if (i + 1 < tokens.size() && tokens[i + 1].kind == dump_token::punct && tokens[i + 1].text == "=") {
      if (i + 2 >= tokens.size() || tokens[i + 2].kind == dump_token::punct)
        return r.fail("a value is missing after " + key + "=");
      value = tokens[i + 2].text;
      has_value = true;
      i += 3;
    } else {
      ++i;
    }
    const std::string problem = take(key, value, has_value);
    if (!problem.empty()) return r.fail(problem);
  }
  return true;
}

std::string flags_option(const std::string &value, bool has_value, uint16_t *flags) {
  int64_t n = 0;
  if (!has_value || !parse_number(value, 0, 0xFFFF, &n)) return "FLAGS takes a number";
  *flags = static_cast<uint16_t>(n);
  return "";
}

std::string word_option(const char *key, const std::string &value, bool has_value, int16_t *out) {
  int64_t n = 0;
  if (!has_value || !parse_number(value, -32768, 32767, &n))
    return std::string(key) + " takes a number";
  *out = static_cast<int16_t>(n);
  return "";
}

bool parse_base(reader &r, const std::vector<dump_token> &t) {
  return options(r, t, 1, [&](const std::string &key, const std::string &value, bool has) {
    if (key == "FLAGS") return flags_option(value, has, &r.out->create_flags);
    if (key == "COLLATION") {
      if (!has || value.size() != 512) return std::string("COLLATION takes 512 hex digits");
      for (int i = 0; i < 256; ++i) {
        int64_t b = 0;
        if (!parse_number("0x" + value.substr(static_cast<size_t>(2 * i), 2), 0, 255, &b))
          return std::string("COLLATION takes 512 hex digits");
        r.out->collation[i] = static_cast<uint8_t>(b);
      }
      r.out->own_collation = true;
      return std::string();
    }
    return "BASE has no option " + key;
  });
}

bool parse_column(reader &r, const std::vector<dump_token> &t, dump_table *table) {
  if (t.size() < 3 || !is_name(t[1]) || t[2].kind != dump_token::word)
    return r.fail("COLUMN needs a name and a type");
  dump_column c;
  c.name = t[1].text;
  c.line = r.line_no;
  c.type = dump_typecode(t[2].text);
  if (c.type < 0) return r.fail("unknown type " + t[2].text);
  c.format = c.type;
  c.size = dump_fixedsize(c.type);
  size_t i = 3;
  int64_t n = 0;
  if (i < t.size() && t[i].kind == dump_token::word && parse_number(t[i].text, 1, 1 << 24, &n)) {
    c.size = static_cast<int32_t>(n);
    ++i;
  }
  if (c.size == 0) return r.fail("a " + dump_typename(c.type) + " column needs its size");
  if (c.size < dump_fixedsize(c.type) || (c.type >= DB_BLOB8 && c.type <= DB_PIC && c.size < 4))
    return r.fail("a " + dump_typename(c.type) + " column needs at least " +
                  std::to_string(std::max<int32_t>(dump_fixedsize(c.type), 4)) + " bytes");
  const bool ok = options(r, t, i, [&](const std::string &key, const std::string &value, bool has) {
    if (key == "REQUIRED" && !has) c.flags |= DB_COL_REQUIRED;
    else if (key == "DEFAULT" && !has) c.flags |= DB_COL_DEFAULT;
    else if (key == "MARK" && !has) c.flags |= DB_COL_MARK;
    else if (key == "FORMAT") return word_option("FORMAT", value, has, &c.format);
    else if (key == "FLAGS") {
      uint16_t more = 0;
      const std::string e = flags_option(value, has, &more);
      c.flags |= more;
      return e;
    } else return "COLUMN has no option " + key;
    return std::string();
  });
  if (!ok) return false;
  c.flags &= static_cast<uint16_t>(~DB_RIGHTS_ALL);
  table->columns.push_back(c);
  return true;
}

bool parse_index(reader &r, const std::vector<dump_token> &t, dump_table *table) {
  dump_index x;
  x.line = r.line_no;
  if (t.size() < 3 || !is_name(t[1]) || t[2].kind != dump_token::punct || t[2].text != "(")
    return r.fail("INDEX needs a name and its key columns in parentheses");
  x.name = t[1].text;
  size_t i = 3;
  while (true) {
    if (i >= t.size() || !is_name(t[i])) return r.fail("a key column is missing");
    dump_keycol k;
    k.column = t[i++].text;
    if (i < t.size() && t[i].kind == dump_token::punct && t[i].text == ":") {
      int64_t n = 0;
      if (i + 1 >= t.size() || !parse_number(t[i + 1].text, 0, kMaxKeyText, &n))
        return r.fail("a key length is a number from 0 to 81");
      k.length = static_cast<int16_t>(n);
      k.has_length = true;
      i += 2;
    }
    x.columns.push_back(k);
    if (i < t.size() && t[i].kind == dump_token::punct && t[i].text == ",") {
      ++i;
      continue;
    }
    if (i < t.size() && t[i].kind == dump_token::punct && t[i].text == ")") {
      ++i;
      break;
    }
    return r.fail("expected ',' or ')' in the key columns");
  }
  if (x.columns.size() > 16) return r.fail("an index has at most 16 key columns");
  const bool ok = options(r, t, i, [&](const std::string &key, const std::string &value, bool has) {
    if (key == "UNIQUE" && !has) {
      x.flags |= DB_INX_UNIQUE;
    } else if (key == "TYPE") {
      x.type = has ? dump_typecode(value) : -1;
      if (x.type < 0) return std::string("TYPE takes a type");
    } else if (key == "FLAGS") {
      uint16_t more = 0;
      const std::string e = flags_option(value, has, &more);
      x.flags |= more;
      return e;
    } else {
      return "INDEX has no option " + key;
    }
    return std::string();
  });
  if (!ok) return false;
  table->indexes.push_back(x);
  return true;
}

bool parse_table(reader &r, const std::vector<dump_token> &t) {
  if (t.size() < 2 || !is_name(t[1])) return r.fail("TABLE needs a name");
  dump_table table;
  table.name = t[1].text;
  table.line = r.line_no;
  if (table.name.size() > 33) return r.fail("a name has at most 33 characters");
  const bool ok = options(r, t, 2, [&](const std::string &key, const std::string &value, bool has) {
    if (key == "COLOR") return word_option("COLOR", value, has, &table.color);
    if (key == "ICON") return word_option("ICON", value, has, &table.icon);
    if (key == "FLAGS") return flags_option(value, has, &table.flags);
    return "TABLE has no option " + key;
  });
  if (!ok) return false;
  table.flags &= static_cast<uint16_t>(~(DB_RIGHTS_ALL | DB_TAB_BUSY));
  const int start = r.line_no;
  while (true) {
    if (!r.next()) return r.fail(start, "TABLE " + table.name + " has no END");
    std::vector<dump_token> s;
    if (!dump_tokens(r.line, &s, r.error)) return r.fail(*r.error);
    if (s.empty()) continue;
    if (keyword(s[0], "END")) {
      if (s.size() > 1) return r.fail("END takes nothing more");
      break;
    }
    if (keyword(s[0], "COLUMN")) {
      if (!parse_column(r, s, &table)) return false;
    } else if (keyword(s[0], "INDEX")) {
      if (!parse_index(r, s, &table)) return false;
    } else {
      return r.fail("expected COLUMN, INDEX or END");
    }
    const std::string &n = s.size() > 1 ? s[1].text : "";
    if (n.size() > 33) return r.fail("a name has at most 33 characters");
  }
  r.out->tables.push_back(table);
  return true;
}

bool parse_indexref(reader &r, const std::vector<dump_token> &t, size_t *i, dump_indexref *ref) {
  if (*i + 2 >= t.size() || !is_name(t[*i]) || t[*i + 1].text != "." || !is_name(t[*i + 2]))
    return r.fail("expected table.index");
  ref->table = t[*i].text;
  ref->index = t[*i + 2].text;
  *i += 3;
  return true;
}

std::string rule_option(const char *key, const std::string &value, bool has, int16_t *out) {
  std::string v = value;
  for (char &c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!has) return std::string(key) + " takes a rule";
  if (std::strcmp(key, "INSERT") == 0 && v == "CHECK") *out = 1;
  else if (std::strcmp(key, "INSERT") != 0 && v == "RESTRICT") *out = 1;
  else if (std::strcmp(key, "INSERT") != 0 && v == "CASCADE") *out = 2;
  else if (std::strcmp(key, "INSERT") != 0 && v == "SETNULL") *out = 3;
  else if (v == "NONE") *out = 0;
  else return word_option(key, value, has, out);
  return "";
}

bool parse_relation(reader &r, const std::vector<dump_token> &t) {
  dump_relation rel;
  rel.line = r.line_no;
  size_t i = 1;
  if (!parse_indexref(r, t, &i, &rel.parent) || !parse_indexref(r, t, &i, &rel.child)) return false;
  const bool ok = options(r, t, i, [&](const std::string &key, const std::string &value, bool has) {
    if (key == "INSERT") return rule_option("INSERT", value, has, &rel.ins);
    if (key == "DELETE") return rule_option("DELETE", value, has, &rel.del);
    if (key == "UPDATE") return rule_option("UPDATE", value, has, &rel.upd);
    if (key == "FLAGS") return flags_option(value, has, &rel.flags);
    return "RELATION has no option " + key;
  });
  if (!ok) return false;
  r.out->relations.push_back(rel);
  return true;
}

bool parse_records(reader &r, const std::vector<dump_token> &t) {
  if (t.size() != 2 || !is_name(t[1])) return r.fail("RECORDS needs the table's name");
  dump_records rec;
  rec.table = t[1].text;
  rec.line = r.line_no;
  while (true) {
    if (!r.next()) return r.fail(rec.line, "RECORDS " + rec.table + " has no END");
    std::vector<dump_token> words;
    std::string ignored;
    if (dump_tokens(r.line, &words, &ignored) && words.size() == 1 && keyword(words[0], "END"))
      break;
    std::vector<dump_value> values;
    if (!dump_values(r.line, &values, r.error)) return r.fail(*r.error);
    rec.rows.push_back(std::move(values));
    rec.lines.push_back(r.line_no);
  }
  r.out->records.push_back(std::move(rec));
  return true;
}

bool parse(reader &r) {
  if (!r.next()) return r.fail(1, "the file is empty; a dump begins with TARVELO DUMP 1");
  std::vector<dump_token> t;
  if (!dump_tokens(r.line, &t, r.error) || t.size() != 3 || !keyword(t[0], "TARVELO") ||
      !keyword(t[1], "DUMP"))
    return r.fail("a dump begins with TARVELO DUMP 1");
  if (t[2].text != "1") return r.fail("dump version " + t[2].text + " is not known (1 is)");
  bool tables_begun = false;
  while (r.next()) {
    if (!dump_tokens(r.line, &t, r.error)) return r.fail(*r.error);
    if (keyword(t[0], "BASE")) {
      if (tables_begun) return r.fail("BASE comes before the tables");
      if (!parse_base(r, t)) return false;
    } else if (keyword(t[0], "TABLE")) {
      tables_begun = true;
      if (!parse_table(r, t)) return false;
    } else if (keyword(t[0], "RELATION")) {
      tables_begun = true;
      if (!parse_relation(r, t)) return false;
    } else if (keyword(t[0], "RECORDS")) {
      tables_begun = true;
      if (!parse_records(r, t)) return false;
    } else {
      return r.fail("expected BASE, TABLE, RELATION or RECORDS");
    }
  }
  if (std::ferror(r.in)) return r.fail("the file cannot be read");
  return true;
}

// ---- checking what was read -------------------------------------------

bool check_tables(reader &r) {
  dump_file &d = *r.out;
  for (size_t n = 0; n < d.tables.size(); ++n) {
    dump_table &table = d.tables[n];
    const int16_t number = static_cast<int16_t>(DUMP_FIRST_USER_TABLE + n);
    for (int16_t t = 0; t < number; ++t)
      if (dump_samename(dump_tablename(d, t), table.name))
        return r.fail(table.line, "a table " + table.name + " is there already");
    if (table.columns.empty() || table.columns[0].type != DB_DBADR || table.columns[0].size != 4)
      return r.fail(table.line, "the first column of " + table.name +
                                    " must be its DBADR address column");
    int64_t row = 0;
    for (const dump_column &c : table.columns) row += c.size;
    if (row > (1 << 24)) return r.fail(table.line, "the record of " + table.name + " is too large");
    for (dump_index &x : table.indexes) {
      std::vector<int16_t> types;
      for (dump_keycol &k : x.columns) {
        const int16_t c = dump_findcolumn(d, number, k.column);
        if (c < 0) return r.fail(x.line, "the index's column " + k.column + " is not in " + table.name);
        const dump_column &col = table.columns[static_cast<size_t>(c)];
        if (!k.has_length && (col.type == DB_TEXT || col.type == DB_FILE))
          k.length = static_cast<int16_t>(std::min(col.size - 1, kMaxKeyText));
        types.push_back(col.type);
      }
      if (x.type < 0) x.type = dump_keytype(types);
    }
  }
  return true;
}

bool check_relations(reader &r) {
  dump_file &d = *r.out;
  for (const dump_relation &rel : d.relations) {
    for (const dump_indexref *ref : {&rel.parent, &rel.child}) {
      const int16_t t = dump_findtable(d, ref->table);
      if (t < 0) return r.fail(rel.line, "there is no table " + ref->table);
      if (dump_findindex(d, t, ref->index) < 0)
        return r.fail(rel.line, "table " + ref->table + " has no index " + ref->index);
    }
  }
  return true;
}

// A reference @TABLE:N; false when TEXT is none. TABLE and N are not
// checked here.
bool split_reference(const std::string &text, std::string *table, int64_t *n) {
  if (text.size() < 4 || text[0] != '@') return false;
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon < 2) return false;
  *table = text.substr(1, colon - 1);
  return parse_number(text.substr(colon + 1), 1, INT32_MAX, n);
}

bool check_records(reader &r) {
  dump_file &d = *r.out;
  for (size_t b = 0; b < d.records.size(); ++b) {
    const dump_records &rec = d.records[b];
    const int16_t t = dump_findtable(d, rec.table);
    if (t < 0) return r.fail(rec.line, "there is no table " + rec.table);
    if (!dump_hasrecords(t))
      return r.fail(rec.line, "the records of " + rec.table + " cannot be loaded (catalog tables "
                              "come from the TABLE blocks; SYS_DELETED is not loaded)");
    for (size_t o = 0; o < b; ++o)
      if (dump_findtable(d, d.records[o].table) == t)
        return r.fail(rec.line, "the records of " + rec.table + " come in one RECORDS block");
    const std::vector<dump_field> layout = dump_layout(d, t);
    for (size_t row = 0; row < rec.rows.size(); ++row) {
      const std::vector<dump_value> &values = rec.rows[row];
      const int at = rec.lines[row];
      if (values.size() + 1 != layout.size())
        return r.fail(at, std::to_string(values.size()) + " values, but " + rec.table + " has " +
                              std::to_string(layout.size() - 1) + " columns after its address");
      for (size_t c = 1; c < layout.size(); ++c) {
        const dump_value &v = values[c - 1];
        dump_field f = layout[c];
        std::string table_ref;
        int64_t n = 0;
        const bool reference = (f.type == DB_DBADR || f.type == DB_BLOBREF) && !v.quoted &&
                               split_reference(v.text, &table_ref, &n);
        if (reference) {
          const int16_t target = dump_findtable(d, table_ref);
          const dump_records *block = target < 0 ? nullptr : dump_recordsof(d, target);
          if (f.type == DB_BLOBREF && target != DUMP_SYS_BLOB)
            return r.fail(at, "a blob reference refers to a record of SYS_BLOB");
          if (block == nullptr || n > static_cast<int64_t>(block->rows.size()))
            return r.fail(at, "there is no record " + v.text.substr(1));
          continue;
        }
        if (t == DUMP_SYS_BLOB && c + 1 == layout.size()) {  // the blob's data
          const std::vector<uint8_t> none;
          int64_t size = 0;
          if (!parse_number(values[0].text, 0, INT32_MAX, &size) ||
              size != static_cast<int64_t>(v.text.size()))
            return r.fail(at, "the Size of a SYS_BLOB record is the number of its data bytes (" +
                                  std::to_string(v.text.size()) + ")");
          continue;
        }
        std::vector<uint8_t> room(static_cast<size_t>(std::max<int32_t>(f.size, 76)) + 8);
        if (f.type == DB_BLOBREF) f.size = static_cast<int32_t>(room.size());
        std::string why;
        if (!dump_parsevalue(f, v, room.data(), &why)) return r.fail(at, why);
      }
    }
  }
  return true;
}

}  // namespace

bool dump_read(std::FILE *in, const std::string &name, dump_file *out, std::string *error) {
  *out = dump_file{};
  reader r{in, name, out, error, 0, {}};
  return parse(r) && check_tables(r) && check_relations(r) && check_records(r);
}
