#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/gate_table.hpp"
#include "cutsets/gate_table_check.hpp"
#include "dd/cutsets_dd.hpp"
#include "dd/event_levels.hpp"
#include "dd/minimal.hpp"
#include "dd/table.hpp"

namespace {

using Sets = std::vector<std::vector<int>>;

constexpr int kOr = 1;
constexpr int kAnd = 2;

// A gate table in columns, kept alive for the GateTable view. Children are
// written as events (>= 0) or gates (~row, i.e. negative).
struct Tree {
  int n_events = 0;
  std::vector<int> type, child, is_gate, begin, end, order;

  int gate(int kind, std::vector<int> children) {
    type.push_back(kind);
    begin.push_back(static_cast<int>(child.size()));
    for (int c : children) {
      child.push_back(c >= 0 ? c : ~c);
      is_gate.push_back(c < 0);
      if (c >= 0) n_events = std::max(n_events, c + 1);
    }
    end.push_back(static_cast<int>(child.size()));
    order.push_back(static_cast<int>(type.size()) - 1);
    return ~(static_cast<int>(type.size()) - 1);
  }
  bmcore::GateTable view() const {
    bmcore::GateTable t{type.data(),  static_cast<int>(type.size()),
                        child.data(), is_gate.data(),
                        begin.data(), end.data(),
                        order.data(), static_cast<int>(order.size()),
                        n_events};
    const bmcore::GateTableLengths lengths{static_cast<std::int64_t>(child.size()),
                                           static_cast<std::int64_t>(is_gate.size()),
                                           static_cast<std::int64_t>(begin.size()),
                                           static_cast<std::int64_t>(end.size())};
    EXPECT_EQ(bmcore::gate_table_problem(t, lengths), "");
    return t;
  }
};

// The listed sets in output order, as sorted event numbers.
Sets listed(const bmcore::CutsetResult& r) {
  Sets out;
  for (std::uint64_t i : r.listing.output_order) {
    out.emplace_back(r.listing.ranks.begin() + r.listing.starts[i],
                     r.listing.ranks.begin() + r.listing.starts[i + 1]);
  }
  return out;
}

Sets cut_sets(const Tree& t, int max_order = 0) {
  const bmcore::CutsetResult r = bmcore::cutsets_dd(t.view(), max_order, 1e9, 1e7, false);
  EXPECT_EQ(r.status, 0);
  return listed(r);
}

// Minimal cut sets by brute force: the minimal failing assignments, by size
// then lexicographically.
Sets brute_force(const Tree& t) {
  const int n = t.n_events;
  std::vector<char> fails(std::size_t{1} << n);
  std::vector<char> value(t.type.size());
  for (std::uint32_t x = 0; x < (1u << n); ++x) {
    for (int g : t.order) {
      const bool is_or = t.type[g] == kOr;
      bool v = !is_or;
      for (int k = t.begin[g]; k < t.end[g]; ++k) {
        const bool c = t.is_gate[k] ? value[t.child[k]] : ((x >> t.child[k]) & 1u);
        v = is_or ? (v || c) : (v && c);
      }
      value[g] = v;
    }
    fails[x] = value[t.order.back()];
  }
  Sets out;
  for (std::uint32_t x = 0; x < (1u << n); ++x) {
    if (!fails[x]) continue;
    bool minimal = true;
    for (int e = 0; e < n && minimal; ++e) {
      if (((x >> e) & 1u) && fails[x & ~(1u << e)]) minimal = false;
    }
    if (!minimal) continue;
    std::vector<int> s;
    for (int e = 0; e < n; ++e) {
      if ((x >> e) & 1u) s.push_back(e);
    }
    out.push_back(s);
  }
  std::sort(out.begin(), out.end(), [](const std::vector<int>& a, const std::vector<int>& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return out;
}

TEST(DdEventLevels, LighterSubtreesFirstOwnEventsBeforeDescending) {
  Tree t;
  const int heavy = t.gate(kAnd, {0, 1, 2});
  const int light = t.gate(kOr, {3, 4});
  t.gate(kOr, {heavy, 5, light, 1});
  std::vector<int> level_of_event;
  const std::vector<int> event_of_level = bmcore::ddsets::event_levels(t.view(), level_of_event);
  // The top numbers 5 and 1 first, then visits the light gate, then the heavy one.
  EXPECT_EQ(event_of_level, (std::vector<int>{5, 1, 3, 4, 0, 2}));
  for (std::size_t l = 0; l < event_of_level.size(); ++l) {
    EXPECT_EQ(level_of_event[event_of_level[l]], static_cast<int>(l));
  }
}

TEST(DdEventLevels, UnreachedEventsHaveNoLevel) {
  Tree t;
  t.gate(kAnd, {0, 1});  // evaluated but not under the top
  t.gate(kOr, {2, 1});
  std::vector<int> level_of_event;
  EXPECT_EQ(bmcore::ddsets::event_levels(t.view(), level_of_event), (std::vector<int>{2, 1}));
  EXPECT_EQ(level_of_event, (std::vector<int>{-1, 1, 0}));
  EXPECT_EQ(cut_sets(t), (Sets{{1}, {2}}));
}

TEST(DdMinimal, WithoutRemovesSupersets) {
  bmdd::Table bdd(100, false);
  bmdd::Table zdd(100, true);
  bmcore::ddsets::Minimal m(bdd, zdd);
  const int a = zdd.mk(0, 0, 1);             // {{0}}
  const int a_or_empty = zdd.mk(0, 1, 1);    // {{}, {0}}
  const int ab = zdd.mk(0, 0, zdd.mk(1, 0, 1));  // {{0, 1}}
  const int b = zdd.mk(1, 0, 1);             // {{1}}
  EXPECT_EQ(m.without(0, a), 0);
  EXPECT_EQ(m.without(a, 1), 0);
  EXPECT_EQ(m.without(a, 0), a);
  EXPECT_EQ(m.without(1, a), 1);
  EXPECT_EQ(m.without(1, a_or_empty), 0);
  EXPECT_EQ(m.without(ab, ab), 0);
  EXPECT_EQ(m.without(ab, a), 0);
  EXPECT_EQ(m.without(ab, b), 0);
  EXPECT_EQ(m.without(a, b), a);
  EXPECT_EQ(m.without(a_or_empty, a), 1);
}

// vote(k; x_i..x_n) as the gate table writes it: x_i * vote(k-1; x_i+1..x_n)
// + vote(k; x_i+1..x_n), one gate per (threshold, position) pair.
int vote_gate(Tree& t, int k, int n) {
  std::vector<std::vector<int>> ref(static_cast<std::size_t>(k + 1),
                                    std::vector<int>(static_cast<std::size_t>(n + 1), 0));
  // ref[kk][i]: vote(kk; x_i..x_{n-1}), an event, a gate (negative) or 0 when
  // it cannot hold; every state with kk = 0 is true, never used.
  for (int i = n - 1; i >= 0; --i) {
    for (int kk = 1; kk <= k && kk <= n - i; ++kk) {
      const int rest = ref[kk - 1][i + 1];
      const int term = kk == 1 ? i : t.gate(kAnd, {i, rest});
      const int skip = ref[kk][i + 1];
      ref[kk][i] = kk < n - i ? t.gate(kOr, {term, skip}) : term;
    }
  }
  return ref[k][0];
}

// The minimal solutions of a vote gate of k inputs out of about 2k took time
// exponential in k when the memo of `without` dropped entries; the work must
// follow the diagrams' sizes.
TEST(DdMinimal, VoteGatesCostWhatTheirDiagramsHold) {
  struct Case {
    int k, n;
    double sets;  // n choose k
  };
  for (const Case c : {Case{3, 8, 56}, Case{33, 66, 7.2188e18}, Case{40, 100, 1.3746e28}}) {
    Tree t;
    vote_gate(t, c.k, c.n);
    std::vector<int> level_of_event;
    bmcore::ddsets::event_levels(t.view(), level_of_event);
    const bmcore::CutsetResult r = bmcore::cutsets_dd(t.view(), 0, 0, 1e7, true);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.order, (std::vector<int>{c.k}));
    EXPECT_NEAR(r.n[0] / c.sets, 1.0, 1e-4);

    bmdd::Table bdd(1e7, false);
    bmdd::Table zdd(1e7, true);
    int f = 0;  // vote(k; x_0..x_n-1) straight on levels 0..n-1
    {
      std::vector<int> row(static_cast<std::size_t>(c.k + 2), 0);
      row[0] = 1;
      for (int i = c.n - 1; i >= 0; --i) {
        for (int kk = std::min(c.k, c.n - i); kk >= 1; --kk) row[kk] = bdd.mk(i, row[kk], row[kk - 1]);
      }
      f = row[c.k];
    }
    bmcore::ddsets::Minimal m(bdd, zdd);
    m.minimal(f);
    EXPECT_LE(m.op_count, 4u * static_cast<std::uint64_t>(c.n) * c.k * c.k);
    const bmcore::CutsetResult limited = bmcore::cutsets_dd(t.view(), 5, 0, 1e7, true);
    ASSERT_EQ(limited.status, 0);
    EXPECT_EQ(limited.order.empty(), c.k > 5);
  }
}

TEST(DdCutsets, ConstantTops) {
  Tree never;
  never.gate(kOr, {});
  bmcore::CutsetResult r = bmcore::cutsets_dd(never.view(), 0, 10, 100, true);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.order.empty() && r.n.empty());
  EXPECT_EQ(cut_sets(never), Sets{});
  r = bmcore::cutsets_dd(never.view(), 0, -1, 100, false);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.total, 0);

  Tree always;
  always.gate(kAnd, {});
  r = bmcore::cutsets_dd(always.view(), 0, 10, 100, true);
  EXPECT_EQ(r.order, (std::vector<int>{0}));
  EXPECT_EQ(r.n, (std::vector<double>{1}));
  EXPECT_EQ(cut_sets(always), (Sets{{}}));
  EXPECT_EQ(r.gate, -1);
}

TEST(DdCutsets, OrderLimitCutsCountsTotalAndListing) {
  Tree t;
  const int three = t.gate(kAnd, {3, 4, 5});
  const int two = t.gate(kAnd, {1, 2});
  t.gate(kOr, {0, two, three, 6});
  EXPECT_EQ(cut_sets(t), (Sets{{0}, {6}, {1, 2}, {3, 4, 5}}));
  EXPECT_EQ(cut_sets(t, 2), (Sets{{0}, {6}, {1, 2}}));
  bmcore::CutsetResult r = bmcore::cutsets_dd(t.view(), 2, 10, 100, true);
  EXPECT_EQ(r.order, (std::vector<int>{1, 2}));
  EXPECT_EQ(r.n, (std::vector<double>{2, 1}));
  r = bmcore::cutsets_dd(t.view(), 2, 2, 100, false);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.total, 3);
  EXPECT_TRUE(r.listing.output_order.empty());
}

// An order limit at or above the number of events is no limit; the largest
// int once collided with the size marker of the empty family and looped.
TEST(DdCutsets, OrderLimitsBeyondTheEventsAreNoLimit) {
  Tree t;
  const int ab = t.gate(kAnd, {0, 1});
  t.gate(kOr, {ab, 2});
  const Sets expected{{2}, {0, 1}};
  ASSERT_EQ(cut_sets(t), expected);
  const int largest = std::numeric_limits<int>::max();
  for (int max_order : {3, 4, 1000, largest - 1, largest}) {
    EXPECT_EQ(cut_sets(t, max_order), expected) << max_order;
    const bmcore::CutsetResult r = bmcore::cutsets_dd(t.view(), max_order, 1e9, 1e7, true);
    EXPECT_EQ(r.order, (std::vector<int>{1, 2})) << max_order;
    EXPECT_EQ(r.n, (std::vector<double>{1, 1})) << max_order;
  }
  Tree always;  // the empty set alone, over no event at all
  always.gate(kAnd, {});
  EXPECT_EQ(cut_sets(always, largest), (Sets{{}}));
}

// Sets longer than one packed chunk of keys (300 events take 9 bits a key,
// so 7 keys a chunk) over scattered event numbers: the listing must still
// come in output order.
TEST(DdCutsets, LongSetsOverManyEventsComeInOutputOrder) {
  std::mt19937 rng(9);
  std::vector<int> events(300);
  for (int e = 0; e < 300; ++e) events[static_cast<std::size_t>(e)] = e;
  std::shuffle(events.begin(), events.end(), rng);
  Tree t;
  std::vector<int> ors;
  for (int i = 0; i < 10; ++i) ors.push_back(t.gate(kOr, {events[2 * i], events[2 * i + 1]}));
  ors.push_back(t.gate(kOr, {events[20], events[21], events[22]}));
  t.gate(kAnd, ors);
  t.n_events = 300;
  Sets expected;
  for (int pick = 0; pick < (1 << 10) * 3; ++pick) {
    std::vector<int> s;
    for (int i = 0; i < 10; ++i) s.push_back(events[static_cast<std::size_t>(2 * i + ((pick >> i) & 1))]);
    s.push_back(events[static_cast<std::size_t>(20 + (pick >> 10))]);
    std::sort(s.begin(), s.end());
    expected.push_back(s);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(cut_sets(t), expected);
  EXPECT_EQ(cut_sets(t, 11), expected);
  EXPECT_EQ(cut_sets(t, 10), Sets{});
}

TEST(DdCutsets, SetLimitIsInclusive) {
  Tree t;
  const int a = t.gate(kOr, {0, 1, 2});
  const int b = t.gate(kOr, {2, 3});
  t.gate(kAnd, {a, b});
  // {2}, {0,3}, {1,3}
  EXPECT_EQ(bmcore::cutsets_dd(t.view(), 0, 3, 100, false).status, 0);
  const bmcore::CutsetResult r = bmcore::cutsets_dd(t.view(), 0, 2, 100, false);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.total, 3);
  EXPECT_EQ(cut_sets(t), (Sets{{2}, {0, 3}, {1, 3}}));
}

TEST(DdCutsets, NodeLimit) {
  Tree t;
  t.gate(kOr, {0, 1});
  for (double limit : {3.0, 2.0, -5.0, std::nan("")}) {
    const bmcore::CutsetResult r = bmcore::cutsets_dd(t.view(), 0, 10, limit, false);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.gate, -1);
  }
  EXPECT_EQ(bmcore::cutsets_dd(t.view(), 0, 10, 4, false).status, 2);
  EXPECT_EQ(bmcore::cutsets_dd(t.view(), 0, 10, 5, false).status, 0);
  EXPECT_EQ(bmcore::cutsets_dd(t.view(), 0, 10, 1e300, false).status, 0);
}

// A small node limit makes the gate pass collect over and over; the answer
// must not change.
TEST(DdCutsets, RandomTreesMatchBruteForce) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 150; ++round) {
    Tree t;
    const int n_events = 1 + static_cast<int>(rng() % 9);
    std::vector<int> gates;
    const int n_gates = 1 + static_cast<int>(rng() % 7);
    for (int i = 0; i < n_gates; ++i) {
      std::vector<int> children;
      const int n_children = static_cast<int>(rng() % 4);
      for (int j = 0; j < n_children; ++j) {
        if (!gates.empty() && rng() % 3 == 0) {
          children.push_back(gates[rng() % gates.size()]);  // shared gates allowed
        } else {
          children.push_back(static_cast<int>(rng() % n_events));
        }
      }
      gates.push_back(t.gate(rng() % 2 ? kOr : kAnd, children));
    }
    t.n_events = n_events;
    const Sets expected = brute_force(t);
    ASSERT_EQ(cut_sets(t), expected) << "round " << round;

    for (double nodes : {60.0, 1e6}) {
      const bmcore::CutsetResult counts = bmcore::cutsets_dd(t.view(), 0, 0, nodes, true);
      if (counts.status == 2) continue;
      std::vector<double> by_order(static_cast<std::size_t>(n_events) + 1, 0);
      for (const auto& s : expected) by_order[s.size()] += 1;
      for (std::size_t i = 0; i < counts.order.size(); ++i) {
        EXPECT_EQ(counts.n[i], by_order[counts.order[i]]);
        by_order[counts.order[i]] = 0;
      }
      EXPECT_EQ(*std::max_element(by_order.begin(), by_order.end()), 0);
      const bmcore::CutsetResult sets = bmcore::cutsets_dd(t.view(), 0, 1e9, nodes, false);
      ASSERT_EQ(sets.status, 0);
      EXPECT_EQ(listed(sets), expected);
    }
  }
}

// Under an order limit only the short minimal solutions are made; they must
// be the short sets of the whole family, and a node limit that lets the
// whole family through must let them through too.
TEST(DdCutsets, OrderLimitsOnRandomTreesMatchBruteForce) {
  std::mt19937 rng(77);
  for (int round = 0; round < 150; ++round) {
    Tree t;
    const int n_events = 2 + static_cast<int>(rng() % 9);
    std::vector<int> gates;
    const int n_gates = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < n_gates; ++i) {
      std::vector<int> children;
      const int n_children = 1 + static_cast<int>(rng() % 4);
      for (int j = 0; j < n_children; ++j) {
        if (!gates.empty() && rng() % 3 == 0) {
          children.push_back(gates[rng() % gates.size()]);
        } else {
          children.push_back(static_cast<int>(rng() % n_events));
        }
      }
      gates.push_back(t.gate(rng() % 2 ? kOr : kAnd, children));
    }
    t.n_events = n_events;
    const Sets all = brute_force(t);
    for (int max_order = 1; max_order < n_events; ++max_order) {
      Sets expected;
      for (const auto& s : all) {
        if (static_cast<int>(s.size()) <= max_order) expected.push_back(s);
      }
      ASSERT_EQ(cut_sets(t, max_order), expected) << "round " << round << " order " << max_order;
      for (double nodes : {8.0, 20.0, 60.0}) {
        if (bmcore::cutsets_dd(t.view(), 0, 1e9, nodes, true).status != 0) continue;
        const bmcore::CutsetResult r = bmcore::cutsets_dd(t.view(), max_order, 1e9, nodes, false);
        ASSERT_EQ(r.status, 0) << "round " << round << " order " << max_order << " nodes " << nodes;
        EXPECT_EQ(listed(r), expected) << "round " << round << " order " << max_order;
      }
    }
  }
}

// A chain of alternating gates as deep as its event count: every recursion
// over the diagrams would be that deep.
TEST(DdCutsets, DeepChainsNeedNoCallStack) {
  const int depth = 60000;
  Tree t;
  int below = t.gate(kAnd, {2 * depth, 2 * depth + 1});
  for (int i = depth - 1; i >= 0; --i) {
    below = t.gate(i % 2 ? kOr : kAnd, {2 * i, 2 * i + 1, below});
  }
  const bmcore::CutsetResult r = bmcore::cutsets_dd(t.view(), 4, 0, 1e8, true);
  ASSERT_EQ(r.status, 0);
  // {0, 1, 2} and {0, 1, 3}; every deeper set has at least five events.
  EXPECT_EQ(r.order, (std::vector<int>{3}));
  EXPECT_EQ(r.n, (std::vector<double>{2}));
}

}  // namespace
