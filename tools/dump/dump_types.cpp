// tools/dump/dump_types.cpp - type names, sizes and key types of the dump
// format, and which tables hold records to dump.
#include <cctype>
#include <cstdlib>

#include "tools/dump/dump_format.h"

namespace {

// DO NOT CHANGE THESE NAMES: dump files hold them.
const char *const kNames[DB_NTYPES] = {"TEXT",  "WORD",   "LONG",  "FLOAT",  "CFLOA",
                                       "DATE",  "TIME",   "TSTMP", "BLOB8",  "BLOB9",
                                       "BLOB10", "PIC",   "FILE",  "DBADR",  "BLOBREF",
                                       "TYPE15", "TYPE16", "TYPE17", "TYPE18", "TYPE19"};

}  // namespace

// A number outside 0 to DB_NTYPES - 1 has no entry in kNames and comes back as its digits, -1 as
// "-1", so the result can go into a message or a dump line in either case.
std::string dump_typename(int16_t type) {
  if (type < 0 || type >= DB_NTYPES) return std::to_string(type);
  return kNames[type];
}

// Takes a name in either case, else a type number: "long" and "2" both give 2. Gives -1 when
// neither fits.
int16_t dump_typecode(const std::string &name) {
  std::string upper = name;
  for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (int16_t t = 0; t < DB_NTYPES; ++t)
    if (upper == kNames[t]) return t;
  // With at most two characters, the tests of the first and the last cover the whole text.
  if (!upper.empty() && upper.size() <= 2 && std::isdigit(static_cast<unsigned char>(upper[0])) &&
      std::isdigit(static_cast<unsigned char>(upper.back()))) {
    const int t = std::atoi(upper.c_str());
    if (t < DB_NTYPES) return static_cast<int16_t>(t);
  }
  return -1;
}

// 0 stands for a type without a fixed size; write_table then prints the column's own size.
int32_t dump_fixedsize(int16_t type) {
  switch (type) {
    case DB_WORD: return 2;
    case DB_LONG: case DB_DBADR: case DB_DATE: return 4;
    case DB_FLOAT: case DB_TIME: return 8;
    case DB_TSTMP: return 12;
    case DB_BLOBREF: return 76;
    default: return 0;
  }
}

// Two WORDs fill the four bytes of a LONG; other combinations, and an empty list, give TEXT.
int16_t dump_keytype(const std::vector<int16_t> &types) {
  if (types.size() == 1) return types[0];
  if (types.size() == 2 && types[0] == DB_WORD && types[1] == DB_WORD) return DB_LONG;
  return DB_TEXT;
}

// Tables 0 to 3 and 5 hold nothing to dump.
bool dump_hasrecords(int16_t table) {
  return table >= DUMP_FIRST_USER_TABLE || (table >= 4 && table <= DUMP_SYS_BLOB && table != 5);
}
