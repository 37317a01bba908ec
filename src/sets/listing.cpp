#include "sets/listing.hpp"

#include <algorithm>

#include "core/bits.hpp"
#include "core/interrupt.hpp"

Listing kept_order(const BitSets& sets, const std::vector<std::int32_t>& kept,
                   const std::vector<std::int32_t>& rank) {
  Listing listing;
  const std::size_t n_listed = kept.size();
  const std::size_t words = static_cast<std::size_t>(sets.words);
  listing.starts.assign(n_listed + 1, 0);
  std::vector<std::int32_t>& ranks = listing.ranks;

  for (std::size_t i = 0; i < n_listed; ++i) {
    const std::uint64_t* row = sets.row(static_cast<std::size_t>(kept[i]));
    const std::size_t begin = ranks.size();
    for (std::size_t w = 0; w < words; ++w) {
      const std::size_t base = 64 * w;
      bmcore::for_each_bit(row[w], [&](int b) { ranks.push_back(rank[base + b]); });
    }
    // A rank other than the identity can reverse the event order within a set.
    std::sort(ranks.begin() + static_cast<std::ptrdiff_t>(begin), ranks.end());
    listing.starts[i + 1] = ranks.size();
    bmcore::poll_at(i, bmcore::kPollEvery65536);
  }

  std::vector<std::uint64_t>& order = listing.output_order;
  order.resize(n_listed);
  for (std::size_t i = 0; i < n_listed; ++i) order[i] = i;
  const std::int32_t* keys = ranks.data();
  const std::uint64_t* starts = listing.starts.data();
  std::sort(order.begin(), order.end(), [keys, starts](std::uint64_t a, std::uint64_t b) {
    const std::uint64_t len_a = starts[a + 1] - starts[a];
    const std::uint64_t len_b = starts[b + 1] - starts[b];
    if (len_a != len_b) return len_a < len_b;
    return std::lexicographical_compare(keys + starts[a], keys + starts[a + 1],
                                        keys + starts[b], keys + starts[b + 1]);
  });
  bmcore::poll_interrupt();
  return listing;
}
