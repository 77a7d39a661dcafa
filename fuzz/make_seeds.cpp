// fuzz/make_seeds.cpp - the seed corpus of the base-file fuzzer.
//
// Makes small bases with the engine, the way the suite makes them, and
// writes each as one fuzzer input (base_image.h) into the directory given:
// a new base holding only its catalog, a base with a user table, records,
// a blob and deleted records, and the same with scrambled records and
// pages. Usage: tarvelo-fuzz-seeds CORPUS_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "fuzz/base_image.h"
#include "support/user_tables.h"
#include "tarvelo.h"

namespace {

std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#pragma pack(push, 1)
struct item_row {
  int32_t Address;
  char Name[34];
  int16_t Grp;
  char Note[20];
};
#pragma pack(pop)
static_assert(sizeof(item_row) == 60);

// Defines ITEM (Address, Name unique, Grp) in B, closes and reopens it,
// and inserts COUNT items, deleting every fifth.
db_base *fill(db_base *b, char *name, const std::string &dir, int count) {
  table_def t(20, "ITEM");
  t.column("Name", DB_TEXT, 34);
  t.column("Grp", DB_WORD, 2);
  t.column("Note", DB_TEXT, 20);
  t.index(DB_TEXT, {{1, 33}}, DB_INX_UNIQUE);
  t.index(DB_WORD, {{2, 0}});
  if (t.define(b) != 1 || db_close(b) != 1) return nullptr;
  b = db_open(name, dir.c_str(), 0, 32, 8, nullptr, nullptr);
  if (b == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) {
    item_row r{};
    std::snprintf(r.Name, sizeof r.Name, "item %04d", i);
    r.Grp = static_cast<int16_t>(i % 3);
    std::snprintf(r.Note, sizeof r.Note, "%s", i % 2 ? "a longer note" : "n");
    int16_t offending = 0;
    if (db_insert(b, 20, &r, &offending) == 1 && i % 5 == 4)
      (void)db_delete(b, 20, r.Address, &offending);
  }
  return b;
}

bool make(const std::string &work, const std::string &out, const char *label, uint16_t flags,
          int count) {
  char name[] = "seed";
  db_base *b = db_create(name, work.c_str(), flags, 8, 8);
  if (b == nullptr) return false;
  if (count > 0 && (b = fill(b, name, work, count)) == nullptr) return false;
  if (db_close(b) != 1) return false;
  base_image image{read_file(work + "SEED.DAT"), read_file(work + "SEED.IND")};
  const std::vector<uint8_t> bytes = join_image(image);
  std::ofstream(out + "/" + label, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  std::printf("%s: %zu bytes\n", label, bytes.size());
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarvelo-fuzz-seeds CORPUS_DIR\n");
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  std::random_device rd;
  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / ("tarvelo-seeds-" + std::to_string(rd()));
  std::filesystem::create_directories(work);
  const std::string dir = work.string() + "/";
  const bool ok = make(dir, argv[1], "catalog-only", 0, 0) &&
                  make(dir, argv[1], "items", 0, 40) &&
                  make(dir, argv[1], "items-scrambled",
                       DB_CREATE_SCRAMBLERECS | DB_CREATE_SCRAMBLEPAGES, 25);
  std::filesystem::remove_all(work);
  return ok ? 0 : 1;
}
