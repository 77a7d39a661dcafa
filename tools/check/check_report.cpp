// tools/check/check_report.cpp - collecting the problems of a check.
#include "tools/check/check_report.h"

#include <cstdarg>
#include <cstdio>

void check_report::add(check_repair repair, const char *format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Text past 511 characters is cut off and still ends in a zero, so a long message loses its tail
  // rather than overrunning the buffer.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  problems_.push_back(check_problem{text, repair});
}

// One by_reorg problem is enough, even among others that would stay; an empty report gives false.
bool check_report::reorg_helps() const {
  for (const check_problem &p : problems_)
    if (p.repair == check_repair::by_reorg) return true;
  return false;
}

std::string check_tablename(db_base *base, int16_t table) {
  char name[CAT_NAMESIZE];
  cat_copyname(name, cat_table(base, table)->Name);
  if (name[0] == 0) return "table #" + std::to_string(table);
  return std::string("table ") + name;
}

std::string check_indexname(db_base *base, int16_t table, int16_t index) {
  char tname[CAT_NAMESIZE], iname[CAT_NAMESIZE];
  cat_copyname(tname, cat_table(base, table)->Name);
  cat_copyname(iname, cat_index(base, table, index)->Name);
  // Table and index fall back to their numbers separately: table 7 and its index 2, both without
  // names, give "index #7#2".
  std::string out = std::string("index ") + (tname[0] ? tname : "#" + std::to_string(table));
  if (iname[0] != 0) return out + "." + iname;
  return out + "#" + std::to_string(index);
}
