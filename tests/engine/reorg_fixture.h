// The reorganisation tests' base: TEST with ITEM (engine/base_fixture.h),
// db_reorg on it, and what the tests compare before and after: the ITEM
// records by name, the files of the directory and their bytes. Every hook
// a test sets (the swap steps, memory, file faults) is removed again.
#ifndef TARVELO_TESTS_ENGINE_REORG_FIXTURE_H
#define TARVELO_TESTS_ENGINE_REORG_FIXTURE_H

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/base_fixture.h"
#include "engine/reorg_internal.h"

namespace reorg_test {

using namespace bases_test;

// The bytes of every file of a directory, by name.
using dir_image = std::map<std::string, std::vector<uint8_t>>;

class reorg_base : public base_test {
 protected:
  void TearDown() override {
    reorg_setfault(nullptr);
    mem_failafter(-1);
    file_setfault(nullptr, nullptr);
    base_test::TearDown();
  }

  // db_reorg of TEST; the figures go to info_.
  int16_t reorg(int16_t scramble = 0, int32_t cache_kb = 32) {
    char name[] = "test";
    info_ = reorginfo{};
    return db_reorg(name, path().c_str(), cache_kb, scramble, &info_);
  }

  // The ITEM records of B, by name.
  static std::map<std::string, item_row> items(db_base *b) {
    std::map<std::string, item_row> out;
    db_cursor *c = db_opencursor(b);
    EXPECT_NE(c, nullptr);
    if (c == nullptr) return out;
    if (db_setcursor(b, ITEM, IX_NAME, 1, c) == 1) {
      while (db_skip(b, c, 1) == 1) {
        item_row r{};
        EXPECT_EQ(db_read(b, ITEM, &r, c, 0, 0), 1) << db_error(b);
        out[r.Name] = r;
      }
    }
    (void)db_closecursor(b, c);
    return out;
  }

  // TEST opened and found consistent (support/base_check.h); null when it
  // cannot be opened.
  db_base *open_checked(const char *user = nullptr, const char *password = nullptr) {
    db_base *b = open(0, user, password);
    if (b != nullptr) {
      EXPECT_EQ(base_check(b), "");
    }
    return b;
  }

  // Every file of the scratch directory with its bytes.
  dir_image image() const {
    dir_image out;
    for (const auto &e : std::filesystem::directory_iterator(dir_.path()))
      out[e.path().filename().string()] = file_bytes(e.path().string());
    return out;
  }
  static std::vector<std::string> names(const dir_image &image) {
    std::vector<std::string> out;
    for (const auto &[name, bytes] : image) out.push_back(name);
    return out;
  }

  // Fills TEST with N items named "item NNN" (a longer note for every
  // third); their names.
  std::vector<std::string> fill(db_base *b, int n, int first = 0) {
    std::vector<std::string> out;
    for (int i = first; i < first + n; ++i) {
      const std::string name = "item " + std::to_string(1000 + i);
      item_row r = make_item(name.c_str(), static_cast<int16_t>(i % 4),
                             i % 3 == 0 ? "a longer note" : "n", i);
      EXPECT_NE(insert(b, r), 0) << db_error(b);
      out.push_back(name);
    }
    return out;
  }

  reorginfo info_{};
};

}  // namespace reorg_test

#endif
