// Chosen sets of a family, as runs of keys, in output order.
#pragma once

#include <cstdint>
#include <vector>

#include "sets/bit_sets.hpp"

// Listed set i (the i-th entry of the `kept` argument of kept_order) has the
// keys ranks[starts[i]] .. ranks[starts[i + 1] - 1], ascending. output_order is
// a permutation of the listed sets: the order in which to write them out.
struct Listing {
  std::vector<std::int32_t> ranks;
  std::vector<std::uint64_t> starts;  // one more entry than listed sets; starts[0] == 0
  std::vector<std::uint64_t> output_order;
};

// Lists the sets `kept` (set numbers of `sets`, in listing order), each event e
// shown as the key rank[e], and orders them for output: fewer keys first, equal
// lengths lexicographically by their ascending keys; sets with equal key runs
// come out in an unspecified order.
// Preconditions: every entry of `kept` is a set number of `sets`; `rank` has an
// entry for every event that occurs in a listed set.
// Polls the interrupt hook every 65536 listed sets and once at the end; throws
// whatever the hook throws.
Listing kept_order(const BitSets& sets, const std::vector<std::int32_t>& kept,
                   const std::vector<std::int32_t>& rank);
