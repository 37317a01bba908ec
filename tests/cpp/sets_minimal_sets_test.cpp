/*
 * Checks the reduction of a family to its minimal sets: which set numbers are kept and in what
 * order, the optional sizes output, and what an interrupt leaves behind. Hand-written cases fix
 * the rules for duplicates, empty sets and wide families. A quadratic reference then applies the
 * same rules pair by pair, and random families must give identical results from both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/interrupt.hpp"
#include "sets_fixtures.hpp"
#include "sets/minimal_sets.hpp"

namespace {

using Ints = std::vector<std::int32_t>;

TEST(MinimalSets, SmallFamilies) {
  struct Case {
    const char* what;
    std::int64_t n_events;
    std::vector<std::vector<int>> sets;
    Ints kept;
  };
  // In the second case, set 1, {1}, absorbs {1, 2} and beats its duplicate, set 3, by its lower
  // number. In the last, {3} absorbs {3, 5} and comes first by size, followed by sets 1 and 4.
  const std::vector<Case> cases = {
      {"empty family", 3, {}, {}},
      {"absorption and a duplicate", 4, {{1, 2}, {1}, {2, 3}, {1}}, {1, 2}},
      {"equal sizes keep all", 5, {{3, 4}, {0, 1}, {1, 2}, {0, 4}}, {0, 1, 2, 3}},
      {"lowest empty set alone", 4, {{1}, {}, {2, 3}, {}}, {1}},
      {"no events", 0, {{}, {}}, {0}},
      {"repeats of a large set", 130, {{0, 64, 129}, {0, 64, 129}, {0, 64, 128}}, {0, 2}},
      {"wide family, few events", 64 * 4000, {{5, 70}, {70}, {70, 255999}, {3, 5}}, {1, 3}},
      {"smaller first", 6, {{0, 1, 2}, {5, 4}, {3}, {3, 5}, {1, 2}}, {2, 1, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(minimal_sets(family(c.n_events, c.sets)), c.kept) << c.what;
  }
}

TEST(MinimalSets, ReportsTheSizeOfEverySet) {
  // Filled beforehand, to show that old contents are replaced and the length follows the family.
  Ints sizes{7, 7};
  const Ints kept = minimal_sets(family(70, {{1, 2}, {1}, {2, 3, 69}, {1}, {}}), &sizes);
  EXPECT_EQ(kept, (Ints{4}));
  // Absorbed sets are measured as well, although only the empty set is kept.
  EXPECT_EQ(sizes, (Ints{2, 1, 3, 1, 0}));
  minimal_sets(family(3, {}), &sizes);
  EXPECT_TRUE(sizes.empty());
}

void throwing_hook() { throw std::runtime_error("stop"); }

TEST(MinimalSets, AnInterruptLeavesSizesAsTheyWere) {
  Ints sizes{9};
  bmcore::HookGuard guard(&throwing_hook);
  EXPECT_THROW(minimal_sets(family(3, {{1}, {2}}), &sizes), std::runtime_error);
  // The hook is polled even for an empty family, which would otherwise have cleared the sizes.
  EXPECT_THROW(minimal_sets(family(3, {}), &sizes), std::runtime_error);
  EXPECT_EQ(sizes, (Ints{9}));
}

// Keep s when no set is a proper subset of it and no lower-numbered set
// equals it; then order by size, set number breaking ties.
Ints brute_force(const BitSets& f) {
  const std::size_t n = f.count();
  const std::size_t words = static_cast<std::size_t>(f.words);
  auto subset = [&](std::size_t a, std::size_t b) {
    for (std::size_t w = 0; w < words; ++w) {
      // A bit of a that is missing from b rules out a subset.
      if ((f.row(a)[w] & ~f.row(b)[w]) != 0) return false;
    }
    return true;
  };
  auto size = [&](std::size_t s) {
    int k = 0;
    for (std::size_t w = 0; w < words; ++w) k += __builtin_popcountll(f.row(s)[w]);
    return k;
  };
  Ints kept;
  for (std::size_t s = 0; s < n; ++s) {
    bool keep = true;
    for (std::size_t t = 0; t < n && keep; ++t) {
      if (t == s || !subset(t, s)) continue;
      const bool equal = subset(s, t);
      // Here t lies within s: a proper subset always removes s, an equal one only when its number
      // is lower, so one copy survives.
      if (!equal || t < s) keep = false;
    }
    if (keep) kept.push_back(static_cast<std::int32_t>(s));
  }
  // The numbers were collected in ascending order, and a stable sort keeps that order among equal
  // sizes.
  std::stable_sort(kept.begin(), kept.end(),
                   [&](std::int32_t a, std::int32_t b) { return size(a) < size(b); });
  return kept;
}

TEST(MinimalSets, AgreesWithBruteForceOnRandomFamilies) {
  std::mt19937_64 rng(4242);
  for (int round = 0; round < 60; ++round) {
    // Includes 64 and 65, on either side of the step to a second word.
    const int n_events = std::vector<int>{3, 8, 20, 64, 65, 150}[round % 6];
    const int n_sets = 1 + static_cast<int>(rng() % 300);
    const int max_size = 1 + static_cast<int>(rng() % 7);
    std::uniform_int_distribution<int> event(0, n_events - 1);
    std::uniform_int_distribution<int> size(1, max_size);
    std::vector<std::vector<int>> sets;
    for (int i = 0; i < n_sets; ++i) {
      // Copies and supersets of earlier sets make absorption do real work.
      std::vector<int> s;
      if (!sets.empty() && rng() % 3 == 0) s = sets[rng() % sets.size()];
      const int extra = rng() % 4 == 0 ? 0 : size(rng);
      for (int j = 0; j < extra; ++j) s.push_back(event(rng));
      // An empty set would absorb the whole family, so empties are let through only in every fifth
      // round.
      if (s.empty() && round % 5 != 0) s.push_back(event(rng));
      sets.push_back(s);
    }
    const BitSets f = family(n_events, sets);
    ASSERT_EQ(minimal_sets(f), brute_force(f)) << "round " << round;
  }
}

}  // namespace
