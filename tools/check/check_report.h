// tools/check/check_report.h - the problems a check finds, one line each,
// and the names it gives tables and indexes in them.
#ifndef TARVELO_TOOLS_CHECK_CHECK_REPORT_H
#define TARVELO_TOOLS_CHECK_CHECK_REPORT_H

#include <string>
#include <vector>

#include "catalog/catalog.h"

// What a reorganisation (db_reorg, tarvelo-reorg) does about a problem: it
// rebuilds every index and the accounting from the records of the data
// file, so index and accounting problems go away; damaged records and
// catalog rows stay what they are.
enum class check_repair { by_reorg, not_by_reorg };

struct check_problem {
  std::string text;
  check_repair repair;
};

class check_report {
 public:
  // add: one problem, its text built from FORMAT like printf.
  void add(check_repair repair, const char *format, ...) __attribute__((format(printf, 3, 4)));
  const std::vector<check_problem> &problems() const { return problems_; }
  bool clean() const { return problems_.empty(); }
  // True when a reorganisation would repair at least one problem found.
  bool reorg_helps() const;

 private:
  std::vector<check_problem> problems_;
};

// "table NAME" (the number when the name is empty), "index TABLE.NAME"
// ("TABLE#N" for an index without a name).
std::string check_tablename(db_base *base, int16_t table);
std::string check_indexname(db_base *base, int16_t table, int16_t index);

#endif
