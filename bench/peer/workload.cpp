// bench/peer/workload.cpp - the operations of a run, drawn from one seed.
#include "bench/peer/workload.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>

namespace peer {

// Draws a whole run from a single generator, so the same n and seed give the same workload under
// the same standard library. make_workload fills the inserts first, then shuffles copies of their
// numbers for lookups, updates and deletes. The order of the draws is part of the result: one more
// draw shifts all that follow. same_person compares amounts exactly and names up to their zero.
bool same_person(const person &a, const person &b) {
  return a.number == b.number && std::strcmp(a.name, b.name) == 0 && a.amount == b.amount &&
         std::memcmp(a.born, b.born, sizeof a.born) == 0;
}

namespace {

// A name of 8 to 30 upper-case letters and digits.
std::string random_name(std::mt19937 &rng) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Both bounds are inclusive: 0 to 35 covers the 36 characters and leaves out the closing zero.
  std::uniform_int_distribution<int> length(8, 30), letter(0, 35);
  std::string s(static_cast<size_t>(length(rng)), ' ');
  for (char &c : s) c = alphabet[letter(rng)];
  return s;
}

void set_name(person &p, const std::string &name) {
  std::memset(p.name, 0, sizeof p.name);
  std::memcpy(p.name, name.data(), std::min(name.size(), sizeof p.name - 1));
}

}  // namespace

workload make_workload(int32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  workload w;
  w.n = n;
  std::vector<int32_t> numbers(static_cast<size_t>(n));
  std::iota(numbers.begin(), numbers.end(), 1);
  std::shuffle(numbers.begin(), numbers.end(), rng);

  std::uniform_int_distribution<int> tenth(0, 9), day(1, 28), month(1, 12), year(1930, 2010);
  std::uniform_int_distribution<int64_t> cents(-10000000, 100000000);
  w.inserts.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    person &p = w.inserts[static_cast<size_t>(i)];
    p.number = numbers[static_cast<size_t>(i)];
    // The first person has no earlier one to copy a name from, and the range 0 to i - 1 would be
    // empty.
    if (i > 0 && tenth(rng) == 0) {
      std::uniform_int_distribution<int32_t> earlier(0, i - 1);
      std::memcpy(p.name, w.inserts[static_cast<size_t>(earlier(rng))].name, sizeof p.name);
    } else {
      set_name(p, random_name(rng));
    }
    // Whole cents divided by 100 give amounts from -100000.00 to 1000000.00.
    p.amount = static_cast<double>(cents(rng)) / 100.0;
    const int y = year(rng);
    p.born[0] = static_cast<uint8_t>(day(rng));
    p.born[1] = static_cast<uint8_t>(month(rng));
    // Low byte first: 2010 is 0x07DA, stored as 0xDA, 0x07.
    p.born[2] = static_cast<uint8_t>(y & 0xFF);
    p.born[3] = static_cast<uint8_t>(y >> 8);
  }

  w.lookups = numbers;
  std::shuffle(w.lookups.begin(), w.lookups.end(), rng);

  // Updates and deletes touch distinct people; a deleted one may have been
  // renamed before.
  std::vector<int32_t> pick = numbers;
  std::shuffle(pick.begin(), pick.end(), rng);
  // Rounds down, so 25 people give 2 updates and fewer than 10 give none.
  const size_t tenth_n = static_cast<size_t>(n / 10);
  for (size_t i = 0; i < tenth_n; ++i) w.updates.emplace_back(pick[i], random_name(rng));
  std::shuffle(pick.begin(), pick.end(), rng);
  w.deletes.assign(pick.begin(), pick.begin() + static_cast<std::ptrdiff_t>(tenth_n));
  // Drawn with replacement, so a number may repeat; n must be at least 1.
  std::uniform_int_distribution<int32_t> any(1, n);
  for (size_t i = 0; i < tenth_n; ++i) w.reopen_lookups.push_back(any(rng));
  return w;
}

const char *phase_name(int p) {
  static const char *const names[PHASES] = {"insert", "lookup", "scan",
                                            "update", "delete", "reopen"};
  return p >= 0 && p < PHASES ? names[p] : "?";
}

}  // namespace peer
