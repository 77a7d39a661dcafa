// fuzz/base_image.h - a base's two files as one fuzzer input.
//
// Layout: the data file's length as a little-endian 32-bit number, the
// data file's bytes, then the index file's bytes to the end of the input.
// A length beyond the input gives the whole rest to the data file and an
// empty index file.
#ifndef TARVELO_FUZZ_BASE_IMAGE_H
#define TARVELO_FUZZ_BASE_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct base_image {
  std::vector<uint8_t> dat;
  std::vector<uint8_t> ind;
};

inline base_image split_image(const uint8_t *data, size_t size) {
  base_image out;
  if (size < 4) return out;
  uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = (n << 8) | data[i];
  data += 4;
  size -= 4;
  const size_t dat = n < size ? n : size;
  out.dat.assign(data, data + dat);
  out.ind.assign(data + dat, data + size);
  return out;
}

inline std::vector<uint8_t> join_image(const base_image &image) {
  std::vector<uint8_t> out(4);
  const uint32_t n = static_cast<uint32_t>(image.dat.size());
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(n >> (8 * i));
  out.insert(out.end(), image.dat.begin(), image.dat.end());
  out.insert(out.end(), image.ind.begin(), image.ind.end());
  return out;
}

#endif
