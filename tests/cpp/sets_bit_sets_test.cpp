/*
 * Checks the bit-set families, in which each set is a row of 64-bit words, and the listing made
 * from them. The first tests fix the word count, the row layout and the per-event counts. The
 * others pass a family, the set numbers to keep and a key per event to the listing, then compare
 * its three parts: the sorted keys of the kept sets end to end, the offsets where each run starts,
 * and the order of output. The last test repeats the order check on random families against a
 * plain sort.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "sets_fixtures.hpp"
#include "sets/bit_sets.hpp"
#include "sets/listing.hpp"

namespace {

using Words = std::vector<std::uint64_t>;
using Ints = std::vector<std::int32_t>;

Ints identity(int n) {
  Ints r(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) r[static_cast<std::size_t>(i)] = i;
  return r;
}

TEST(BitSets, WordsPerSetFollowTheEventCount) {
  // Even zero or negative event counts get one word; a second is needed from event count 65 on.
  const std::vector<std::pair<std::int64_t, std::int32_t>> cases = {
      {-5, 1}, {0, 1}, {1, 1}, {64, 1}, {65, 2}, {128, 2}, {129, 3}};
  for (const auto& c : cases) EXPECT_EQ(words_for_events(c.first), c.second) << c.first;
}

TEST(BitSets, RowsAndCount) {
  BitSets f = family(65, {{2, 0}, {}, {64}});
  EXPECT_EQ(f.count(), 3u);
  // Two words per set: {2, 0} sets bits 0 and 2 of its first word, and event 64 is bit 0 of the
  // second word.
  EXPECT_EQ(f.bits, (Words{0b101, 0, 0, 0, 0, 1}));
  EXPECT_EQ(f.row(2)[1], 1u);
}

TEST(BitSets, EventCountsCoverEveryBitPosition) {
  BitSets f = family(70, {{0, 3, 69}, {3}, {69, 3}, {}});
  const auto counts = event_counts(f);
  // The counters cover whole words, so 70 events give 128 of them and the unused positions stay
  // zero.
  ASSERT_EQ(counts.size(), 128u);
  std::vector<std::uint64_t> expected(128, 0);
  expected[0] = 1;
  expected[3] = 3;
  expected[69] = 2;
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(event_counts(BitSets{1, {}}), std::vector<std::uint64_t>(64, 0));
  // Only the first word: event 69 lies beyond it.
  expected.resize(64);
  EXPECT_EQ(event_counts(f, 1), expected);
  EXPECT_TRUE(event_counts(f, 0).empty());
}

TEST(KeptOrder, BySizeThenLexicographically) {
  BitSets f = family(6, {{2, 5}, {1}, {0, 3}});
  const Listing l = kept_order(f, {0, 1, 2}, identity(6));
  EXPECT_EQ(l.ranks, (Ints{2, 5, 1, 0, 3}));
  // There is one more offset than there are sets, so run i ends where run i + 1 starts.
  EXPECT_EQ(l.starts, (Words{0, 2, 3, 5}));
  EXPECT_EQ(l.output_order, (Words{1, 2, 0}));
}

TEST(KeptOrder, EmptyKeptListsNothing) {
  const Listing l = kept_order(family(3, {{0}}), {}, identity(3));
  EXPECT_EQ(l.starts, (Words{0}));
  EXPECT_TRUE(l.ranks.empty());
  EXPECT_TRUE(l.output_order.empty());
}

TEST(KeptOrder, KeysAreSortedWithinEachSetUnderAReversedRank) {
  // Events 0 and 1 have the keys 2 and 0: the run is (0, 2).
  BitSets f = family(3, {{0, 1}, {2}, {1, 2}});
  const Listing l = kept_order(f, {0, 1, 2}, Ints{2, 0, 1});
  EXPECT_EQ(l.ranks, (Ints{0, 2, 1, 0, 1}));
  EXPECT_EQ(l.starts, (Words{0, 2, 3, 5}));
  // {2} has one key; then (0, 1) before (0, 2).
  EXPECT_EQ(l.output_order, (Words{1, 2, 0}));
}

TEST(KeptOrder, ListsOnlyTheKeptSetsInTheirGivenOrderAcrossWords) {
  BitSets f = family(130, {{129, 1}, {5}, {64, 0}, {0, 65}});
  const Listing l = kept_order(f, {3, 0, 2}, identity(130));
  EXPECT_EQ(l.ranks, (Ints{0, 65, 1, 129, 0, 64}));
  EXPECT_EQ(l.starts, (Words{0, 2, 4, 6}));
  // The entries are positions in the kept list, not set numbers: position 2 is set 2 with keys (0,
  // 64), then position 0 is set 3 with (0, 65), then position 1 is set 0 with (1, 129).
  EXPECT_EQ(l.output_order, (Words{2, 0, 1}));
}

// The output order against a plain comparison sort, on random families whose
// sets are long enough to need several packed chunks, share long prefixes
// and repeat, under ranks of every spread (narrow, negative, the whole int
// range, with repeated keys).
TEST(KeptOrder, OrderMatchesAComparisonSortOfTheKeyRuns) {
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    const int n_events = 1 + static_cast<int>(rng() % 150);
    std::vector<std::vector<int>> sets;
    const int n_sets = static_cast<int>(rng() % 60);
    for (int i = 0; i < n_sets; ++i) {
      std::vector<int> s;
      if (!sets.empty() && rng() % 3 == 0) s = sets[rng() % sets.size()];  // a repeat or a near one
      const int extra = static_cast<int>(rng() % 40);
      for (int j = 0; j < extra; ++j) s.push_back(static_cast<int>(rng() % static_cast<unsigned>(n_events)));
      // Done before sorting, so this drops the last event appended, or the largest of a plain
      // copy, leaving a near repeat that shares a long prefix.
      if (!s.empty() && rng() % 2) s.pop_back();
      std::sort(s.begin(), s.end());
      // Only neighbours are compared by unique, hence the sort before it.
      s.erase(std::unique(s.begin(), s.end()), s.end());
      sets.push_back(s);
    }
    Ints rank(static_cast<std::size_t>(n_events));
    const int spread = static_cast<int>(rng() % 4);
    for (int e = 0; e < n_events; ++e) {
      switch (spread) {
        case 0: rank[static_cast<std::size_t>(e)] = e; break;
        // Just seven keys, -3 to 3, so different events often share one.
        case 1: rank[static_cast<std::size_t>(e)] = static_cast<int>(rng() % 7) - 3; break;
        case 2: rank[static_cast<std::size_t>(e)] = static_cast<std::int32_t>(rng()); break;
        default:
          // Neighbouring events get keys at opposite ends of the range; their difference does not
          // fit in 32 bits, so an order found by subtracting in that width would fail.
          rank[static_cast<std::size_t>(e)] = e % 2 ? std::numeric_limits<std::int32_t>::min() + e
                                                    : std::numeric_limits<std::int32_t>::max() - e;
      }
    }
    Ints kept;
    for (int i = 0; i < n_sets; ++i) {
      if (rng() % 5) kept.push_back(i);
    }
    // Shuffled so that a position in the kept list differs from the set number.
    std::shuffle(kept.begin(), kept.end(), rng);
    const Listing l = kept_order(family(n_events, sets), kept, rank);

    auto run = [&l](std::uint64_t i) {
      return Ints(l.ranks.begin() + static_cast<std::ptrdiff_t>(l.starts[i]),
                  l.ranks.begin() + static_cast<std::ptrdiff_t>(l.starts[i + 1]));
    };
    std::vector<Ints> expected;
    // The expected runs are taken from the listing itself, so this test judges their order and not
    // their contents.
    for (std::size_t i = 0; i < kept.size(); ++i) expected.push_back(run(i));
    std::sort(expected.begin(), expected.end(), [](const Ints& a, const Ints& b) {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::vector<std::uint64_t> seen = l.output_order;
    std::sort(seen.begin(), seen.end());
    // Needed besides the comparison of runs: with two equal runs, listing one twice and the other
    // never would give the same key sequence.
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i) << "not a permutation";
    std::vector<Ints> got;
    for (std::uint64_t i : l.output_order) got.push_back(run(i));
    ASSERT_EQ(got, expected) << "round " << round;
  }
}

}  // namespace
