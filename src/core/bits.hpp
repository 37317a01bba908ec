// Bit iteration over 64-bit words.
#pragma once

#include <cstdint>

namespace bmcore {

// Calls f(bit index) for every 1 bit of `word`, lowest first. Cost follows the
// number of 1 bits: the lowest one is isolated and cleared each round.
template <typename F>
inline void for_each_bit(std::uint64_t word, F&& f) {
  while (word != 0) {
    f(static_cast<int>(__builtin_ctzll(word)));
    word &= word - 1;
  }
}

inline int popcount(std::uint64_t word) { return __builtin_popcountll(word); }

}  // namespace bmcore
