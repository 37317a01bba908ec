/*
 * Checks an index that answers whether a stored set lies wholly inside a query set. It is built
 * from how often each event occurs plus a size hint, filled through add and asked through
 * has_subset_of; sets travel as rows of 64-bit words. The earlier tests also read the index's
 * fields to pin down its layout, and the last one compares its answers with a plain scan while
 * sets are still being added.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "sets/subset_index.hpp"

namespace {

using Words = std::vector<std::uint64_t>;
using Counts = std::vector<std::uint64_t>;

// One row of `words` words holding the given events (from 0).
Words row(std::int32_t words, const std::vector<int>& events) {
  // Event 66 sets bit 2 of word 1. Events must be below 64 * words; repeats do no harm because the
  // bits are or-ed in.
  Words r(static_cast<std::size_t>(words), 0);
  for (int e : events) r[static_cast<std::size_t>(e / 64)] |= std::uint64_t{1} << (e % 64);
  return r;
}

TEST(SubsetIndex, PositionsFollowRarityThenEventNumber) {
  SubsetIndex index(Counts{0, 5, 2, 0, 2}, 10);
  // Events 2 and 4 tie at count 2 and take positions 0 and 1 by number, event 1 with count 5
  // follows, and events with count 0 get -1.
  EXPECT_EQ(index.position, (std::vector<std::int32_t>{-1, 2, 0, -1, 1}));
  EXPECT_EQ(index.n_positions, 3);
  EXPECT_EQ(index.words, 1);
  EXPECT_EQ(index.mask + 1, 16u);
}

TEST(SubsetIndex, BucketCountFollowsTheHintCappedByThePairs) {
  struct Case {
    std::size_t n_positions;
    std::uint64_t hint;
    std::uint64_t buckets;
    std::int32_t words;
  };
  // The expected bucket counts fit twice the smaller of the hint and the n(n-1)/2 pairs, rounded
  // up to a power of two and at least 16: 65 positions give 2080 pairs, so with hint 5000 the size
  // is 4160, rounded to 8192.
  const std::vector<Case> cases = {
      {100, 1000, 2048, 2}, {3, 10, 16, 1}, {0, 1000, 16, 1}, {64, 8, 16, 1},
      {65, 5000, 8192, 2},  {1000, 0, 16, 16}};
  for (const Case& c : cases) {
    SubsetIndex index(Counts(c.n_positions, 1), c.hint);
    EXPECT_EQ(index.mask + 1, c.buckets) << c.n_positions << " " << c.hint;
    EXPECT_EQ(index.words, c.words) << c.n_positions;
  }
}

TEST(SubsetIndex, EmptySetAndSingles) {
  SubsetIndex empty(Counts(4, 1), 4);
  EXPECT_FALSE(empty.has_subset_of(row(1, {}).data(), 1));
  empty.add(row(1, {}).data(), 1);
  EXPECT_TRUE(empty.has_empty);
  EXPECT_TRUE(empty.has_subset_of(row(1, {}).data(), 1));
  EXPECT_TRUE(empty.has_subset_of(row(1, {3}).data(), 1));

  SubsetIndex single(Counts(70, 1), 4);
  single.add(row(2, {66}).data(), 2);
  single.add(row(2, {1, 2}).data(), 2);
  EXPECT_TRUE(single.has_subset_of(row(2, {66}).data(), 2));
  EXPECT_TRUE(single.has_subset_of(row(2, {0, 66, 69}).data(), 2));
  EXPECT_FALSE(single.has_subset_of(row(2, {0, 65, 69}).data(), 2));
  // One position and no matching single: stored pairs cannot be subsets.
  EXPECT_FALSE(single.has_subset_of(row(2, {1}).data(), 2));
}

TEST(SubsetIndex, SetWithAnUncountedEventIsNotStored) {
  SubsetIndex index(Counts{1, 0, 1, 1}, 4);
  index.add(row(1, {0, 1}).data(), 1);
  index.add(row(1, {1}).data(), 1);
  // Event 1 has count 0 and so no position. Merely leaving it out would turn {1} into the empty
  // set, which would then match every query.
  EXPECT_FALSE(index.has_empty);
  EXPECT_TRUE(index.stored.empty());
  EXPECT_EQ(index.singles, (Words{0}));
  EXPECT_EQ(index.leads, (Words{0}));
  EXPECT_FALSE(index.has_subset_of(row(1, {0, 1, 2, 3}).data(), 1));
}

TEST(SubsetIndex, PairsAndLargerSets) {
  SubsetIndex index(Counts(200, 3), 8);
  index.add(row(4, {10, 150}).data(), 4);
  index.add(row(4, {1, 2, 3}).data(), 4);
  EXPECT_EQ(index.stored.size(), 8u);
  EXPECT_EQ(index.next.size(), 2u);
  EXPECT_TRUE(index.has_subset_of(row(4, {10, 150}).data(), 4));
  EXPECT_TRUE(index.has_subset_of(row(4, {0, 1, 2, 3, 199}).data(), 4));
  EXPECT_TRUE(index.has_subset_of(row(4, {2, 10, 100, 150}).data(), 4));
  // Lacks one element of each stored set.
  EXPECT_FALSE(index.has_subset_of(row(4, {1, 2, 10, 151}).data(), 4));
  EXPECT_FALSE(index.has_subset_of(row(4, {}).data(), 4));
}

// Against a scan of every stored set, with random adds and queries
// interleaved, over one and several words.
TEST(SubsetIndex, AgreesWithAScanOnRandomFamilies) {
  std::mt19937_64 rng(20261215);
  for (int n_events : {5, 40, 64, 130, 300}) {
    const std::int32_t words = (n_events + 63) / 64;
    std::uniform_int_distribution<int> event(0, n_events - 1);
    std::uniform_int_distribution<int> size(0, 5);
    std::vector<Words> family;
    for (int i = 0; i < 400; ++i) {
      std::vector<int> events;
      // Mostly one to three draws, now and then none to five; a repeated event makes the set
      // smaller still.
      const int k = size(rng) == 0 ? size(rng) : 1 + size(rng) / 2;
      for (int j = 0; j < k; ++j) events.push_back(event(rng));
      family.push_back(row(words, events));
    }
    Counts counts(static_cast<std::size_t>(words) * 64, 0);
    for (const Words& r : family) {
      for (int e = 0; e < n_events; ++e) counts[static_cast<std::size_t>(e)] += r[e / 64] >> (e % 64) & 1;
    }
    SubsetIndex index(counts, family.size());
    // Pointers into family stay valid because it no longer grows from here on.
    std::vector<const Words*> added;
    for (std::size_t i = 0; i < family.size(); ++i) {
      const Words& query = family[i];
      bool expected = false;
      for (const Words* s : added) {
        bool subset = true;
        for (std::int32_t w = 0; w < words; ++w) subset = subset && ((*s)[w] & ~query[w]) == 0;
        expected = expected || subset;
      }
      // The query is asked before it may be added, so it can match only sets from earlier rounds.
      ASSERT_EQ(index.has_subset_of(query.data(), words), expected) << n_events << " " << i;
      // The empty set answers everything; keep it rare so the rest is tested.
      const bool is_empty = std::all_of(query.begin(), query.end(), [](std::uint64_t x) { return x == 0; });
      if (i % 3 == 0 && (!is_empty || i > 360)) {
        index.add(query.data(), words);
        added.push_back(&query);
      }
    }
  }
}

}  // namespace
