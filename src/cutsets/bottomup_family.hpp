// A family of cut sets as the bottom-up engine holds it.
#pragma once

#include <cstdint>
#include <vector>

#include "sets/bit_sets.hpp"

namespace bmcore {
namespace bottomup {

// A BitSets that also keeps the union of its sets, so that two families can
// be seen to share no event without looking at their sets. Every append
// updates `support`; a family is a plain value.
struct Family : BitSets {
  // Bitwise OR of all sets: the events that occur in some set. `words` words.
  std::vector<std::uint64_t> support;

  // The empty family (no set) over `n_events` events: words_for_events words
  // per set.
  explicit Family(std::int32_t n_events);

  // Appends the set whose `words` words start at `set`.
  void append(const std::uint64_t* set);

  // Appends every set of `other` in its order. Precondition: same `words`.
  void append_all(const Family& other);

  // True when the family holds a set and no set holds an event, so (minimal
  // families being free of duplicates) it is the family of the empty set alone:
  // the constant true.
  bool holds_only_empty() const;
};

// True when some word of `a` AND `b` is nonzero. Precondition: equal sizes.
bool intersects(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b);

}  // namespace bottomup
}  // namespace bmcore
