// fuzz/base_files_fuzzer.cpp - bases built from mutated DAT and IND files.
//
// Each input (base_image.h) is written as FUZZ.DAT and FUZZ.IND into a
// directory of this process, opened, and gone through with the calls that
// read a base: base and table information, every index walked with a
// cursor and its records read, a search per index, the consistency check,
// and the close. Whatever the files hold, none of it may crash, hang or
// upset the sanitizers; failing calls are expected.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fuzz/base_image.h"
#include "platform/file_io.h"
#include "support/base_check.h"
#include "tarvelo.h"

namespace {

std::string g_dir;  // ends with '/'

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Walks every index of TABLE a bounded number of steps, reading the record
// under the cursor, and searches each index for an empty record.
void walk_table(db_base *b, int16_t table, const tableinfo &info, db_cursor *c) {
  if (info.size <= 0 || info.size > (1 << 20)) return;
  std::vector<uint8_t> record(static_cast<size_t>(info.size));
  for (int16_t x = 0; x < info.indexes && x < 16; ++x) {
    indexinfo ii{};
    (void)db_indexinfo(b, table, x, &ii);
    if (db_setcursor(b, table, x, 1, c) != 1) continue;
    for (int step = 0; step < 64 && db_skip(b, c, 1) == 1; ++step) {
      (void)db_cursoraddr(b, c, nullptr);
      if (table == SYS_BLOB) {
        db_free(db_readblob(b, nullptr, c, 0, 0));
      } else {
        (void)db_read(b, table, record.data(), c, 0, 0);
      }
    }
    (void)db_skip(b, c, -3);
    if (db_initrec(b, table, record.data()) == 1)
      (void)db_search(b, table, x, 1, c, record.data(), 0);
  }
  for (int16_t f = 0; f < info.cols && f < 64; ++f) {
    fieldinfo fi{};
    (void)db_fieldinfo(b, table, f, &fi);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::random_device rd;
  g_dir = (std::filesystem::temp_directory_path() / ("tarvelo-fuzz-" + std::to_string(rd())))
              .string() + "/";
  std::filesystem::create_directories(g_dir);
  file_setlocktiming(0, 0, 0);  // a lock refused in a damaged base answers at once
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const base_image image = split_image(data, size);
  write_file(g_dir + "FUZZ.DAT", image.dat);
  write_file(g_dir + "FUZZ.IND", image.ind);

  char name[] = "fuzz";
  db_base *b = db_open(name, g_dir.c_str(), 0, 32, 4, nullptr, nullptr);
  if (b == nullptr) return 0;
  baseinfo bi{};
  (void)db_baseinfo(b, &bi);
  db_cursor *c = db_opencursor(b);
  for (int16_t t = 0; c != nullptr && t < 64; ++t) {
    tableinfo info{};
    if (db_tableinfo(b, t, &info) != t) break;
    walk_table(b, t, info, c);
  }
  if (c != nullptr) (void)db_closecursor(b, c);
  (void)base_check(b);
  (void)db_close(b);
  return 0;
}
