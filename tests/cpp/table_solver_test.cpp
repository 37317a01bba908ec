/*
 * Checks a solver that turns a formula into decision nodes over ordered events and then into
 * steps, one per node still in use. solve picks the event order, builds the nodes under a limit
 * and returns a value id, which Steps::run evaluates; a build that outgrows the limit throws
 * TooManyNodes. The tests look at the order, the use counts and the node counter, and compare
 * probabilities with enumeration under generous and tight limits.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "prob/table_solver.hpp"
#include "random_formula.hpp"

namespace {

using bmcore::prob::Formula;
using bmcore::prob::Op;
using bmcore::prob::Steps;
using bmcore::prob::TableSolver;

struct Fixture {
  explicit Fixture(int events, unsigned long long max_nodes = 1u << 20)
      : f(events), steps(events), solver(f, ids, steps, nodes, max_nodes) {
    for (int e = 0; e < events; ++e) {
      ids.push_back(e);
      ev.push_back(f.intern(Op::Event, {e}, 0));
    }
  }
  Formula f;
  std::vector<int> ids;
  std::vector<int> ev;
  Steps steps;
  int nodes = 0;
  // Kept last, since its constructor takes the members above, which are built in declaration
  // order.
  TableSolver solver;
};

TEST(TableSolver, OneIteStepPerLiveNode) {
  Fixture t(2);
  const int id = t.solver.solve(t.f.make(Op::And, {t.ev[0], t.ev[1]}, 0));
  EXPECT_EQ(t.nodes, 2);
  EXPECT_EQ(t.steps.op, (std::vector<std::uint8_t>{4, 4}));
  // The root's step comes last because steps can only read values that already exist.
  EXPECT_EQ(id, t.steps.next - 1);
  std::vector<double> out(1);
  const std::vector<double> probs = {0.5, 0.25};
  t.steps.run(probs.data(), 1, out.data(), id);
  EXPECT_DOUBLE_EQ(out[0], 0.125);
  // The counter sums the runs of one computation.
  t.solver.solve(t.f.make(Op::Or, {t.ev[0], t.ev[1]}, 0));
  EXPECT_EQ(t.nodes, 4);
}

TEST(TableSolver, NodeLimitOfTwoStopsTheFirstNewNode) {
  Fixture t(2, 2);
  // The limit also covers the two terminals, so 2 leaves no room for a decision node. The counter
  // stays at 0 because a failed build adds nothing to it.
  EXPECT_THROW(t.solver.solve(t.f.make(Op::And, {t.ev[0], t.ev[1]}, 0)), bmdd::TooManyNodes);
  EXPECT_EQ(t.nodes, 0);
}

TEST(TableSolver, ConstantFunctionGivesATerminal) {
  Fixture t(2);
  const int na = t.f.make(Op::Not, {t.ev[0]}, 0);
  const int nb = t.f.make(Op::Not, {t.ev[1]}, 0);
  // Each assignment of the two events breaks one of the four clauses; both true, for example,
  // breaks the last. make does not notice, as the assertion below confirms, so it is the solver
  // that finds the constant.
  const int root = t.f.make(Op::And,
                            {t.f.make(Op::Or, {t.ev[0], t.ev[1]}, 0), t.f.make(Op::Or, {t.ev[0], nb}, 0),
                             t.f.make(Op::Or, {na, t.ev[1]}, 0), t.f.make(Op::Or, {na, nb}, 0)},
                            0);
  ASSERT_EQ(t.f.op_of(root), Op::And);
  EXPECT_EQ(t.solver.solve(root), t.steps.zero());
  EXPECT_EQ(t.nodes, 0);
  EXPECT_TRUE(t.steps.op.empty());
}

TEST(TableSolver, SmallerOperandsComeFirstInTheOrder) {
  Fixture t(4);
  const int abc = t.f.make(Op::Or, {t.ev[0], t.ev[1], t.ev[2]}, 0);
  const int root = t.f.make(Op::And, {abc, t.ev[3]}, 0);
  t.solver.order(root);
  // level maps an event to its place and vars a place to its event. The single event 3 is smaller
  // than the three-event Or and so goes first.
  EXPECT_EQ(t.solver.level, (std::vector<int>{1, 2, 3, 0}));
  EXPECT_EQ(t.solver.vars, (std::vector<int>{3, 0, 1, 2}));
}

TEST(TableSolver, UsesCountEveryOperandOccurrence) {
  Fixture t(3);
  const int ab = t.f.make(Op::And, {t.ev[0], t.ev[1]}, 0);
  // intern keeps ab twice, which this count depends on.
  const int vote = t.f.intern(Op::Vote, {ab, ab, t.ev[2]}, 2);
  const std::vector<int> uses = t.solver.count_uses(vote);
  EXPECT_EQ(uses[ab], 2);
  // ab occurs twice in the vote, but its own operands are counted once, for the one node that
  // holds them. The root counts as used once although nothing refers to it.
  EXPECT_EQ(uses[t.ev[0]], 1);
  EXPECT_EQ(uses[t.ev[2]], 1);
  EXPECT_EQ(uses[vote], 1);
}

TEST(TableSolver, RandomFormulasMatchEnumerationUnderAnyLimit) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 60; ++trial) {
    const int events = 1 + trial % 10;
    Formula f(events);
    const int root = trial % 3 == 2 ? testing_prob::random_cnf(f, rng, events, 3 + trial % 7)
                                    : testing_prob::random_formula(f, rng, events, 4 + trial % 20);
    std::vector<int> ids(events);
    for (int e = 0; e < events; ++e) ids[e] = e;
    const int rows = 3;
    std::vector<double> probs(static_cast<std::size_t>(events * rows));
    for (double& p : probs) p = unit(rng);
    std::vector<double> exact;
    for (int r = 0; r < rows; ++r) {
      std::vector<double> row;
      for (int e = 0; e < events; ++e) row.push_back(probs[e * rows + r]);
      exact.push_back(testing_prob::enumerate(f, root, row));
    }
    // Small limits make the build collect garbage on the way, or give up.
    for (unsigned long long limit : {1ull << 20, 64ull, 24ull, 12ull}) {
      Steps steps(events);
      int nodes = 0;
      int id = -1;
      try {
        id = TableSolver(f, ids, steps, nodes, limit).solve(root);
      } catch (const bmdd::TooManyNodes&) {
        // Giving up is allowed under the small limits, not under the largest, and must leave the
        // counter untouched.
        EXPECT_LT(limit, 1ull << 20);
        EXPECT_EQ(nodes, 0);
        continue;
      }
      // Two places of the limit go to the terminals, so a limit of 12 allows at most 10 nodes.
      EXPECT_LE(static_cast<unsigned long long>(nodes), limit - 2);
      std::vector<double> out(rows);
      steps.run(probs.data(), rows, out.data(), id);
      for (int r = 0; r < rows; ++r) {
        ASSERT_NEAR(out[r], exact[r], 1e-12) << "trial " << trial << ", limit " << limit;
      }
    }
  }
}

TEST(TableSolver, DeepFormulasDoNotDeepenTheCallStack) {
  Fixture t(2);
  int node = t.ev[0];
  for (int i = 0; i < 200000; ++i) {
    // Even rounds apply Xor with b and odd rounds a negation, 100000 of each, so both cancel while
    // the formula grows 200000 levels deep.
    node = t.f.intern(i % 2 ? Op::Not : Op::Xor, i % 2 ? std::vector<int>{node}
                                                       : std::vector<int>{node, t.ev[1]}, 0);
  }
  const int id = t.solver.solve(node);
  std::vector<double> out(1);
  const std::vector<double> probs = {0.25, 0.5};
  t.steps.run(probs.data(), 1, out.data(), id);
  EXPECT_NEAR(out[0], 0.25, 1e-12);  // b cancels out: the function is a
}

}  // namespace
