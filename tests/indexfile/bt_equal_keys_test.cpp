// Entries put back into a tree with few distinct keys (a non-unique index:
// undeletes, keys changed and changed back, each at the record's own
// address). An inner page can keep a separator whose entry was deleted; an
// entry inserted again with that key and address belongs left of it, in
// the subtree whose entries do not sort after the separator. The insert's
// page search once placed it right of the separator when it came to the
// equal keys from an entry of a higher address. Only inner pages with
// several separators of one key show it, so the tree needs some thousands
// of entries.
#include <algorithm>
#include <map>

#include "ind_fixture.h"

namespace {

// One run of random inserts, key changes, deletes and puts back over KEYS
// distinct keys, checked every 1000 operations.
void run(uint32_t seed, unsigned keys, int ops) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  scratch_dir dir;
  db_indexfile *f = new_index(dir.file("T.IND"), 0, 0, 64, 4);
  ASSERT_NE(f, nullptr);
  bt_tree tree{DB_TSTMP, 0, 0};  // wide keys: a deep tree from few entries
  auto key = [](int16_t k) { return tstmp_key(1 + k, 1, 2000, 0, 0, 0, 0); };
  std::mt19937 rng(seed);
  std::map<int32_t, int16_t> live, gone;  // address -> key
  int32_t next = 1024;
  auto pick = [&](std::map<int32_t, int16_t> &m) {
    auto it = m.begin();
    std::advance(it, static_cast<long>(rng() % m.size()));
    return it;
  };
  for (int op = 0; op < ops; ++op) {
    const unsigned dice = rng() % 100;
    if (dice < 40 || live.empty()) {
      const int16_t k = static_cast<int16_t>(rng() % keys);
      ASSERT_EQ(bt_insert(f, key(k).data(), next, &tree), 1) << err_get();
      live[next] = k;
      next += 8;
    } else if (dice < 60) {  // a key changed, at the same address
      auto it = pick(live);
      const int16_t k = static_cast<int16_t>(rng() % keys);
      if (k == it->second) continue;
      ASSERT_EQ(bt_delete(f, key(it->second).data(), it->first, &tree), 1) << err_get();
      ASSERT_EQ(bt_insert(f, key(k).data(), it->first, &tree), 1) << err_get();
      it->second = k;
    } else if (dice < 85) {
      auto it = pick(live);
      ASSERT_EQ(bt_delete(f, key(it->second).data(), it->first, &tree), 1) << err_get();
      gone.insert(*it);
      live.erase(it);
    } else if (!gone.empty()) {  // put back
      auto it = pick(gone);
      ASSERT_EQ(bt_insert(f, key(it->second).data(), it->first, &tree), 1) << err_get();
      live.insert(*it);
      gone.erase(it);
    }
    if (op % 1000 == 999) {
      ASSERT_EQ(check_file(f, {tree}), "") << "after " << op + 1 << " operations";
    }
  }
  EXPECT_EQ(tree.NumKeys, static_cast<int32_t>(live.size()));
  EXPECT_EQ(ind_close(f), 1);
}

TEST(EqualKeys, EntriesPutBackAtTheirAddressKeepTheTreeInOrder) {
  for (uint32_t seed : {5u, 6u}) run(seed, 3, 6000);
}

}  // namespace
