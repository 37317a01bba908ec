/*
 * Each test builds a Formula from the operands up, runs Walk::visit from a chosen root, and only
 * then reads the walk's order, parent lists, modules and groups, since visit is what fills them.
 * Small hand-made graphs pin down single rules, random graphs are compared with a brute-force
 * definition, and a long chain checks depth. Sharing arises because asking for the same event
 * again yields the same node id.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "prob/formula.hpp"
#include "prob/walk.hpp"

namespace {

using bmcore::prob::Formula;
using bmcore::prob::Op;
using bmcore::prob::Walk;
using Ids = std::vector<int>;
using Groups = std::vector<std::vector<int>>;

struct Events {
  explicit Events(Formula& f) : f(f) {}
  int operator()(int e) { return f.intern(Op::Event, {e}, 0); }
  Formula& f;
};

TEST(Walk, TreeIsNotShared) {
  Formula f(4);
  Events ev(f);
  const int root = f.make(Op::Or, {f.make(Op::And, {ev(0), ev(1)}, 0), f.make(Op::And, {ev(2), ev(3)}, 0)}, 0);
  Walk w(f);
  w.visit(root);
  EXPECT_FALSE(w.shared);
  EXPECT_EQ(w.order.size(), 7U);
  EXPECT_EQ(w.order.back(), root);
  EXPECT_EQ(w.events(), 4);
  EXPECT_EQ(w.info[root].enter, 1);
  // The root is entered first and left last, so its interval spans the whole clock.
  EXPECT_EQ(w.info[root].exit, w.clock);
}

TEST(Walk, SharedEventsSpoilModules) {
  Formula f(5);
  Events ev(f);
  const int a = ev(0), b = ev(1), c = ev(2), d = ev(3), e = ev(4);
  {
    const int ab = f.make(Op::And, {a, b}, 0), ac = f.make(Op::And, {a, c}, 0);
    const int root = f.make(Op::Or, {ab, ac}, 0);
    Walk w(f);
    w.visit(root);
    EXPECT_TRUE(w.shared);
    // Event a sits under both ab and ac, so neither gate owns all it contains. The root is not
    // listed as a module of itself.
    EXPECT_EQ(w.modules(root), Ids{});
    EXPECT_FALSE(w.is_module(root, root));
    EXPECT_EQ(w.events(), 3);
  }
  {
    const int ab = f.make(Op::Or, {a, b}, 0), bc = f.make(Op::Or, {b, c}, 0);
    const int de = f.make(Op::Or, {d, e}, 0);
    const int root = f.make(Op::And, {ab, bc, de}, 0);
    Walk w(f);
    w.visit(root);
    EXPECT_TRUE(w.shared);
    // b ties ab to bc, while d and e have de as their only parent.
    EXPECT_EQ(w.modules(root), Ids{de});
  }
}

TEST(Walk, ParentsCountEveryOccurrence) {
  Formula f(3);
  Events ev(f);
  const int vote = f.make(Op::Vote, {ev(0), ev(0), ev(1)}, 2);
  // The parent list below only makes sense if make kept this as a Vote gate, so stop here
  // otherwise.
  ASSERT_EQ(f.op_of(vote), Op::Vote);
  Walk w(f);
  w.visit(vote);
  // A repeated operand is listed once per occurrence, and that alone marks the graph as shared.
  EXPECT_EQ(w.info[ev(0)].parents, (Ids{vote, vote}));
  EXPECT_TRUE(w.shared);
}

TEST(Walk, EventsWithTheSameParentsGoTogether) {
  Formula f(6);
  Events ev(f);
  const int x = ev(0), y = ev(1), a = ev(2), b = ev(3), c = ev(4);
  const int xya = f.make(Op::And, {x, y, a}, 0), xyb = f.make(Op::And, {x, y, b}, 0);
  const int both = f.make(Op::Or, {xya, xyb}, 0);
  // A fresh Walk per root sees only what that root reaches: gates built earlier stay in f, yet a's
  // older parent xya does not disturb the {a, b} group at the end.
  auto groups_of = [&f](int root) {
    Walk w(f);
    w.visit(root);
    return w.together();
  };
  EXPECT_EQ(groups_of(both), (Groups{{x, y}}));
  // x also under an Or, or under one more And than y: no group.
  EXPECT_EQ(groups_of(f.make(Op::And, {both, f.make(Op::Or, {x, c}, 0)}, 0)), Groups{});
  EXPECT_EQ(groups_of(f.make(Op::Or, {both, f.make(Op::And, {x, c}, 0)}, 0)), Groups{});
  // Parents that are Xor or Vote gates never group their events.
  EXPECT_EQ(groups_of(f.make(Op::Xor, {x, y}, 0)), Groups{});
  EXPECT_EQ(groups_of(f.make(Op::Vote, {x, y, a}, 2)), Groups{});
  // Two groups come out ordered by their parent lists.
  const int d = ev(5);
  const int root = f.make(Op::Or, {f.make(Op::And, {a, b}, 0), f.make(Op::And, {c, d}, 0)}, 0);
  EXPECT_EQ(groups_of(root), (Groups{{a, b}, {c, d}}));
}

// Brute force: a gate is a module when every node strictly below it has all
// its parents inside the gate's own sub-graph.
std::set<int> modules_by_definition(const Formula& f, const Walk& w, int root) {
  std::vector<std::set<int>> below(f.size());
  for (int n : w.order) {
    if (f.op_of(n) == Op::Event) continue;
    for (int k : f.kids(n)) {
      below[n].insert(k);
      // Relies on w.order placing operands before their gates, so below[k] is already complete
      // here.
      below[n].insert(below[k].begin(), below[k].end());
    }
  }
  std::set<int> found;
  for (int n : w.order) {
    if (n == root || f.op_of(n) == Op::Event) continue;
    bool closed = true;
    for (int d : below[n]) {
      // One parent outside n's sub-graph is enough to disqualify n; n itself is allowed because it
      // is not in below[n].
      for (int p : w.info.at(d).parents) closed = closed && (p == n || below[n].count(p) > 0);
    }
    if (closed) found.insert(n);
  }
  return found;
}

TEST(Walk, ModulesMatchTheirDefinitionOnRandomGraphs) {
  std::size_t modules = 0, gates = 0;
  for (unsigned seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Formula f(30);
    Ids pool;
    const Op ops[] = {Op::And, Op::Or, Op::Xor, Op::Vote};
    for (int g = 0; g < 14; ++g) {
      Ids operands;
      const int n_ops = 2 + static_cast<int>(rng() % 3);
      // Events or recent gates, so that the graph grows deep with some sharing.
      for (int i = 0; i < n_ops; ++i) {
        if (pool.empty() || rng() % 2 == 0) {
          operands.push_back(f.intern(Op::Event, {static_cast<int>(rng() % 30)}, 0));
        } else {
          // Picks among the last four gates at most: with ten in the pool, indices 6 to 9.
          operands.push_back(pool[pool.size() - 1 - rng() % std::min<std::size_t>(pool.size(), 4)]);
        }
      }
      const int node = f.make(ops[rng() % 4], operands, 2);
      // make may return something other than a gate, so events and ids below 2 stay out of the
      // pool.
      if (f.op_of(node) != Op::Event && node >= 2) pool.push_back(node);
    }
    if (pool.empty()) continue;
    const int root = pool.back();
    Walk w(f);
    w.visit(root);
    const Ids got = w.modules(root);
    EXPECT_EQ(std::set<int>(got.begin(), got.end()), modules_by_definition(f, w, root));
    modules += got.size();
    gates += w.order.size() - static_cast<std::size_t>(w.events());
  }
  // The graphs mix modules with gates that are not.
  EXPECT_GT(modules, 50U);
  // Each seed adds at most one root to gates and none to modules, so an excess above 100 proves
  // that some non-root gate failed to be a module.
  EXPECT_GT(gates, modules + 100);
}

TEST(Walk, VeryDeepChain) {
  constexpr int kDepth = 100000;
  Formula f(3);
  Events ev(f);
  int g = ev(2);
  // ev(2) is an operand of every gate, so each inner gate shares it with the gates above and none
  // is a module. The walk meets kDepth gates plus three events.
  for (int i = 0; i < kDepth; ++i) g = f.make(Op::Vote, {ev(i % 2), ev(2), g}, 2);
  Walk w(f);
  w.visit(g);
  EXPECT_EQ(static_cast<int>(w.order.size()), kDepth + 3);
  EXPECT_TRUE(w.shared);
  EXPECT_EQ(w.modules(g), Ids{});
  EXPECT_EQ(w.events(), 3);
}

}  // namespace
