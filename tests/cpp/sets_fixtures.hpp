// Families written as lists of event numbers, for the set-algebra tests.
#pragma once

#include <cstdint>
#include <vector>

#include "sets/bit_sets.hpp"

// A family over `n_events` events from lists of event numbers (from 0).
inline BitSets family(std::int64_t n_events, const std::vector<std::vector<int>>& sets) {
  BitSets f{words_for_events(n_events), {}};
  f.bits.assign(sets.size() * static_cast<std::size_t>(f.words), 0);
  for (std::size_t s = 0; s < sets.size(); ++s) {
    for (int e : sets[s]) f.row(s)[e / 64] |= std::uint64_t{1} << (e % 64);
  }
  return f;
}
