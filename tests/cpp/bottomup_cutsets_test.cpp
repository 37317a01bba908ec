/*
 * Tests cutsets_bottomup on gate tables written as nested formulas. Tree builds a table, run
 * checks it with gate_table_problem and evaluates it, and listed turns the result into plain
 * vectors in output order. Hand-written cases pin down childless gates, absorption, sharing and
 * limits; random trees are compared with a brute-force enumeration that uses the same Tree but
 * none of the tested code.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "cutsets/cutsets_bottomup.hpp"
#include "cutsets/gate_table_check.hpp"

namespace {

using Set = std::vector<int>;
using Sets = std::vector<Set>;

constexpr int kOr = 1;
constexpr int kAnd = 2;

// A gate table built gate by gate; child entries name gates as ~row (negative)
// and events as their index, so a case reads as a formula.
struct Tree {
  // type, begin and end have one entry per gate, child and is_gate one per child reference. order
  // lists gate rows in evaluation order.
  std::vector<int> type, child, is_gate, begin, end, order;
  int n_events = 0;

  // Returns ~row, so row 0 is -1 and row 2 is -3, which cannot clash with an event index. Nested
  // gate calls finish before the outer body runs, so children get lower rows than their parent and
  // order lists them first. The gate added last is the top.
  int gate(int kind, std::vector<int> kids) {
    type.push_back(kind);
    begin.push_back(static_cast<int>(child.size()));
    for (int k : kids) {
      child.push_back(k < 0 ? ~k : k);
      is_gate.push_back(k < 0 ? 1 : 0);
      // Only events raise the count: event 5 alone makes it 6, with events 0 to 4 unused.
      if (k >= 0) n_events = std::max(n_events, k + 1);
    }
    end.push_back(static_cast<int>(child.size()));
    order.push_back(static_cast<int>(type.size()) - 1);
    return ~(static_cast<int>(type.size()) - 1);
  }
  // The view borrows the vectors' memory. The Tree must outlive it, and adding a gate afterwards
  // can reallocate the vectors and leave the pointers dangling.
  bmcore::GateTable view() const {
    return {type.data(),  static_cast<int>(type.size()),
            child.data(), is_gate.data(),
            begin.data(), end.data(),
            order.data(), static_cast<int>(order.size()),
            n_events};
  }
};

bmcore::CutsetResult run(const Tree& t, int max_order = 0,
                         double max_sets = std::numeric_limits<double>::infinity()) {
  const bmcore::GateTable view = t.view();
  // The expected result for a well-formed table is an empty text. EXPECT does not stop the
  // function, so the evaluation below runs even after a mismatch.
  EXPECT_EQ(bmcore::gate_table_problem(
                view, {static_cast<std::int64_t>(t.child.size()),
                       static_cast<std::int64_t>(t.is_gate.size()),
                       static_cast<std::int64_t>(t.begin.size()),
                       static_cast<std::int64_t>(t.end.size())}),
            "");
  return bmcore::cutsets_bottomup(view, max_order, max_sets);
}

// The listed sets in output order.
Sets listed(const bmcore::CutsetResult& r) {
  Sets out;
  for (std::uint64_t t : r.listing.output_order) {
    out.emplace_back(r.listing.ranks.begin() + static_cast<std::ptrdiff_t>(r.listing.starts[t]),
                     r.listing.ranks.begin() + static_cast<std::ptrdiff_t>(r.listing.starts[t + 1]));
  }
  return out;
}

TEST(CutsetsBottomup, SmallTrees) {
  {
    Tree t;  // OR without children as top: no cut set
    t.gate(kOr, {});
    EXPECT_EQ(listed(run(t)), Sets{});
  }
  {
    Tree t;  // AND without children: the constant true, one empty cut set
    t.gate(kAnd, {});
    EXPECT_EQ(listed(run(t)), Sets{{}});
    Tree u;
    // The empty set is a subset of {0}, so it absorbs it.
    u.gate(kOr, {0, u.gate(kAnd, {})});
    EXPECT_EQ(listed(run(u)), Sets{{}});
    Tree v;
    // The childless AND contributes one empty set, which leaves the product of {2} with {0} and
    // {1} unchanged.
    v.gate(kAnd, {v.gate(kAnd, {}), 2, v.gate(kOr, {0, 1})});
    EXPECT_EQ(listed(run(v)), (Sets{{0, 2}, {1, 2}}));
  }
  {
    Tree t;  // AND with one child has that child's family
    t.gate(kAnd, {t.gate(kOr, {2, 0, 1})});
    EXPECT_EQ(listed(run(t)), (Sets{{0}, {1}, {2}}));
  }
  for (int kind : {0, 2, -1, 7}) {
    Tree t;  // any type other than 1 is AND
    t.gate(kind, {0, 1});
    EXPECT_EQ(listed(run(t)), (Sets{{0, 1}}));
  }
  {
    Tree t;  // output by size, then lexicographically
    // Before reduction the family is {1,3}, {4}, {0,2}, {0,1,2}, {4}. The second {4} is a
    // duplicate and {0,1,2} contains {0,2}.
    t.gate(kOr, {t.gate(kAnd, {3, 1}), 4, t.gate(kAnd, {0, 2}), t.gate(kAnd, {0, 1, 2}), 4});
    EXPECT_EQ(listed(run(t)), (Sets{{4}, {0, 2}, {1, 3}}));
  }
  {
    Tree t;  // AND(e0, e1) under order 1: no cut set, status 0
    t.gate(kAnd, {0, 1});
    const bmcore::CutsetResult r = run(t, 1);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(listed(r), Sets{});
  }
}

TEST(CutsetsBottomup, SharedAndRepeatedGates) {
  Tree t;
  const int shared = t.gate(kOr, {0, 1});
  const int left = t.gate(kAnd, {shared, 2});
  const int right = t.gate(kAnd, {shared, shared, 3});
  // Every set from left or right contains event 0 or 1, so the sets {0} and {1} of shared absorb
  // them all.
  t.gate(kOr, {left, right, shared});
  EXPECT_EQ(listed(run(t)), (Sets{{0}, {1}}));
  Tree u;
  const int s = u.gate(kOr, {0, 1});
  // Choosing s in the OR gives {0,2} and {1,2} again, plus {0,1,2}; choosing event 3 gives {0,2,3}
  // and {1,2,3}. The larger ones are absorbed.
  u.gate(kAnd, {u.gate(kAnd, {s, 2}), u.gate(kOr, {s, 3})});
  EXPECT_EQ(listed(run(u)), (Sets{{0, 2}, {1, 2}}));
  // A gate listed twice in order is evaluated twice, harmlessly.
  u.order.insert(u.order.begin() + 1, 0);
  EXPECT_EQ(listed(run(u)), (Sets{{0, 2}, {1, 2}}));
}

TEST(CutsetsBottomup, SetLimitNamesTheGateAndTheEffectiveLimit) {
  Tree t;
  t.gate(kOr, {0, 1});
  // Two sets against a limit of 1: the result carries status 1, the row of the gate and the limit,
  // with nothing listed.
  const bmcore::CutsetResult r = run(t, 0, 1);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.gate, 0);
  EXPECT_EQ(r.limit, 1);
  EXPECT_TRUE(r.listing.output_order.empty());

  Tree inner;  // the inner gate overflows, not the top
  // The OR is built first and so has row 0, the AND row 1. The OR's four sets exceed both 2 (2.9
  // rounded down) and 3.
  inner.gate(kAnd, {5, inner.gate(kOr, {0, 1, 2, 3})});
  for (double max_sets : {2.9, 3.0}) {
    const bmcore::CutsetResult ri = run(inner, 0, max_sets);
    EXPECT_EQ(ri.status, 1);
    EXPECT_EQ(ri.gate, 0);
    EXPECT_EQ(ri.limit, std::floor(max_sets));
  }
  // The limit is inclusive: four sets under a limit of 4 succeed.
  EXPECT_EQ(run(inner, 0, 4).status, 0);
  EXPECT_EQ(run(inner, 0, std::numeric_limits<double>::infinity()).status, 0);

  // Fractions are cut off, large values are capped at 2147483647, the largest signed 32-bit
  // integer, and NaN, negatives and values below 1 give 0.
  EXPECT_EQ(bmcore::effective_max_sets(2.9), 2u);
  EXPECT_EQ(bmcore::effective_max_sets(1e9), 1000000000u);
  EXPECT_EQ(bmcore::effective_max_sets(3e9), 2147483647u);
  EXPECT_EQ(bmcore::effective_max_sets(std::numeric_limits<double>::infinity()), 2147483647u);
  EXPECT_EQ(bmcore::effective_max_sets(0.5), 0u);
  EXPECT_EQ(bmcore::effective_max_sets(std::nan("")), 0u);
  EXPECT_EQ(bmcore::effective_max_sets(-3), 0u);
}

// Minimal cut sets of a small tree by enumerating every event assignment: an
// assignment is a minimal cut set when it makes the top true and no assignment
// with one event fewer does.
Sets brute_force(const Tree& t, int max_order) {
  const int n = t.n_events;
  std::vector<char> value(t.type.size());
  // Evaluates gates in order, so each child gate must come before its parents. `value` is reused
  // between calls without clearing because each gate is rewritten before it is read.
  auto top_true = [&](std::uint32_t events) {
    for (int g : t.order) {
      const bool is_or = t.type[g] == kOr;
      // OR starts false and AND starts true, which is also the value of a gate without children.
      bool v = !is_or;
      for (int k = t.begin[g]; k < t.end[g]; ++k) {
        const bool c = t.is_gate[k] ? value[t.child[k]] != 0 : ((events >> t.child[k]) & 1) != 0;
        v = is_or ? (v || c) : (v && c);
      }
      value[g] = v;
    }
    return value[t.order.back()] != 0;
  };
  Sets out;
  // The shift needs n below 32, and the work doubles with each event; the random trees stay at 10
  // events, or 1024 assignments.
  for (std::uint32_t events = 0; events < (1u << n); ++events) {
    if (!top_true(events)) continue;
    bool minimal = true;
    for (int e = 0; e < n && minimal; ++e) {
      // Dropping single events is enough: AND and OR are monotone, so if any smaller subset made
      // the top true, some subset with one event fewer would too.
      if (((events >> e) & 1) && top_true(events & ~(1u << e))) minimal = false;
    }
    if (!minimal) continue;
    Set s;
    for (int e = 0; e < n; ++e) {
      if ((events >> e) & 1) s.push_back(e);
    }
    // The order limit applies after the minimality test, and a limit below 1 means no limit.
    if (max_order < 1 || static_cast<int>(s.size()) <= max_order) out.push_back(s);
  }
  return out;
}

// Enumeration yields sets by bit mask, {0,1} (3) before {2} (4), so both sides are sorted before
// they are compared.
Sets sorted(Sets sets) {
  std::sort(sets.begin(), sets.end());
  return sets;
}

TEST(CutsetsBottomup, RandomTreesAgreeWithEnumeration) {
  // The fixed seed reproduces the same trees on every run, so a reported round number identifies
  // one tree.
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    Tree t;
    const int n_events = 2 + static_cast<int>(rng() % 9);
    std::vector<int> made;  // gates so far, as child references
    const int n_gates = 1 + static_cast<int>(rng() % 8);
    for (int g = 0; g < n_gates; ++g) {
      std::vector<int> kids;
      // Gates get 0 to 3 children; the last one, the top, gets 1 to 4.
      const int n_kids = static_cast<int>(rng() % 4) + (g == n_gates - 1 ? 1 : 0);
      for (int k = 0; k < n_kids; ++k) {
        if (!made.empty() && rng() % 3 == 0) {
          kids.push_back(made[rng() % made.size()]);  // shared gates
        } else {
          kids.push_back(static_cast<int>(rng() % static_cast<unsigned>(n_events)));
        }
      }
      made.push_back(t.gate(rng() % 2 == 0 ? kOr : kAnd, kids));
    }
    // gate() counted only up to the highest event used. The wider count adds unused events, which
    // must not appear in any minimal set.
    t.n_events = n_events;
    // Covers limits 1 to 3 as well as 0, which means unlimited.
    const int max_order = static_cast<int>(rng() % 4);
    const bmcore::CutsetResult r = run(t, max_order);
    ASSERT_EQ(r.status, 0);
    const Sets got = listed(r);
    ASSERT_EQ(sorted(got), sorted(brute_force(t, max_order))) << "round " << round;
    for (std::size_t i = 1; i < got.size(); ++i) {
      // The comparison above ignores order, so this checks it separately; being strict, it also
      // rejects equal neighbours.
      EXPECT_TRUE(got[i - 1].size() < got[i].size() ||
                  (got[i - 1].size() == got[i].size() && got[i - 1] < got[i]));
    }
  }
}

}  // namespace
