#include <gtest/gtest.h>

#include <cstdint>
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
  const std::vector<std::pair<std::int64_t, std::int32_t>> cases = {
      {-5, 1}, {0, 1}, {1, 1}, {64, 1}, {65, 2}, {128, 2}, {129, 3}};
  for (const auto& c : cases) EXPECT_EQ(words_for_events(c.first), c.second) << c.first;
}

TEST(BitSets, RowsAndCount) {
  BitSets f = family(65, {{2, 0}, {}, {64}});
  EXPECT_EQ(f.count(), 3u);
  EXPECT_EQ(f.bits, (Words{0b101, 0, 0, 0, 0, 1}));
  EXPECT_EQ(f.row(2)[1], 1u);
}

TEST(BitSets, EventCountsCoverEveryBitPosition) {
  BitSets f = family(70, {{0, 3, 69}, {3}, {69, 3}, {}});
  const auto counts = event_counts(f);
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
  EXPECT_EQ(l.output_order, (Words{2, 0, 1}));
}

}  // namespace
