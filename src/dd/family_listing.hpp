// The sets of a family held in a zero-suppressed diagram: how many there are
// of each size, and the listing of the small ones in output order.
#pragma once

#include <cstddef>
#include <vector>

#include "dd/table.hpp"
#include "sets/listing.hpp"

namespace bmcore {
namespace ddsets {

// Size of the smallest set of a node that holds no set (node 0).
constexpr int kNoSet = 2147483647;

// For every node that the root reaches: the number of its sets of each size
// up to max_size, and the size of its smallest set.
struct SizeCounts {
  std::vector<std::size_t> first;  // per node: offset of its counts in `pool`
  std::vector<int> length;         // per node: number of counts (sizes 0 .. length-1)
  std::vector<double> pool;
  std::vector<int> min_size;  // kNoSet for a node without sets

  const double* of(int x) const { return pool.data() + first[x]; }
};

// Counts the sets of every node below `root` of the zero-suppressed table,
// children before parents. Counts are doubles, exact up to 2^53.
// Precondition: max_size < kNoSet. Polls the interrupt hook every 65536 node
// ids and throws what it throws.
SizeCounts count_sizes(const bmdd::Table& zdd, int root, long long max_size);

// Lists the sets of `root` with at most max_size elements, as event numbers
// (level l is event event_of_level[l]), in output order: fewer events first,
// then lexicographically by ascending event numbers; the listing's
// output_order is the identity. `counts` must be count_sizes of the same
// root and bound, and n_events bounds the event numbers.
// Preconditions: max_size < kNoSet. Throws std::bad_alloc when the listing
// cannot be held; polls the interrupt hook every 65536 sets listed and every
// 2^20 steps of the walk, and once at the end; throws what it throws.
Listing list_sets(const bmdd::Table& zdd, int root, const SizeCounts& counts,
                  long long max_size, int n_events, const std::vector<int>& event_of_level);

}  // namespace ddsets
}  // namespace bmcore
