#include "sets/minimal_sets.hpp"

#include <algorithm>
#include <utility>

#include "core/bits.hpp"
#include "core/hash.hpp"
#include "core/interrupt.hpp"
#include "sets/subset_index.hpp"

namespace {

std::uint64_t hash_words(const std::uint64_t* row, std::size_t words) {
  std::uint64_t h = 0;
  for (std::size_t w = 0; w < words; ++w) {
    h ^= row[w];
    h *= bmcore::kGolden;
    h ^= h >> 32;
  }
  return h;
}

bool equal_words(const std::uint64_t* a, const std::uint64_t* b, std::size_t words) {
  for (std::size_t w = 0; w < words; ++w) {
    if (a[w] != b[w]) return false;
  }
  return true;
}

}  // namespace

std::vector<std::int32_t> minimal_sets(const BitSets& sets, std::vector<std::int32_t>* sizes) {
  const std::size_t n = sets.count();
  const std::size_t words = static_cast<std::size_t>(sets.words);

  // The largest size and the last word in use bound the work that follows by
  // the events actually present, not by the width of the family: a family
  // declared over many events but holding few must not cost memory per event.
  std::vector<std::int32_t> set_sizes(n);
  std::size_t max_size = 0;
  std::size_t used_words = 0;
  for (std::size_t s = 0; s < n; ++s) {
    const std::uint64_t* row = sets.row(s);
    std::size_t size = 0;
    for (std::size_t w = 0; w < words; ++w) {
      if (row[w] == 0) continue;
      size += static_cast<std::size_t>(bmcore::popcount(row[w]));
      if (w >= used_words) used_words = w + 1;
    }
    set_sizes[s] = static_cast<std::int32_t>(size);
    if (size > max_size) max_size = size;
  }

  // Counting sort keeps set numbers ascending within a size, which is the
  // order that makes the first of equal sets the one kept.
  std::vector<std::size_t> start(max_size + 2, 0);
  for (std::size_t s = 0; s < n; ++s) ++start[static_cast<std::size_t>(set_sizes[s]) + 1];
  for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  std::vector<std::int32_t> by_size(n);
  {
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t s = 0; s < n; ++s) {
      by_size[fill[static_cast<std::size_t>(set_sizes[s])]++] = static_cast<std::int32_t>(s);
    }
  }
  bmcore::poll_interrupt();

  std::vector<std::int32_t> kept;
  if (n > 0 && set_sizes[static_cast<std::size_t>(by_size[0])] == 0) {
    // The empty set is a subset of every set.
    kept.push_back(by_size[0]);
  } else if (n > 0) {
    // Events past the last word in use have count 0 and no position anyway.
    SubsetIndex index(event_counts(sets, used_words), n);
    std::vector<std::int32_t> seen;  // duplicate table of the current size
    const std::int32_t* order = by_size.data();
    for (std::size_t size = 1; size <= max_size && start[size] < n; ++size) {
      const std::size_t first = start[size];
      const std::size_t last = start[size + 1];
      if (first == last) continue;

      std::size_t slots = 16;
      while (slots < 2 * (last - first)) slots *= 2;
      if (seen.size() < slots) seen.resize(slots);
      std::fill(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(slots), -1);
      const std::size_t slot_mask = slots - 1;

      const std::size_t kept_before = kept.size();
      for (std::size_t p = first; p < last; ++p) {
        bmcore::poll_at(p, bmcore::kPollEvery4096);
        const std::int32_t t = order[p];
        const std::uint64_t* row = sets.row(static_cast<std::size_t>(t));
        std::size_t slot = hash_words(row, words) & slot_mask;
        bool duplicate = false;
        while (seen[slot] >= 0) {
          if (equal_words(sets.row(static_cast<std::size_t>(seen[slot])), row, words)) {
            duplicate = true;
            break;
          }
          slot = (slot + 1) & slot_mask;
        }
        if (duplicate) continue;
        seen[slot] = t;
        // Sets of one size cannot be proper subsets of each other, so only
        // smaller kept sets need asking.
        if (!index.has_subset_of(row, sets.words)) kept.push_back(t);
      }
      if (last == n) break;
      for (std::size_t i = kept_before; i < kept.size(); ++i) {
        index.add(sets.row(static_cast<std::size_t>(kept[i])), sets.words);
      }
    }
  }

  if (sizes != nullptr) *sizes = std::move(set_sizes);
  return kept;
}
