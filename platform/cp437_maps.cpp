// platform/cp437_maps.cpp - the CP437 upper, lower and plain maps.
//
// Each table covers 0x80..0xFF. Key folding and display masks depend on these
// exact bytes (they decide the order of text keys in stored index files), so
// DO NOT CHANGE AN ENTRY.
#include <array>
#include <cstdint>

#include "platform/text.h"

namespace {

struct MapPair {
  uint8_t from, to;
};

// Characters from 0x80 that the upper map changes; all others map to
// themselves.
constexpr MapPair kUpperChanges[] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41}, {0x86, 0x8F},
    {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49}, {0x8C, 0x49},
    {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55},
    {0x97, 0x55}, {0x98, 0x59}, {0x9E, 0x50}, {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F},
    {0xA3, 0x55}, {0xA4, 0xA5}, {0xA6, 0x41}, {0xA7, 0x4F}, {0xB0, 0xB7}, {0xB1, 0xB8},
    {0xB3, 0xB2}, {0xB4, 0xB5},
};

constexpr MapPair kLowerChanges[] = {
    {0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86}, {0x90, 0x82}, {0x92, 0x91},
    {0x99, 0x94}, {0x9A, 0x81}, {0x9E, 0x70}, {0xA5, 0xA4}, {0xB2, 0xB3},
    {0xB5, 0xB4}, {0xB7, 0xB0}, {0xB8, 0xB1},
};

// 0x80..0xFE in order. 0xFF has no plain form in the original table; it
// becomes '~' like every other character without an equivalent.
constexpr char kPlain[] =
    "CueaaaaceeeiiiAAEaAooouuyOUc$YPfaiounNao?[]24!<>~~~~~~~~~~~~~~~~"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~s~~~~~~~~~~~~~~=+><~~/~~~.~n2~";
static_assert(sizeof kPlain - 1 == 127, "plain map covers 0x80..0xFE");
static_assert(sizeof kUpperChanges / sizeof kUpperChanges[0] == 32);
static_assert(sizeof kLowerChanges / sizeof kLowerChanges[0] == 13);

using Table = std::array<uint8_t, 128>;

constexpr Table identity_with(const MapPair *changes, int n) {
  Table t{};
  for (int i = 0; i < 128; ++i) t[i] = static_cast<uint8_t>(0x80 + i);
  for (int k = 0; k < n; ++k) t[changes[k].from - 0x80] = changes[k].to;
  return t;
}

constexpr Table kUpper = identity_with(kUpperChanges, 32);
constexpr Table kLower = identity_with(kLowerChanges, 13);

}  // namespace

uint8_t char_upper(uint8_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
  return kUpper[c - 0x80];
}

uint8_t char_lower(uint8_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c;
  return kLower[c - 0x80];
}

uint8_t char_plain(uint8_t c) {
  if (c < 0x80) return c;
  if (c == 0xFF) return '~';
  return static_cast<uint8_t>(kPlain[c - 0x80]);
}
