// engine/reorg_address_map.cpp - the old-to-new address map of a
// reorganisation (engine layer): one entry per row or record the copy
// inserted, sorted once all are in, then searched by old address.
#include <algorithm>

#include "engine/reorg_internal.h"

namespace {

constexpr int32_t kFirstRoom = 256;

bool by_old_address(const reorg_addressmap::entry &a, const reorg_addressmap::entry &b) {
  return a.old_address < b.old_address;
}

}  // namespace

reorg_addressmap::~reorg_addressmap() { mem_free(entries_); }

int reorg_addressmap::add(int32_t old_address, int32_t new_address, int16_t table) {
  if (count_ == room_) {
    const int64_t room = room_ == 0 ? kFirstRoom : int64_t{room_} * 2;
    const int64_t bytes = room * static_cast<int64_t>(sizeof(entry));
    auto *grown =
        bytes > INT32_MAX ? nullptr : static_cast<entry *>(mem_alloc(static_cast<int32_t>(bytes)));
    if (grown == nullptr) {
      err_set(DB_ENOMEM);
      return 0;
    }
    if (count_ > 0) mem_movelarge(grown, entries_, count_ * static_cast<int32_t>(sizeof(entry)));
    mem_free(entries_);
    entries_ = grown;
    room_ = static_cast<int32_t>(room);
  }
  entries_[count_++] = entry{old_address, new_address, table};
  return 1;
}

void reorg_addressmap::seal() {
  // Stable: of two copies of one old record the first entered stays first.
  if (count_ > 0) std::stable_sort(entries_, entries_ + count_, by_old_address);
}

int32_t reorg_addressmap::find(int32_t old_address) const {
  if (count_ == 0) return 0;
  const entry key{old_address, 0, 0};
  const entry *e = std::lower_bound(entries_, entries_ + count_, key, by_old_address);
  return e != entries_ + count_ && e->old_address == old_address ? e->new_address : 0;
}
