/*
 * Turns chosen bit sets into sorted runs of keys and works out the order in which to write them.
 * One pass counts the keys, a second translates events to ranks, and the runs are then grouped by
 * length and sorted within each group. The runs themselves stay in `kept` order; only run numbers
 * move.
 */
#include "sets/listing.hpp"

#include <algorithm>

#include "core/bits.hpp"
#include "core/interrupt.hpp"
#include "sets/run_order.hpp"

Listing kept_order(const BitSets& sets, const std::vector<std::int32_t>& kept,
                   const std::vector<std::int32_t>& rank) {
  Listing listing;
  const std::size_t n_listed = kept.size();
  const std::size_t words = static_cast<std::size_t>(sets.words);
  listing.starts.assign(n_listed + 1, 0);
  std::vector<std::int32_t>& ranks = listing.ranks;
  std::size_t n_keys = 0;
  for (std::int32_t s : kept) {
    const std::uint64_t* row = sets.row(static_cast<std::size_t>(s));
    for (std::size_t w = 0; w < words; ++w) n_keys += static_cast<std::size_t>(bmcore::popcount(row[w]));
  }
  ranks.reserve(n_keys);

  for (std::size_t i = 0; i < n_listed; ++i) {
    const std::uint64_t* row = sets.row(static_cast<std::size_t>(kept[i]));
    const std::size_t begin = ranks.size();
    for (std::size_t w = 0; w < words; ++w) {
      const std::size_t base = 64 * w;
      // base + b is the event number. Only set bits are visited, so `rank` is read only for events
      // that occur.
      bmcore::for_each_bit(row[w], [&](int b) { ranks.push_back(rank[base + b]); });
    }
    // A rank other than the identity can reverse the event order within a set.
    std::sort(ranks.begin() + static_cast<std::ptrdiff_t>(begin), ranks.end());
    // Closes run i and opens run i + 1, so an empty set gives two equal starts.
    listing.starts[i + 1] = ranks.size();
    bmcore::poll_at(i, bmcore::kPollEvery65536);
  }

  // Output order: fewer keys first (a counting pass over the lengths), then
  // within each length lexicographically, sorted as packed chunks of keys
  // (run_order.hpp) rather than key by key.
  std::vector<std::uint64_t>& order = listing.output_order;
  order.resize(n_listed);
  const std::uint64_t* starts = listing.starts.data();
  std::size_t longest = 0;
  std::int64_t min_key = 0;
  std::int64_t max_key = 0;
  // minmax_element returns end iterators for an empty range, which must not be dereferenced;
  // without keys the bounds stay 0.
  if (!ranks.empty()) {
    const auto bounds = std::minmax_element(ranks.begin(), ranks.end());
    min_key = *bounds.first;
    max_key = *bounds.second;
  }
  for (std::size_t i = 0; i < n_listed; ++i) {
    longest = std::max<std::size_t>(longest, starts[i + 1] - starts[i]);
  }
  std::vector<std::uint64_t> first(longest + 2, 0);  // first position of each length
  // Counts go one slot high so that the running sum yields first positions. Lengths 2, 0, 2, 1
  // give {0, 1, 1, 2}, then {0, 1, 2, 4}: length 2 fills positions 2 and 3.
  for (std::size_t i = 0; i < n_listed; ++i) ++first[starts[i + 1] - starts[i] + 1];
  for (std::size_t k = 1; k < first.size(); ++k) first[k] += first[k - 1];

  const RunPacking packing = RunPacking::for_keys(min_key, max_key);
  const std::int32_t* keys = ranks.data();
  std::vector<RunItem> items(n_listed);
  {
    // A copy is advanced while placing items, because `first` is still needed for the group bounds
    // below.
    std::vector<std::uint64_t> next(first.begin(), first.end() - 1);
    for (std::size_t i = 0; i < n_listed; ++i) {
      const std::size_t length = starts[i + 1] - starts[i];
      // sort_runs expects chunk 0 to be filled in already.
      items[next[length]++] = {packing.chunk(keys + starts[i], length, 0), i};
    }
  }
  for (std::size_t length = 0; length <= longest; ++length) {
    const std::size_t begin = first[length];
    const std::size_t end = first[length + 1];
    if (end - begin < 2) continue;
    sort_runs(items.data() + begin, end - begin, length, packing,
              [keys, starts](std::uint64_t run) { return keys + starts[run]; });
  }
  for (std::size_t i = 0; i < n_listed; ++i) order[i] = items[i].run;
  bmcore::poll_interrupt();
  return listing;
}
