/*
 * Files sets under their two lowest positions and answers subset queries by probing the pairs
 * inside the query. The constructor fixes the numbering and the bucket count; add and
 * has_subset_of both translate their argument into `scratch` through remap. Because they share
 * that work area, calls on one index must not overlap.
 */
#include "sets/subset_index.hpp"

#include <algorithm>

#include "core/bits.hpp"

SubsetIndex::SubsetIndex(const std::vector<std::uint64_t>& occurrences,
                         std::uint64_t size_hint)
    : position(occurrences.size(), -1), words(1), n_positions(0), mask(15), has_empty(false) {
  std::vector<std::int32_t> present;
  for (std::size_t e = 0; e < occurrences.size(); ++e) {
    if (occurrences[e] != 0) present.push_back(static_cast<std::int32_t>(e));
  }
  // Rare events first: a set filed under its two rarest events lands in a
  // short chain, and a query rarely holds a pair that leads anything.
  std::sort(present.begin(), present.end(), [&occurrences](std::int32_t a, std::int32_t b) {
    const std::uint64_t ca = occurrences[static_cast<std::size_t>(a)];
    const std::uint64_t cb = occurrences[static_cast<std::size_t>(b)];
    return ca != cb ? ca < cb : a < b;
  });
  for (std::size_t j = 0; j < present.size(); ++j) {
    position[static_cast<std::size_t>(present[j])] = static_cast<std::int32_t>(j);
  }
  n_positions = static_cast<std::int64_t>(present.size());

  std::uint64_t n_buckets = 16;
  if (n_positions > 0) {
    const std::uint64_t n = static_cast<std::uint64_t>(n_positions);
    // More buckets than distinct pairs would stay empty.
    const std::uint64_t limit = std::min(n * n, 2 * size_hint);
    while (n_buckets < limit) n_buckets *= 2;
    words = static_cast<std::int32_t>((n_positions + 63) / 64);
  }
  mask = n_buckets - 1;
  buckets.assign(n_buckets, -1);
  singles.assign(static_cast<std::size_t>(words), 0);
  leads.assign(static_cast<std::size_t>(words), 0);
  scratch.assign(static_cast<std::size_t>(words), 0);
}

bool SubsetIndex::remap(const std::uint64_t* set, std::int32_t n_words, bool stop_at_unknown) {
  std::fill(scratch.begin(), scratch.end(), 0);
  std::uint64_t* out = scratch.data();
  const std::int32_t* pos = position.data();
  for (std::int32_t w = 0; w < n_words; ++w) {
    std::uint64_t word = set[w];
    const std::int32_t* base = pos + 64 * static_cast<std::size_t>(w);
    while (word != 0) {
      const std::int32_t p = base[__builtin_ctzll(word)];
      word &= word - 1;
      // An unknown event rules out storing a set, but a query may skip it: no stored set contains
      // it, so it cannot affect the answer.
      if (p < 0) {
        if (stop_at_unknown) return false;
        continue;
      }
      out[p >> 6] |= std::uint64_t{1} << (p & 63);
    }
  }
  return true;
}

void SubsetIndex::add(const std::uint64_t* set, std::int32_t n_words) {
  // A set holding an event that no set of the family holds cannot be a subset
  // of any query from that family.
  if (!remap(set, n_words, true)) return;
  std::int64_t a = -1;
  std::int64_t b = -1;
  // Scans from the lowest position and stops at the second one found; a and b end up as the two
  // rarest events, with a < b.
  for (std::int32_t w = 0; w < words && b < 0; ++w) {
    std::uint64_t word = scratch[static_cast<std::size_t>(w)];
    while (word != 0 && b < 0) {
      const std::int64_t p = 64 * static_cast<std::int64_t>(w) + __builtin_ctzll(word);
      word &= word - 1;
      if (a < 0) {
        a = p;
      } else {
        b = p;
      }
    }
  }
  if (a < 0) {
    has_empty = true;
    return;
  }
  if (b < 0) {
    singles[static_cast<std::size_t>(a >> 6)] |= std::uint64_t{1} << (a & 63);
    return;
  }
  leads[static_cast<std::size_t>(a >> 6)] |= std::uint64_t{1} << (a & 63);
  // With 10 positions the pair (2, 5) has key 25. Different pairs can still share a bucket, so a
  // chain may hold sets filed under other pairs.
  const std::uint64_t bucket = bucket_of(pair_key(a, b));
  // The new set becomes the head of its chain. `next` and `stored` must grow together, since id t
  // finds its words at t * words.
  next.push_back(buckets[bucket]);
  buckets[bucket] = static_cast<std::int32_t>(next.size() - 1);
  stored.insert(stored.end(), scratch.begin(), scratch.end());
}

bool SubsetIndex::has_subset_of(const std::uint64_t* set, std::int32_t n_words) {
  if (has_empty) return true;
  remap(set, n_words, false);
  const std::size_t nw = static_cast<std::size_t>(words);
  const std::uint64_t* query = scratch.data();
  for (std::size_t w = 0; w < nw; ++w) {
    if ((query[w] & singles[w]) != 0) return true;
  }
  // `next` has one entry per stored set of two or more elements, so when it is empty only the
  // flags could have matched.
  if (next.empty()) return false;

  members.clear();
  for (std::size_t w = 0; w < nw; ++w) {
    const std::int32_t base = static_cast<std::int32_t>(64 * w);
    bmcore::for_each_bit(query[w], [&](int b) { members.push_back(base + b); });
  }
  const std::size_t m = members.size();
  if (m < 2) return false;

  const std::uint64_t* stored_words = stored.data();
  // If a stored set is a subset of the query, its two lowest positions are both in the query, so
  // trying every pair a < b of members cannot miss it.
  for (std::size_t j = 1; j < m; ++j) {
    const std::int32_t a = members[j - 1];
    // Skips the inner loop when no stored set has a as its lowest position.
    if ((leads[static_cast<std::size_t>(a >> 6)] >> (a & 63) & 1) == 0) continue;
    for (std::size_t k = j; k < m; ++k) {
      std::int32_t t = buckets[bucket_of(pair_key(a, members[k]))];
      for (; t >= 0; t = next[static_cast<std::size_t>(t)]) {
        // The full comparison settles bucket collisions: a candidate matches only if none of its
        // bits lies outside the query.
        const std::uint64_t* candidate = stored_words + static_cast<std::size_t>(t) * nw;
        std::size_t w = 0;
        while (w < nw && (candidate[w] & ~query[w]) == 0) ++w;
        if (w == nw) return true;
      }
    }
  }
  return false;
}
