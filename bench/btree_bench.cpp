// btree_bench: inserts, searches and deletes 100000 LONG keys and 100000
// TEXT keys in random order in one index file with a 64 KB page cache, and
// prints the operations per second of each phase with the cache's figures.
//
// Usage: btree_bench [directory] (default: the system's temporary directory)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "indexfile/indexfile.h"
#include "types/types.h"

namespace {

constexpr int32_t KEYS = 100000;
constexpr int32_t CACHE_KB = 64;

using clock_type = std::chrono::steady_clock;

struct phase_result {
  double seconds;
  uint32_t calls;
  uint32_t hits;
};

template <typename F>
phase_result timed(db_indexfile *f, F &&body) {
  uint32_t calls = f->calls, hits = f->hits;
  auto start = clock_type::now();
  body();
  std::chrono::duration<double> took = clock_type::now() - start;
  return {took.count(), f->calls - calls, f->hits - hits};
}

void report(const char *type, const char *phase, const phase_result &r) {
  double ratio = r.calls ? 100.0 * r.hits / r.calls : 0.0;
  std::printf("%-5s %-7s %9.0f ops/s  (%6.3f s, cache calls %9u, hits %5.1f%%)\n", type, phase,
              KEYS / r.seconds, r.seconds, r.calls, ratio);
}

bool run(const std::string &path, uint16_t type, const std::vector<std::vector<uint8_t>> &keys) {
  db_indexfile *f = ind_create(path.c_str(), 0, 1);
  if (f == nullptr || !ind_close(f)) return false;
  f = ind_open(path.c_str(), 0, CACHE_KB, 4);
  if (f == nullptr) return false;
  const char *name = type == DB_LONG ? "LONG" : "TEXT";
  bt_tree tree{type, 0, 0};
  std::vector<int32_t> order(KEYS);
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 rng(42);
  bool ok = true;

  report(name, "insert", timed(f, [&] {
           for (int32_t i = 0; i < KEYS && ok; ++i)
             ok = bt_insert(f, keys[i].data(), 1024 + 8 * i, &tree) == 1;
         }));
  std::shuffle(order.begin(), order.end(), rng);
  int32_t found = 0;
  report(name, "search", timed(f, [&] {
           db_cursor c{};
           for (int32_t i : order)
             found += bt_search(f, 1, &c, keys[i].data(), 0, &tree, 0);
         }));
  std::shuffle(order.begin(), order.end(), rng);
  report(name, "delete", timed(f, [&] {
           for (int32_t i : order) ok = ok && bt_delete(f, keys[i].data(), 1024 + 8 * i, &tree) == 1;
         }));
  if (found != KEYS || tree.NumKeys != 0 || tree.Root != 0) ok = false;
  std::printf("%-5s pages %d, keys found %d of %d\n", name, f->header.free_page, found, KEYS);
  return ind_close(f) && ok;
}

}  // namespace

int main(int argc, char **argv) {
  std::filesystem::path dir = argc > 1 ? std::filesystem::path(argv[1])
                                       : std::filesystem::temp_directory_path();
  std::random_device rd;
  std::string path = (dir / ("btree_bench_" + std::to_string(rd()) + ".IND")).string();

  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> longs(KEYS, std::vector<uint8_t>(4));
  std::vector<std::vector<uint8_t>> texts(KEYS);
  std::vector<int32_t> values(KEYS);
  std::iota(values.begin(), values.end(), 0);
  std::shuffle(values.begin(), values.end(), rng);
  for (int32_t i = 0; i < KEYS; ++i) {
    le32_put(longs[i].data(), static_cast<uint32_t>(values[i] * 7 - 300000));
    char text[40];
    std::snprintf(text, sizeof text, "CUSTOMER %07d", values[i]);
    texts[i].assign(text, text + std::strlen(text) + 1);
  }
  std::printf("btree_bench: %d keys, %d KB page cache\n", KEYS, CACHE_KB);
  bool ok = run(path, DB_LONG, longs);
  std::filesystem::remove(path);
  ok = run(path, DB_TEXT, texts) && ok;
  std::filesystem::remove(path);
  if (!ok) std::printf("btree_bench: FAILED\n");
  return ok ? 0 : 1;
}
