// Early collection of the node table while diagrams are built: the schedule
// itself, the second build after the table fills up, and cross-checks that
// collecting early changes neither the diagrams, nor their live node counts,
// nor whether a build finishes within its node limit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "dd/builder.hpp"
#include "dd/table.hpp"
#include "diagram_eval.hpp"
#include "prob/table_solver.hpp"
#include "random_formula.hpp"

namespace {

using bmdd::Builder;
using bmcore::prob::Formula;
using bmcore::prob::Steps;
using bmcore::prob::TableSolver;

using testing_dd::eval;

// `count` nodes no diagram reaches, at levels from `first` on.
void add_garbage(bmdd::Table& t, int first, int count) {
  for (int l = first; l < first + count; ++l) t.mk(l, 0, 1);
}

// The conjunction of the variables first .. first + count - 1.
int all_of(bmdd::Table& t, int first, int count) {
  int acc = 1;
  for (int l = first; l < first + count; ++l) acc = t.ite(acc, t.mk(l, 0, 1), 0);
  return acc;
}

TEST(EarlyCollection, WaitsForTwiceWhatTheLastCollectionLeftUpToTheCap) {
  bmdd::Table t(1000, false);
  Builder b(t, 3, Builder::Rule::kHalfFull, Builder::Early{4, 10});
  for (int item = 0; item < 3; ++item) b.add_uses(item);
  b.finish(0, t.mk(0, 0, 1));
  b.settle();
  EXPECT_EQ(t.size(), 3);  // below the floor
  add_garbage(t, 100, 1);
  b.settle();  // the floor: collected
  EXPECT_EQ(t.size(), 3);
  add_garbage(t, 200, 2);
  b.settle();  // 5 nodes, below twice 3
  EXPECT_EQ(t.size(), 5);
  add_garbage(t, 300, 1);
  b.settle();
  EXPECT_EQ(t.size(), 3);

  // x0 held alone and x1 and x2 and x3 (3 nodes): 6 nodes are left.
  b.finish(1, all_of(t, 1, 3));
  b.settle();
  EXPECT_EQ(t.size(), 6);
  add_garbage(t, 400, 5);
  b.settle();  // 11 nodes, below twice 6
  EXPECT_EQ(t.size(), 11);
  add_garbage(t, 500, 1);
  b.settle();
  EXPECT_EQ(t.size(), 6);
  EXPECT_TRUE(eval(t, b.diagram(0), {0}));
  EXPECT_TRUE(eval(t, b.diagram(1), {1, 2, 3}));
  EXPECT_FALSE(eval(t, b.diagram(1), {1, 3}));

  // Five more held nodes: the collection leaves 11, past the cap of 10, so
  // from then on only the half-full rule collects (at 500 nodes).
  b.finish(2, all_of(t, 10, 5));
  b.settle();
  EXPECT_EQ(t.size(), 11);
  add_garbage(t, 600, 30);
  b.settle();
  EXPECT_EQ(t.size(), 41);
  EXPECT_TRUE(eval(t, b.diagram(2), {10, 11, 12, 13, 14}));
}

// Items 0 and 1 are held; item 2 is their conjunction, one new node.
struct Pair {
  explicit Pair(unsigned long long limit) : t(limit, false), b(t, 3, Builder::Rule::kHalfFull) {
    b.add_uses(0);
    b.add_uses(1);
    b.finish(0, t.mk(0, 0, 1));
    b.finish(1, t.mk(1, 0, 1));
  }
  int conjunction() {
    ++calls;
    return t.ite(b.diagram(0), b.diagram(1), 0);
  }
  bmdd::Table t;
  Builder b;
  int calls = 0;
};

TEST(EarlyCollection, MakeBuildsAgainAfterCollectingWhatFilledTheTable) {
  Pair p(8);
  add_garbage(p.t, 10, 4);  // 8 nodes: full
  const int r = p.b.make([&] { return p.conjunction(); });
  EXPECT_EQ(p.calls, 2);
  EXPECT_EQ(p.t.size(), 5);  // the held diagrams and the conjunction
  EXPECT_TRUE(eval(p.t, r, {0, 1}));
  EXPECT_FALSE(eval(p.t, r, {0}));
  // The held diagrams were renumbered with the collection.
  EXPECT_TRUE(eval(p.t, p.b.diagram(0), {0}));
  EXPECT_TRUE(eval(p.t, p.b.diagram(1), {1}));
  EXPECT_FALSE(eval(p.t, p.b.diagram(1), {0}));
}

TEST(EarlyCollection, MakeFailsForGoodFromTheHeldDiagramsAlone) {
  Pair p(4);  // the two held nodes fill the table
  EXPECT_THROW(p.b.make([&] { return p.conjunction(); }), bmdd::TooManyNodes);
  EXPECT_EQ(p.calls, 1);  // nothing to collect: no second build

  // Item 0 released: collecting makes room, but the second build needs
  // more than there is.
  Pair q(4);
  q.b.consume(0);
  int calls = 0;
  auto make = [&] {
    ++calls;
    return q.t.ite(q.b.diagram(1), q.t.mk(2, 0, 1), 0);
  };
  EXPECT_THROW(q.b.make(make), bmdd::TooManyNodes);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(eval(q.t, q.b.diagram(1), {1}));
}

// One table-solver run: whether it finished, and if so its live nodes and
// its value for each row of `probs`.
struct Outcome {
  bool finished = false;
  int nodes = 0;
  std::vector<double> values;
};

Outcome solve(Formula& f, int root, int events, const std::vector<double>& probs, int rows,
          unsigned long long limit, Builder::Early early) {
  std::vector<int> ids(static_cast<std::size_t>(events));
  for (int e = 0; e < events; ++e) ids[e] = e;
  Steps steps(events);
  Outcome run;
  TableSolver solver(f, ids, steps, run.nodes, limit);
  solver.early = early;
  int id = -1;
  try {
    id = solver.solve(root);
  } catch (const bmdd::TooManyNodes&) {
    return run;
  }
  run.finished = true;
  run.values.assign(static_cast<std::size_t>(rows), 0.0);
  steps.run(probs.data(), rows, run.values.data(), id);
  return run;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Schedules to compare with none: a collection after nearly every gate, one
// that stops at a small cap, and the engines' own.
const Builder::Early kSchedules[] = {{4, 1ull << 30}, {16, 40}, Builder::kCacheSized};

TEST(EarlyCollection, SameDiagramsSameLiveNodesSameBits) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 150; ++trial) {
    const int events = 4 + trial % 9;
    Formula f(events);
    const int root = trial % 4 == 3 ? testing_prob::random_cnf(f, rng, events, 6 + trial % 9)
                                    : testing_prob::random_formula(f, rng, events, 20 + trial % 40);
    const int rows = 4;
    std::vector<double> probs(static_cast<std::size_t>(events * rows));
    for (double& p : probs) p = unit(rng);
    const Outcome none = solve(f, root, events, probs, rows, 1ull << 20, Builder::kNoEarly);
    ASSERT_TRUE(none.finished);
    for (const Builder::Early& early : kSchedules) {
      const Outcome run = solve(f, root, events, probs, rows, 1ull << 20, early);
      ASSERT_TRUE(run.finished);
      EXPECT_EQ(run.nodes, none.nodes) << "trial " << trial << ", floor " << early.floor;
      EXPECT_TRUE(same_bits(run.values, none.values)) << "trial " << trial << ", floor " << early.floor;
    }
  }
}

// Every limit within which the build finishes without early collection, it
// finishes with it, giving the same bits. The limits scanned run from 2,
// where every build fails, to past the live node count.
TEST(EarlyCollection, FinishesWithinEveryLimitThatSufficedWithout) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int failed = 0;
  int finished = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const int events = 5 + trial % 6;
    Formula f(events);
    const int root = testing_prob::random_formula(f, rng, events, 15 + trial % 25);
    std::vector<double> probs(static_cast<std::size_t>(events));
    for (double& p : probs) p = unit(rng);
    const Outcome unlimited = solve(f, root, events, probs, 1, 1ull << 20, Builder::kNoEarly);
    for (unsigned long long limit = 2; limit <= static_cast<unsigned long long>(unlimited.nodes) + 40;
         ++limit) {
      const Outcome none = solve(f, root, events, probs, 1, limit, Builder::kNoEarly);
      ++(none.finished ? finished : failed);
      for (const Builder::Early& early : kSchedules) {
        const Outcome run = solve(f, root, events, probs, 1, limit, early);
        if (none.finished) {
          ASSERT_TRUE(run.finished) << "trial " << trial << ", limit " << limit;
        }
        if (run.finished) {
          EXPECT_EQ(run.nodes, unlimited.nodes);
          EXPECT_TRUE(same_bits(run.values, unlimited.values)) << "trial " << trial;
        }
      }
    }
  }
  EXPECT_GT(failed, 100);
  EXPECT_GT(finished, 100);
}

}  // namespace
