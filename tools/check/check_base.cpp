// tools/check/check_base.cpp - the check of a whole base: the data walk,
// the catalog, then table by table every tree and its keys, and last the
// index file's free chain and page counts.
#include "tools/check/base_check.h"

#include <cstring>

#include "datafile/datafile.h"
#include "platform/memory.h"
#include "records/records.h"

namespace {

// Holds BASE's bracket (a reading call's) for the life of the check, and
// brings the header copy up to date: in_call and open_count are read as
// they stand while the lock is held.
class held_bracket {
 public:
  explicit held_bracket(db_base *base) : base_(base), held_(db_lockbase(base, 0) == 1) {
    if (held_) (void)dat_readheader(base->datafile);  // a failed read keeps the copy
  }
  ~held_bracket() {
    if (held_) (void)db_unlockbase(base_);  // nothing was written: a failure changes nothing
  }
  bool held() const { return held_; }

 private:
  db_base *base_;
  bool held_;
};

// The keys each live record of TABLE gives its indexes, one list per index.
std::vector<std::vector<expected_key>> expected_keys(db_base *base, int16_t table,
                                                     const data_walk &walk, check_report *report,
                                                     tool_progress *progress) {
  const int16_t nindexes = cat_table(base, table)->Indexes;
  std::vector<std::vector<expected_key>> out(static_cast<size_t>(nindexes > 0 ? nindexes : 0));
  int64_t done = 0;
  const int64_t total = walk.tables[static_cast<size_t>(table)].live;
  for (const walk_record &r : walk.records) {
    if (r.table != table || r.deleted) continue;
    if (progress) progress->show(check_tablename(base, table).c_str(), ++done, total);
    void *record = rec_readstored(base, table, r.address, nullptr, nullptr);
    if (record == nullptr) {
      report->add(check_repair::not_by_reorg, "%s: the record at %d cannot be read",
                  check_tablename(base, table).c_str(), r.address);
      continue;
    }
    for (int16_t i = 0; i < nindexes; ++i) {
      if (!cat_validindex(base, table, i)) break;
      expected_key k{};
      k.address = r.address;
      uint8_t key[DB_KEYBUFSIZE + 2] = {};
      if (!rec_buildkey(base, table, i, record, key)) continue;  // such a record has no key
      std::memcpy(k.key, key, sizeof k.key);
      out[static_cast<size_t>(i)].push_back(k);
    }
    mem_free(record);
  }
  return out;
}

void walk_all(db_base *base, check_report *report, tool_progress *progress, base_figures *figures,
              bool keys) {
  walk_datafile(base, report, progress, &figures->data);
  if (keys) check_catalog(base, figures->data, report);
  tree_walker walker(base->indexfile);
  figures->indexes.assign(static_cast<size_t>(base->ntables), {});
  for (int16_t t = 0; t < base->ntables; ++t) {
    const int16_t nindexes = cat_table(base, t)->Indexes;
    if (nindexes <= 0) continue;
    std::vector<std::vector<expected_key>> expected;
    if (keys && figures->data.complete)
      expected = expected_keys(base, t, figures->data, report, progress);
    std::vector<tree_figures> &figs = figures->indexes[static_cast<size_t>(t)];
    for (int16_t i = 0; i < nindexes && cat_validindex(base, t, i); ++i) {
      if (progress) progress->show(check_indexname(base, t, i).c_str(), 0, 0);
      std::vector<tree_entry> found;
      figs.emplace_back();
      walker.walk(cat_tree(base, t, i), check_indexname(base, t, i), report, &figs.back(),
                  keys ? &found : nullptr);
      if (keys && figures->data.complete && figs.back().sound)
        check_keys(base, t, i, figures->data, std::move(expected[static_cast<size_t>(i)]),
                   std::move(found), report);
    }
  }
  walker.finish(report);
  // The index layer's own checker sees the same invariants (and the page
  // cache's); where the walk found nothing it must agree.
  if (keys && report->clean()) {
    std::vector<bt_tree> trees;
    for (int16_t t = 0; t < base->ntables; ++t)
      for (int16_t i = 0; i < cat_table(base, t)->Indexes && cat_validindex(base, t, i); ++i)
        trees.push_back(cat_tree(base, t, i));
    char why[200] = {};
    if (!bt_check(base->indexfile, trees.data(), static_cast<int32_t>(trees.size()), why,
                  sizeof why))
      report->add(check_repair::by_reorg, "index file: %s", why);
  }
  if (progress) progress->done();
}

}  // namespace

int check_base(db_base *base, check_report *report, tool_progress *progress,
               base_figures *figures) {
  held_bracket bracket(base);
  if (!bracket.held()) return 0;
  const int16_t code = err_get();
  base_figures local;
  walk_all(base, report, progress, figures != nullptr ? figures : &local, true);
  err_set(code);
  return 1;
}

int collect_figures(db_base *base, tool_progress *progress, base_figures *figures) {
  held_bracket bracket(base);
  if (!bracket.held()) return 0;
  const int16_t code = err_get();
  check_report ignored;
  walk_all(base, &ignored, progress, figures, false);
  err_set(code);
  return 1;
}
