/*
 * Exercises the union, product, split and grouping operations on families of event sets packed as
 * rows of 64-bit words. Tests write sets as plain integer lists, pack them with family, run an
 * engine operation and unpack the result with sets_of. Results are compared in storage order where
 * that order is part of the expectation, and through sorted where it is not. The engine's step
 * count shows that products were skipped rather than formed and discarded. The last test holds
 * both and any against brute force on random families.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "cutsets/bottomup_engine.hpp"

namespace {

using bmcore::bottomup::Engine;
using bmcore::bottomup::Family;
using bmcore::bottomup::TooManySets;
using Set = std::vector<int>;
using Sets = std::vector<Set>;

Family family(int n_events, const Sets& sets) {
  Family f(n_events);
  std::vector<std::uint64_t> row(static_cast<std::size_t>(f.words));
  for (const Set& s : sets) {
    // The row buffer is reused, so without this reset the events of earlier sets would leak into
    // later ones.
    std::fill(row.begin(), row.end(), 0);
    // Event 70 goes to word 70 / 64 = 1, bit 70 % 64 = 6. The shifted one must be 64 bits wide, or
    // bits from 32 up would be lost.
    for (int e : s) row[e / 64] |= std::uint64_t{1} << (e % 64);
    f.append(row.data());
  }
  return f;
}

// The sets of a family in storage order, each ascending.
Sets sets_of(const BitSets& f) {
  Sets out;
  for (std::size_t s = 0; s < f.count(); ++s) {
    Set set;
    // Scans whole words rather than stopping at the event count, so a stray bit beyond the last
    // event shows up as an extra event and fails the comparison.
    for (int e = 0; e < f.words * 64; ++e) {
      if ((f.row(s)[e / 64] >> (e % 64)) & 1) set.push_back(e);
    }
    out.push_back(set);
  }
  return out;
}

Sets sorted(Sets sets) {
  std::sort(sets.begin(), sets.end());
  return sets;
}

std::vector<std::uint64_t> union_of(const Family& f) {
  std::vector<std::uint64_t> u(static_cast<std::size_t>(f.words), 0);
  // The rows lie back to back in bits, so the index modulo the row width is the word's position
  // within its row.
  for (std::size_t i = 0; i < f.bits.size(); ++i) u[i % u.size()] |= f.bits[i];
  return u;
}

// A max_order of 0 means no order limit; the default set limit is far above what these small
// families reach.
Engine engine(int n_events, int max_order = 0, std::uint64_t max_sets = 1000000) {
  return Engine{n_events, max_order, max_sets, 0};
}

TEST(BottomupEngine, AnyMinimisesOnlyWhenKidsShareEvents) {
  Engine e = engine(8);
  const Family a = family(8, {{3}, {1, 2}});
  const Family b = family(8, {{5, 6}, {4}});
  // Disjoint: the concatenation in kid order, not minimised or reordered.
  EXPECT_EQ(sets_of(e.any({&a, &b})), (Sets{{3}, {1, 2}, {5, 6}, {4}}));
  // Both families hold event 1, so absorption applies: {1} removes {1, 2} whichever kid comes
  // first.
  const Family one = family(8, {{1}});
  const Family one_two = family(8, {{1, 2}});
  EXPECT_EQ(sets_of(e.any({&one, &one_two})), (Sets{{1}}));
  EXPECT_EQ(sets_of(e.any({&one_two, &one})), (Sets{{1}}));
  EXPECT_EQ(e.any({}).count(), 0u);
  // The constant true absorbs everything, though its support is empty.
  const Family truth = family(8, {{}});
  EXPECT_EQ(sets_of(e.any({&a, &truth, &b})), (Sets{{}}));
}

TEST(BottomupEngine, AnyChecksTheSetLimitBeforeEachKid) {
  const Family a = family(8, {{1}, {2}});
  const Family b = family(8, {{3}, {4}});
  // The first kid fills the limit of 2 exactly and the second would bring 4, so this throws. The
  // same union under a limit of 4 passes, which makes the limit inclusive.
  Engine tight = engine(8, 0, 2);
  EXPECT_THROW(tight.any({&a, &b}), TooManySets);
  Engine enough = engine(8, 0, 4);
  EXPECT_EQ(enough.any({&a, &b}).count(), 4u);
}

TEST(BottomupEngine, BothOfSmallFamilies) {
  // Operands, order limit (0 for none) and the minimal products expected. In the first longer case
  // {1, 3} with {2, 6} gives {1, 2, 3, 6}, which is missing from the expected sets because {1, 2,
  // 6} absorbs it.
  struct Case {
    int max_order;
    Sets a, b, expected;
  };
  const Case cases[] = {
      {0, {{1}}, {{2}}, {{1, 2}}},
      {0, {{1}}, {{1}}, {{1}}},
      {0, {{1}, {2}}, {{1}, {3}}, {{1}, {2, 3}}},
      {0, {{1, 2}}, {{1}}, {{1, 2}}},
      {1, {{1}}, {{2}}, {}},
      {2, {{1}, {2}}, {{3}, {4}}, {{1, 3}, {1, 4}, {2, 3}, {2, 4}}},
      {1, {{1}, {2}}, {{3}, {4}}, {}},
      {0, {{}}, {{1}, {2, 3}}, {{1}, {2, 3}}},
      {0, {{1}, {2, 3}}, {{}}, {{1}, {2, 3}}},
      {0, {}, {{1}}, {}},
      // A shared event in the key, reduced partners, and a cut by the order.
      {0, {{1, 2}, {1, 3}, {4}}, {{1, 5}, {2, 6}},
       {{1, 2, 5}, {1, 2, 6}, {1, 3, 5}, {1, 4, 5}, {2, 4, 6}}},
      {3, {{1, 2}, {1, 3}, {4}}, {{1, 5}, {2, 6}},
       {{1, 2, 5}, {1, 2, 6}, {1, 3, 5}, {1, 4, 5}, {2, 4, 6}}},
      {2, {{1, 2}, {1, 3}, {4}}, {{1, 5}, {2, 6}}, {}},
      {0, {{1, 2}, {3}}, {{1}, {3, 4}}, {{1, 2}, {1, 3}, {3, 4}}},
  };
  for (const Case& c : cases) {
    Engine e = engine(8, c.max_order);
    const Family got = e.both(family(8, c.a), family(8, c.b));
    EXPECT_EQ(sorted(sets_of(got)), sorted(c.expected));
    // The support must match the surviving sets exactly; an event found only in absorbed or cut
    // products may not linger in it.
    EXPECT_EQ(got.support, union_of(got));
  }
}

TEST(BottomupEngine, BothFormsNoProductWhenASetContainsThePartner) {
  Engine e = engine(8);
  EXPECT_EQ(sets_of(e.both(family(8, {{1, 2}}), family(8, {{1}}))), (Sets{{1, 2}}));
  // The set {1, 2} already contains {1}, so it is its own product and passes through without a
  // step.
  EXPECT_EQ(e.steps, 0u);
}

TEST(BottomupEngine, CrossWithoutOrderLimitRefusesTheWholeProductUpFront) {
  Engine e = engine(8, 0, 5);
  const Family left = family(8, {{1}, {2}});
  const Family right = family(8, {{3}, {3}});  // duplicates would go later; they still count
  Family out = family(8, {{7}, {6}});
  // Two left sets times two right sets, plus the two already in out, make 6, over the limit of 5.
  // The refusal comes before anything is written, so out and the step count stay as they were.
  EXPECT_THROW(e.cross(left, {0, 1}, right, out), TooManySets);
  EXPECT_EQ(out.count(), 2u);
  EXPECT_EQ(e.steps, 0u);
  Engine ok = engine(8, 0, 6);
  // The index list selects rows of left: only {2} is crossed, and its two products are appended
  // behind the existing sets, duplicates included.
  ok.cross(left, {1}, right, out);
  EXPECT_EQ(sets_of(out), (Sets{{7}, {6}, {2, 3}, {2, 3}}));
  EXPECT_EQ(ok.steps, 2u);
}

TEST(BottomupEngine, CrossWithOrderLimitVisitsPartnersBySize) {
  Engine e = engine(8, 2);
  const Family left = family(8, {{1}, {1, 2}, {1, 2, 3}});
  const Family right = family(8, {{4, 5}, {6}, {7}});
  Family out(8);
  e.cross(left, {0, 1, 2}, right, out);
  // Set {1} takes the one-event partners, in set order, and stops at {4, 5}.
  EXPECT_EQ(sets_of(out), (Sets{{1, 6}, {1, 7}}));
  // Two steps mean the oversized pairs were never formed: {1, 2} and {1, 2, 3} leave no room for
  // another event under a limit of 2.
  EXPECT_EQ(e.steps, 2u);
  EXPECT_EQ(out.support, union_of(out));
  // The limit is checked after each left set.
  Engine tight = engine(8, 3, 1);
  Family out2(8);
  // With an order limit of 3, {1} pairs with all three partners, and three sets exceed the limit
  // of 1.
  EXPECT_THROW(tight.cross(left, {0}, right, out2), TooManySets);
}

TEST(BottomupEngine, SplitMovesSetsContainingAPartnerSet) {
  const Engine e = engine(8);
  Family p = family(8, {{1, 2}, {3}, {2, 4}, {5, 6}});
  const Family q = family(8, {{2}, {5, 7}});
  Family absorbed = family(8, {{0}});
  // {1, 2} and {2, 4} contain {2} and move behind the set already in absorbed. {5, 6} stays, since
  // sharing only event 5 with {5, 7} is not containment.
  e.split(p, q, absorbed);
  EXPECT_EQ(sets_of(p), (Sets{{3}, {5, 6}}));
  EXPECT_EQ(sets_of(absorbed), (Sets{{0}, {1, 2}, {2, 4}}));
  // Events 1, 2 and 4 left with the moved sets, so the support of p has to shrink too.
  EXPECT_EQ(p.support, union_of(p));
  EXPECT_EQ(absorbed.support, union_of(absorbed));
}

TEST(BottomupEngine, GroupsSortsStablyByMaskedWords) {
  const Engine e = engine(130);
  const Family f = family(130, {{1, 70}, {2}, {1, 3}, {70}, {2, 129}});
  // 130 events need three words. The zero in the last one hides event 129, so {2} and {2, 129}
  // share the empty key and keep their order, 1 before 4.
  std::vector<std::uint64_t> mask = {0b10, std::uint64_t{1} << 6, 0};  // events 1 and 70
  std::vector<std::int32_t> by_key;
  EXPECT_EQ(e.groups(f, mask, by_key), 4u);
  // Keys: 1+70, none, 1, 70, none; compared word 0 first.
  EXPECT_EQ(by_key, (std::vector<std::int32_t>{1, 4, 3, 2, 0}));
  // by_key still holds five entries from the call above; an empty family must clear them.
  EXPECT_EQ(e.groups(family(130, {}), mask, by_key), 0u);
  EXPECT_TRUE(by_key.empty());
}

// Minimal sets of a family by brute force.
Sets minimal(const Sets& sets) {
  Sets out;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    bool keep = true;
    for (std::size_t j = 0; j < sets.size() && keep; ++j) {
      if (i == j) continue;
      const bool subset = std::includes(sets[i].begin(), sets[i].end(), sets[j].begin(),
                                        sets[j].end());
      // Of equal sets only the first copy survives: with {1} at positions 0 and 1, position 1 is
      // dropped. std::includes needs ascending sets, which the callers supply.
      if (subset && (sets[i] != sets[j] || j < i)) keep = false;
    }
    if (keep) out.push_back(sets[i]);
  }
  return sorted(out);
}

Set set_union(const Set& x, const Set& y) {
  Set u;
  std::set_union(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(u));
  return u;
}

TEST(BottomupEngine, RandomFamiliesAgreeWithBruteForce) {
  // The fixed seed and plain remainders, with no library distribution, make a failing round
  // repeatable.
  std::mt19937 rng(7);
  // Events straddle a word boundary so that multi-word sets are exercised.
  const int n_events = 140;
  // Draws 58 to 69, six events on each side of the boundary at 64; so small a pool makes shared
  // events frequent.
  auto random_event = [&]() { return 58 + static_cast<int>(rng() % 12); };
  auto random_family = [&]() {
    Sets sets;
    const int n = static_cast<int>(rng() % 7);
    for (int i = 0; i < n; ++i) {
      Set s;
      const int size = 1 + static_cast<int>(rng() % 3);
      for (int k = 0; k < size; ++k) s.push_back(random_event());
      std::sort(s.begin(), s.end());
      s.erase(std::unique(s.begin(), s.end()), s.end());
      sets.push_back(s);
    }
    return minimal(sets);
  };
  for (int round = 0; round < 400; ++round) {
    const int max_order = static_cast<int>(rng() % 5);
    // Operands hold no set above the order limit, as in a run of the engine.
    auto within_order = [&](Sets sets) {
      sets.erase(std::remove_if(sets.begin(), sets.end(),
                                [&](const Set& s) {
                                  return max_order >= 1 && static_cast<int>(s.size()) > max_order;
                                }),
                 sets.end());
      return sets;
    };
    const Sets a = within_order(random_family());
    const Sets b = within_order(random_family());
    Sets products;
    for (const Set& x : a) {
      for (const Set& y : b) {
        Set u = set_union(x, y);
        // Cutting by order before minimising loses nothing: a set that absorbs another is never
        // the larger one, so an oversized product could not have removed a kept one.
        if (max_order < 1 || static_cast<int>(u.size()) <= max_order) products.push_back(u);
      }
    }
    Engine e = engine(n_events, max_order);
    const Family got = e.both(family(n_events, a), family(n_events, b));
    ASSERT_EQ(sorted(sets_of(got)), minimal(products)) << "round " << round << " order " << max_order << " a " << testing::PrintToString(a) << " b " << testing::PrintToString(b);
    EXPECT_EQ(got.support, union_of(got));

    Sets joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    const Family fa = family(n_events, a);
    const Family fb = family(n_events, b);
    ASSERT_EQ(sorted(sets_of(e.any({&fa, &fb}))), minimal(joined)) << "round " << round;
  }
}

}  // namespace
