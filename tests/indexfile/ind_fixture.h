// Helpers of the index-file tests: injected I/O failures, key makers per
// type, tree walks and a peek at a cursor that does not move it (scratch
// directories and raw file bytes: support/scratch_dir.h).
#ifndef TARVELO_TESTS_INDEXFILE_IND_FIXTURE_H
#define TARVELO_TESTS_INDEXFILE_IND_FIXTURE_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tarvelo.h"
#include "support/scratch_dir.h"
#include "indexfile/ind_internal.h"
#include "indexfile/indexfile.h"

// Creates an empty index file and opens it.
inline db_indexfile *new_index(const std::string &path, uint16_t create_flags = 0,
                               uint16_t open_flags = 0, int32_t cache_kb = 16,
                               int16_t cursors = 8) {
  db_indexfile *f = ind_create(path.c_str(), create_flags, 1);
  if (f == nullptr || !ind_close(f)) return nullptr;
  return ind_open(path.c_str(), open_flags, cache_kb, cursors);
}

// Injected failures: the I/O to the file whose operation and page match
// fails (page -1: any page) once COUNTDOWN matching calls have passed; when
// SHOTS reaches 0 the fault stops. Counts every read and write it sees.
struct fault_plan {
  file_op op = file_op::write;
  int32_t page = -1;
  int32_t countdown = 0;
  int32_t shots = 1;
  int32_t reads = 0;
  int32_t writes = 0;
  int32_t fired = 0;
};

inline int32_t fault_hook(file_op op, fhandle, int32_t position, int32_t count, void *ctx) {
  auto *plan = static_cast<fault_plan *>(ctx);
  if (op == file_op::read) ++plan->reads;
  if (op == file_op::write) ++plan->writes;
  if (op != plan->op || plan->shots == 0) return op == file_op::seek ? 0 : count;
  if (plan->page >= 0 && position / IND_PAGESIZE != plan->page) return op == file_op::seek ? 0 : count;
  if (plan->countdown > 0) {
    --plan->countdown;
    return op == file_op::seek ? 0 : count;
  }
  --plan->shots;
  ++plan->fired;
  return -1;
}

// Sets a plan for the lifetime of the guard.
class fault_guard {
 public:
  explicit fault_guard(fault_plan *plan) { file_setfault(fault_hook, plan); }
  ~fault_guard() { file_setfault(nullptr, nullptr); }
  fault_guard(const fault_guard &) = delete;
  fault_guard &operator=(const fault_guard &) = delete;
};

// Only counts the file's reads and writes.
inline fault_plan counting_plan() {
  fault_plan p;
  p.shots = 0;
  return p;
}

using keybuf = std::array<uint8_t, IND_MAXKEY>;

inline keybuf long_key(int32_t v) {
  keybuf k{};
  le32_put(k.data(), static_cast<uint32_t>(v));
  return k;
}
inline keybuf word_key(int16_t v) {
  keybuf k{};
  le16_put(k.data(), static_cast<uint16_t>(v));
  return k;
}
inline keybuf text_key(const std::string &s) {
  keybuf k{};
  std::memcpy(k.data(), s.data(), s.size() < 81 ? s.size() : 81);
  return k;
}
// TSTMP: day, month, year (int16), hour, minute, second, reserved, fraction.
inline keybuf tstmp_key(int day, int month, int year, int hour, int minute, int second,
                        int32_t fraction) {
  keybuf k{};
  k[0] = static_cast<uint8_t>(day);
  k[1] = static_cast<uint8_t>(month);
  le16_put(k.data() + 2, static_cast<uint16_t>(year));
  k[4] = static_cast<uint8_t>(hour);
  k[5] = static_cast<uint8_t>(minute);
  k[6] = static_cast<uint8_t>(second);
  le32_put(k.data() + 8, static_cast<uint32_t>(fraction));
  return k;
}

// Where a cursor stands, read without moving it.
struct cursor_view {
  enum kind_t { LOST, BEFORE, ON, AFTER_LAST, BAD } kind = LOST;
  keybuf key{};
  int32_t addr = 0;
  bool moved = false;
};

inline cursor_view peek_cursor(const db_cursor *c) {
  cursor_view v;
  v.moved = (c->flags & BT_CURSOR_MOVED) != 0;
  if (c->page == 0) return v;
  uint8_t image[IND_PAGESIZE];
  if (!ind_getpage(c->owner, c->page, image, 0, IND_PAGESIZE)) {
    v.kind = cursor_view::BAD;
    return v;
  }
  int32_t count = pg_count(image);
  if (c->pos >= 1 && c->pos <= count) {
    v.kind = cursor_view::ON;
    const uint8_t *e = pg_entry(image, c->type, c->pos);
    std::memcpy(v.key.data(), en_key(e), static_cast<size_t>(bt_keysize(c->type, en_key(e))));
    v.addr = en_addr(e);
  } else if (c->pos > count) {
    v.kind = pg_nextpage(image) == 0 ? cursor_view::AFTER_LAST : cursor_view::BAD;
  } else {
    v.kind = cursor_view::BEFORE;
  }
  return v;
}

// Every (key, address) of a tree in order, by a cursor walk.
struct walked {
  keybuf key;
  int32_t addr;
};
inline std::vector<walked> walk_tree(db_indexfile *f, const bt_tree &tree) {
  std::vector<walked> out;
  db_cursor c{};
  if (!bt_setcursor(f, 1, &tree, &c)) return out;
  while (bt_skip(&c, 1)) {
    walked w{};
    w.addr = bt_cursoraddr(&c, w.key.data());
    out.push_back(w);
  }
  return out;
}

// One page of a hand-built TEXT tree: its entries (key, address) in order.
using text_page = std::vector<std::pair<std::string, int32_t>>;

// Builds a TEXT tree from LEVELS, the root level first: each inner page takes
// the next entry_count + 1 pages of the level below as its children, left to
// right, and every level is linked through next/prev. The root page.
inline int32_t build_text_tree(db_indexfile *f, const std::vector<std::vector<text_page>> &levels) {
  std::vector<std::vector<int32_t>> pages(levels.size());
  for (size_t d = 0; d < levels.size(); ++d)
    for (size_t i = 0; i < levels[d].size(); ++i) pages[d].push_back(ind_allocpage(f));
  for (size_t d = 0; d < levels.size(); ++d) {
    const bool leaf = d + 1 == levels.size();
    size_t child = 0;
    for (size_t i = 0; i < levels[d].size(); ++i) {
      uint8_t image[IND_PAGESIZE];
      bt_initpage(image, DB_TEXT, leaf ? 0 : pages[d + 1].at(child++));
      for (const auto &[key, addr] : levels[d][i]) {
        uint8_t e[IND_ENTRYMAX] = {};
        en_setchild(e, leaf ? 0 : pages[d + 1].at(child++));
        en_setaddr(e, addr);
        std::memcpy(e + IND_ENTRYHEAD, key.c_str(), key.size() + 1);
        pg_insert(image, e, DB_TEXT, pg_used(image));
      }
      pg_setprev(image, i == 0 ? 0 : pages[d][i - 1]);
      pg_setnext(image, i + 1 == levels[d].size() ? 0 : pages[d][i + 1]);
      EXPECT_EQ(ind_putpage(f, pages[d][i], image, 0, IND_PAGESIZE), 1);
    }
    if (!leaf) {
      EXPECT_EQ(child, pages[d + 1].size()) << "level " << d;
    }
  }
  return pages[0][0];
}

// Every inner entry of the tree at ROOT as (key, address), level by level.
inline std::vector<std::pair<std::string, int32_t>> inner_entries(db_indexfile *f, int32_t root,
                                                                  uint16_t type) {
  std::vector<std::pair<std::string, int32_t>> out;
  uint8_t image[IND_PAGESIZE];
  for (int32_t first = root; first != 0;) {
    if (!ind_getpage(f, first, image, 0, IND_PAGESIZE) || pg_isleaf(image)) break;
    int32_t down = pg_leadchild(image);
    for (int32_t p = first; p != 0; p = pg_nextpage(image)) {
      if (!ind_getpage(f, p, image, 0, IND_PAGESIZE)) return out;
      for (int32_t i = 1; i <= pg_count(image); ++i) {
        const uint8_t *e = pg_entry(image, type, i);
        out.emplace_back(reinterpret_cast<const char *>(en_key(e)), en_addr(e));
      }
    }
    first = down;
  }
  return out;
}

inline std::string check_file(db_indexfile *f, const std::vector<bt_tree> &trees) {
  char why[256];
  if (bt_check(f, trees.data(), static_cast<int32_t>(trees.size()), why, sizeof why)) return "";
  return why;
}

#endif
