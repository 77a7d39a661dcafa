// engine/reorg_swap.cpp - putting a reorganised base's files in place of
// the old ones (engine layer).
//
// A rename replaces its target in one step, so the base's name never
// stands for a half-written file. The index file goes first and the data
// file last: until the data file's rename the old data file is in place,
// and a data file is all a base needs to be rebuilt (a reorganisation
// never reads the index file). The old index file waits under its aside
// name meanwhile, so that a failure before the data file's rename puts it
// back and leaves the old base exactly as it was.
//
// A program that dies between the two renames leaves the old data file
// beside the new index file (or beside none, before the first); the old
// index file is then still under its aside name, and reorganising the base
// again rebuilds it from its data file.
#include "engine/reorg_internal.h"

namespace {

reorg_faultfn g_fault = nullptr;

// Runs STEP unless the test hook makes it fail.
template <typename Step>
bool run(reorg_step step, Step body) {
  if (g_fault != nullptr && g_fault(step)) return false;
  return body() != 0;
}

}  // namespace

void reorg_setfault(reorg_faultfn hook) { g_fault = hook; }

int reorg_swap(const eng_basenames &old, const eng_basenames &temp) {
  char aside[256];
  reorg_asidename(old, aside);
  // A base whose index file is lost is rebuilt all the same.
  const bool had_index = file_exists(old.ind) != 0;

  if (had_index && !run(reorg_step::set_aside_index, [&] { return file_rename(old.ind, aside); })) {
    err_set(DB_EINDCREATE);
    return 0;
  }
  // Puts the old index file back (or takes the new one away when there
  // was none); should that fail too, it waits under its aside name.
  auto restore = [&] {
    (void)run(reorg_step::restore_index,
              [&] { return had_index ? file_rename(aside, old.ind) : file_delete(old.ind); });
  };
  if (!run(reorg_step::place_index, [&] { return file_rename(temp.ind, old.ind); })) {
    restore();
    err_set(DB_EINDCREATE);
    return 0;
  }
  if (!run(reorg_step::place_data, [&] { return file_rename(temp.dat, old.dat); })) {
    restore();
    err_set(DB_EDATCREATE);
    return 0;
  }
  // The new base is complete; a copy of the old index left aside harms
  // nothing and is replaced by the next reorganisation.
  if (had_index) (void)run(reorg_step::drop_old_index, [&] { return file_delete(aside); });
  return 1;
}
