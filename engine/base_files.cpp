// engine/base_files.cpp - the base handle's life and the names of a base's
// two files (engine layer).
//
// A base NAME in directory PATH is the pair PATH NAME ".DAT" and PATH NAME
// ".IND". The name is upper-cased in place, so that every program finds
// the files under one spelling. The path is used exactly as given: the
// file system is case-sensitive, and upper-casing the directory would make
// every base outside an all-capitals directory unreachable.
#include <new>

#include "engine/engine.h"

namespace {

constexpr int32_t kMaxPath = 255;  // characters of a file name, with its extension
constexpr int32_t kExtension = 4;  // ".DAT", ".IND"

}  // namespace

int eng_filenames(char *name, const char *path, eng_basenames *out) {
  if (name == nullptr || name[0] == 0) return 0;
  if (path == nullptr) path = "";
  text_upper(name);
  const int32_t length = text_length(path) + text_length(name);
  if (length + kExtension > kMaxPath) return 0;
  text_copy(out->dat, path);
  text_append(out->dat, name);
  text_copy(out->ind, out->dat);
  text_append(out->dat, ".DAT");
  text_append(out->ind, ".IND");
  return 1;
}

db_base *eng_newbase() {
  void *room = mem_alloc(sizeof(db_base));
  if (room == nullptr) {
    err_set(DB_ENOMEM);
    return nullptr;
  }
  return new (room) db_base{};
}

void eng_freebase(db_base *base) {
  if (base == nullptr) return;
  cat_freecatalog(base);
  base->~db_base();
  mem_free(base);
}

void eng_setnames(db_base *base, const char *name, const char *path) {
  text_copy(base->basename, name);
  text_copy(base->basepath, path != nullptr ? path : "");
}
