// tools/check/key_check.cpp - the entries of one index against the keys
// its table's live records give.
#include <algorithm>

#include "datafile/datafile.h"
#include "tools/check/base_check.h"

namespace {

// Merges two lists for one index: the keys built from the records and the entries found in the
// tree. Both are sorted by address and passed once with two positions. An address only in the
// first is a missing key, one only in the second is a surplus key explained from the data walk,
// and one in both has its keys compared. Problems go through index_lines, which limits how many
// are named.
constexpr int kNamedPerIndex = 5;  // problems named per index; the rest are counted

class index_lines {
 public:
  index_lines(check_report *report, std::string name) : report_(report), name_(std::move(name)) {}
  // Runs when check_keys returns, so the total of unnamed problems follows the named ones; the
  // report must still exist then.
  ~index_lines() {
    if (more_ > 0)
      report_->add(check_repair::by_reorg, "%s: and %lld more problems of this kind",
                   name_.c_str(), static_cast<long long>(more_));
  }
  template <typename... A>
  void add(const char *format, A... args) {
    if (named_ == kNamedPerIndex) {
      ++more_;
      return;
    }
    ++named_;
    char text[300];
    std::snprintf(text, sizeof text, format, args...);
    report_->add(check_repair::by_reorg, "%s: %s", name_.c_str(), text);
  }

 private:
  check_report *report_;
  std::string name_;
  int named_ = 0;
  int64_t more_ = 0;
};

}  // namespace

void check_keys(db_base *base, int16_t table, int16_t index, const data_walk &walk,
                std::vector<expected_key> expected, std::vector<tree_entry> found,
                check_report *report) {
  const uint16_t type = cat_tree(base, table, index).Type;
  std::stable_sort(expected.begin(), expected.end(),
                   [](const expected_key &a, const expected_key &b) { return a.address < b.address; });
  std::stable_sort(found.begin(), found.end(),
                   [](const tree_entry &a, const tree_entry &b) { return a.address < b.address; });
  index_lines lines(report, check_indexname(base, table, index));
  size_t i = 0, j = 0;
  while (i < expected.size() || j < found.size()) {
    // Expected 1024, 2048 against found 2048, 3072 gives 1024 missing, 2048 compared and 3072
    // surplus. The end tests come first because they guard the subscripts.
    if (j == found.size() || (i < expected.size() && expected[i].address < found[j].address)) {
      lines.add("the record at %d has no key in it", expected[i].address);
      ++i;
      continue;
    }
    const int32_t at = found[j].address;
    if (i == expected.size() || at < expected[i].address) {
      // The null tests must precede the reads through r. What reaches the last branch is a live
      // record of this table without an expected key.
      const walk_record *r = walk.find(at);
      if (r == nullptr && at >= base->datafile->header.next_rec)
        lines.add("it holds a key of the record at %d, past next_rec", at);
      else if (r == nullptr)
        lines.add("it holds a key of the record at %d, where no record is", at);
      else if (r->deleted)
        lines.add("it holds a key of the record at %d, which is deleted", at);
      else if (r->table != table)
        lines.add("it holds a key of the record at %d, a record of table %d", at, r->table);
      else
        lines.add("it holds a key of the record at %d, whose key cannot be built", at);
      ++j;
      continue;
    }
    if (db_compare(type, expected[i].key, found[j].key) != 0)
      lines.add("the key of the record at %d differs from the one its record gives", at);
    ++i;
    ++j;
    // Consumes the further entries of this address; left in place, they would be reported as
    // surplus by the next rounds.
    for (; j < found.size() && found[j].address == at; ++j)
      lines.add("the record at %d has more than one key in it", at);
  }
}
