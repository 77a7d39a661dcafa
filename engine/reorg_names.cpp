// engine/reorg_names.cpp - the names a reorganisation gives its files
// (engine layer): the temporary base "~TMP%04x" in the base's directory,
// and the name under which the old index file waits during the swap.
#include <cstdio>

#include "engine/reorg_internal.h"

namespace {

constexpr int32_t kLastNumber = 0xFFFE;

}  // namespace

int reorg_tempname(const char *path, char *name) {
  if (path == nullptr) path = "";
  for (int32_t n = 0; n <= kLastNumber; ++n) {
    char candidate[10];
    std::snprintf(candidate, sizeof candidate, "~TMP%04x", static_cast<unsigned>(n));
    // db_create upper-cases the name: "~TMP000a" becomes ~TMP000A.DAT, and
    // that is the file that must not exist yet. eng_filenames names the
    // files as db_create will, upper-casing the candidate in place.
    eng_basenames files;
    if (!eng_filenames(candidate, path, &files)) return 0;  // the path leaves no room
    if (!file_exists(files.dat)) {
      text_copy(name, candidate);
      return 1;
    }
  }
  return 0;
}

void reorg_asidename(const eng_basenames &old, char *aside) {
  // eng_filenames left room for a four-character extension; ".IN~" is one.
  text_copy(aside, old.ind);
  const int32_t length = text_length(aside);
  aside[length - 1] = '~';
}
