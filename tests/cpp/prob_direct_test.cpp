/*
 * Checks the probability of a formula's root against closed forms and against full enumeration,
 * along with the status and work counters that come back. Most tests run both engines through a
 * flag: with it off the work shows up as splits, with it on as nodes. Formulas are built bottom
 * up, events first and the root last, and the probabilities are passed as one block holding a run
 * of rows per event. Two tests use the solver itself, to see its clamped limit and its first
 * recorded step.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "prob/prob_direct.hpp"
#include "prob/solver.hpp"
#include "random_formula.hpp"

namespace {

using bmcore::prob::Formula;
using bmcore::prob::Op;
using bmcore::prob::prob_direct;
using bmcore::prob::ProbResult;
using bmcore::prob::Solver;

std::vector<int> events(Formula& f, int n) {
  std::vector<int> ev;
  for (int e = 0; e < n; ++e) ev.push_back(f.intern(Op::Event, {e}, 0));
  return ev;
}

TEST(ProbDirect, EventsAndConstantsNeedNoEngine) {
  Formula f(2);
  const std::vector<int> ev = events(f, 2);
  // Laid out event by event: event 0 has 0.1 and 0.2 in the two rows, event 1 has 0.3 and 0.4.
  const std::vector<double> probs = {0.1, 0.2, 0.3, 0.4};  // two rows
  for (bool table : {false, true}) {
    ProbResult r = prob_direct(f, ev[1], 2, probs.data(), 2, 1e9, table, 1e6);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.prob, (std::vector<double>{0.3, 0.4}));
    EXPECT_EQ(r.splits, 0);
    EXPECT_EQ(r.nodes, 0);
    // Nodes 1 and 0 are the constants true and false; they are answered even with both limits at
    // zero.
    EXPECT_EQ(prob_direct(f, 1, 2, probs.data(), 2, 0, table, 0).prob,
              (std::vector<double>{1, 1}));
    EXPECT_EQ(prob_direct(f, 0, 2, probs.data(), 2, 0, table, 0).prob,
              (std::vector<double>{0, 0}));
  }
}

TEST(ProbDirect, TreeSharedGateAndLimits) {
  Formula f(3);
  const std::vector<int> ev = events(f, 3);
  const int ab = f.make(Op::And, {ev[0], ev[1]}, 0);
  const int tree = f.make(Op::Or, {ab, ev[2]}, 0);
  // Event a sits under both And gates, so their probabilities cannot simply be combined as if
  // independent.
  const int shared = f.make(Op::Or, {ab, f.make(Op::And, {ev[0], ev[2]}, 0)}, 0);
  const std::vector<double> probs = {0.5, 0.2, 0.3};
  const double pa = 0.5, pb = 0.2, pc = 0.3;

  ProbResult r = prob_direct(f, tree, 3, probs.data(), 1, 1e9, false, 0);
  // With the numbers: 1 - 0.9 * 0.7 = 0.37, reached without a split because no event occurs twice.
  EXPECT_NEAR(r.prob[0], 1 - (1 - pa * pb) * (1 - pc), 1e-15);
  EXPECT_EQ(r.splits, 0);
  r = prob_direct(f, tree, 3, probs.data(), 1, 1e9, true, 1e6);
  EXPECT_NEAR(r.prob[0], 1 - (1 - pa * pb) * (1 - pc), 1e-15);
  EXPECT_EQ(r.nodes, 3);

  r = prob_direct(f, shared, 3, probs.data(), 1, 1e9, false, 0);
  // One split on the shared event is enough: 0.5 * (0.2 + 0.3 - 0.06) = 0.22.
  EXPECT_NEAR(r.prob[0], pa * (pb + pc - pb * pc), 1e-15);
  EXPECT_EQ(r.splits, 1);
  r = prob_direct(f, shared, 3, probs.data(), 1, 1e9, true, 1e6);
  EXPECT_NEAR(r.prob[0], pa * (pb + pc - pb * pc), 1e-15);
  EXPECT_EQ(r.splits, 0);
  EXPECT_EQ(r.nodes, 3);

  r = prob_direct(f, shared, 3, probs.data(), 1, 0, false, 0);
  EXPECT_EQ(r.status, 3);
  // The split that went over the limit of 0 is counted too.
  EXPECT_EQ(r.splits, 1);
  EXPECT_EQ(r.nodes, 0);
  EXPECT_TRUE(r.prob.empty());
  // Each of these is too small for the tree, which needs 3 nodes as seen above.
  for (double limit : {2.0, 1.5, -1.0}) {
    r = prob_direct(f, tree, 3, probs.data(), 1, 0, true, limit);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.nodes, 0);
    EXPECT_EQ(r.splits, 0);
  }

  // With zero rows there is nothing to read, so the null pointer is fine and the solve still
  // succeeds.
  r = prob_direct(f, shared, 3, nullptr, 0, 1e9, false, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.prob.empty());
}

TEST(ProbDirect, NodeLimitIsClamped) {
  // Fractions are cut off, as 100.7 gives 100, but the result is no lower than 2; huge values and
  // NaN end at the largest 32-bit signed integer.
  EXPECT_EQ(Solver(1, 0, true, 1.9).node_limit(), 2u);
  EXPECT_EQ(Solver(1, 0, true, 100.7).node_limit(), 100u);
  EXPECT_EQ(Solver(1, 0, true, 1e12).node_limit(), 2147483647u);
  EXPECT_EQ(Solver(1, 0, true, std::nan("")).node_limit(), 2147483647u);
}

TEST(ProbDirect, EventsUsedTogetherAreMergedFirst) {
  // a and b only occur side by side under the same And gates.
  Formula f(4);
  const std::vector<int> ev = events(f, 4);
  const int top = f.make(Op::Or, {f.make(Op::And, {ev[0], ev[1], ev[2]}, 0),
                                  f.make(Op::And, {ev[0], ev[1], ev[3]}, 0)}, 0);
  for (bool table : {false, true}) {
    Solver solver(4, 1e9, table, 1e6);
    solver.solve(f, top, {0, 1, 2, 3});
    ASSERT_FALSE(solver.steps.op.empty());
    // The first step joins events 0 and 1, so the rest of the solve can treat the pair as one.
    EXPECT_EQ(static_cast<Op>(solver.steps.op[0]), Op::And);
    EXPECT_EQ(std::vector<int>(solver.steps.args.begin(), solver.steps.args.begin() + 2),
              (std::vector<int>{0, 1}));
  }
}

TEST(ProbDirect, RandomFormulasMatchEnumeration) {
  std::mt19937 rng(4242);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 80; ++trial) {
    // At most 10 events, which keeps the enumeration to 1024 assignments per row.
    const int n = 1 + trial % 10;
    Formula f(n);
    const int root = testing_prob::random_formula(f, rng, n, 5 + trial % 25);
    const int rows = 4;
    std::vector<double> probs(static_cast<std::size_t>(n * rows));
    for (double& p : probs) p = unit(rng);
    for (bool table : {false, true}) {
      const ProbResult r = prob_direct(f, root, n, probs.data(), rows, 1e9, table, 1e6);
      ASSERT_EQ(r.status, 0);
      for (int row = 0; row < rows; ++row) {
        std::vector<double> p;
        // Collect one row across the events, since enumerate wants a single probability per event.
        for (int e = 0; e < n; ++e) p.push_back(probs[e * rows + row]);
        ASSERT_NEAR(r.prob[row], testing_prob::enumerate(f, root, p), 1e-12)
            << "trial " << trial << (table ? " table" : " splitter");
      }
    }
  }
}

TEST(ProbDirect, DeepFormulasDoNotDeepenTheCallStack) {
  // 120000 negations over a gate that shares event a with the top's other
  // operand: nothing in the chain is a module, so the copy goes all the way down.
  Formula f(4);
  const std::vector<int> ev = events(f, 4);
  int chain = f.make(Op::Or, {f.make(Op::And, {ev[0], ev[1]}, 0), f.make(Op::And, {ev[0], ev[2]}, 0)}, 0);
  // A recursive walk would need a call frame for each of these negations.
  for (int i = 0; i < 120000; ++i) chain = f.intern(Op::Not, {chain}, 0);
  const int root = f.intern(Op::And, {chain, f.make(Op::Or, {ev[0], ev[3]}, 0)}, 0);
  const std::vector<double> probs = {0.5, 0.2, 0.3, 0.4};
  for (bool table : {false, true}) {
    const ProbResult r = prob_direct(f, root, 4, probs.data(), 1, 1e9, table, 1e6);
    ASSERT_EQ(r.status, 0);
    // Even number of negations: (a and (b or c)) and (a or d) = a and (b or c).
    EXPECT_NEAR(r.prob[0], 0.5 * (0.2 + 0.3 - 0.06), 1e-15);
  }
}

}  // namespace
