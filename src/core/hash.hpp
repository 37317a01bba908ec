// Hashing shared by the hash-consed stores and memo tables.
#pragma once

#include <cstdint>

namespace bmcore {

// The 64-bit golden-ratio constant, used to mix several words into one hash.
constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;

// MurmurHash3's 64-bit finaliser: every input bit affects every output bit.
inline std::uint64_t fmix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

}  // namespace bmcore
