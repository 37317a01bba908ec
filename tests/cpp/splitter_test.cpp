#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/interrupt.hpp"
#include "prob/splitter.hpp"
#include "random_formula.hpp"

namespace {

using bmcore::prob::Formula;
using bmcore::prob::Op;
using bmcore::prob::Splitter;
using bmcore::prob::Steps;
using bmcore::prob::TooManySplits;

// A formula over a few events with the identity as value ids.
struct Fixture {
  explicit Fixture(int events, double max_splits = 1e9)
      : f(events), steps(events), splitter(f, ids, steps, splits, max_splits) {
    for (int e = 0; e < events; ++e) {
      ids.push_back(e);
      ev.push_back(f.intern(Op::Event, {e}, 0));
    }
  }
  Formula f;
  std::vector<int> ids;
  std::vector<int> ev;
  Steps steps;
  int splits = 0;
  Splitter splitter;

  std::vector<int> step_args(int id) const {
    const std::size_t s = static_cast<std::size_t>(id - steps.inputs - 2);
    const std::size_t end = s + 1 < steps.first.size() ? steps.first[s + 1] : steps.args.size();
    return std::vector<int>(steps.args.begin() + steps.first[s], steps.args.begin() + end);
  }
  Op step_op(int id) const { return static_cast<Op>(steps.op[id - steps.inputs - 2]); }
};

TEST(Splitter, IndependentOperandsNeedNoSplit) {
  Fixture t(4);
  const int id = t.splitter.solve(t.f.make(Op::And, {t.ev[0], t.ev[1]}, 0));
  EXPECT_EQ(t.splits, 0);
  EXPECT_EQ(t.step_op(id), Op::And);
  EXPECT_EQ(t.step_args(id), (std::vector<int>{0, 1}));

  const int vote = t.f.make(Op::Vote, {t.ev[0], t.f.make(Op::And, {t.ev[1], t.ev[2]}, 0), t.ev[3]}, 2);
  const int v = t.splitter.solve(vote);
  EXPECT_EQ(t.splits, 0);
  EXPECT_EQ(t.step_op(v), Op::Vote);
  EXPECT_EQ(t.step_args(v).front(), 2);
  EXPECT_EQ(t.step_args(v).size(), 4u);
}

TEST(Splitter, SharedEventIsThePivot) {
  Fixture t(3);
  const int ab = t.f.make(Op::And, {t.ev[0], t.ev[1]}, 0);
  const int ac = t.f.make(Op::And, {t.ev[0], t.ev[2]}, 0);
  const int top = t.f.make(Op::Or, {ab, ac}, 0);
  EXPECT_EQ(t.splitter.pivot(top), 0);
  EXPECT_EQ(t.splitter.separate(top).size(), 1u);
  const int id = t.splitter.solve(top);
  EXPECT_EQ(t.splits, 1);
  ASSERT_EQ(t.step_op(id), Op::Ite);
  const std::vector<int> ite = t.step_args(id);
  EXPECT_EQ(ite[0], 0);
  EXPECT_EQ(t.step_op(ite[1]), Op::Or);
  EXPECT_EQ(t.step_args(ite[1]), (std::vector<int>{1, 2}));
  EXPECT_EQ(ite[2], t.steps.zero());
  EXPECT_EQ(t.steps.next, id + 1);  // the Or step and the Ite step only
}

TEST(Splitter, SeparateGroupsOperandsBySharedEvents) {
  Fixture t(6);
  const int ab = t.f.make(Op::Or, {t.ev[0], t.ev[1]}, 0);
  const int bc = t.f.make(Op::Or, {t.ev[1], t.ev[2]}, 0);
  const int de = t.f.make(Op::Or, {t.ev[3], t.ev[4]}, 0);
  const int top = t.f.make(Op::And, {ab, bc, de, t.ev[5]}, 0);
  std::vector<std::vector<int>> groups = t.splitter.separate(top);
  for (auto& g : groups) std::sort(g.begin(), g.end());
  std::sort(groups.begin(), groups.end());
  std::vector<std::vector<int>> expected = {{ab, bc}, {de}, {t.ev[5]}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(groups, expected);
}

TEST(Splitter, VoteOverSharedOperandsSplits) {
  Fixture t(4);
  const int ab = t.f.make(Op::And, {t.ev[0], t.ev[1]}, 0);
  const int ac = t.f.make(Op::And, {t.ev[0], t.ev[2]}, 0);
  const int vote = t.f.make(Op::Vote, {ab, ac, t.ev[3]}, 2);
  EXPECT_EQ(t.splitter.pivot(vote), 0);
  t.splitter.solve(vote);
  EXPECT_EQ(t.splits, 1);

  Fixture x(2);  // Xor of x and (x And y) splits on x
  const int xy = x.f.make(Op::And, {x.ev[0], x.ev[1]}, 0);
  x.splitter.solve(x.f.make(Op::Xor, {x.ev[0], xy}, 0));
  EXPECT_EQ(x.splits, 1);
}

TEST(Splitter, EqualBranchesAddNoStep) {
  Fixture t(2);
  const int ab = t.f.make(Op::And, {t.ev[0], t.ev[1]}, 0);
  const int nab = t.f.make(Op::And, {t.f.make(Op::Not, {t.ev[0]}, 0), t.ev[1]}, 0);
  const int top = t.f.make(Op::Or, {ab, nab}, 0);
  ASSERT_EQ(t.f.op_of(top), Op::Or);
  EXPECT_EQ(t.splitter.solve(top), 1);  // the value id of b itself
  EXPECT_EQ(t.splits, 1);
  EXPECT_TRUE(t.steps.op.empty());
}

TEST(Splitter, LimitCountsTheSplitThatExceedsIt) {
  Fixture zero(3, 0);
  const int ab = zero.f.make(Op::And, {zero.ev[0], zero.ev[1]}, 0);
  const int ac = zero.f.make(Op::And, {zero.ev[0], zero.ev[2]}, 0);
  EXPECT_THROW(zero.splitter.solve(zero.f.make(Op::Or, {ab, ac}, 0)), TooManySplits);
  EXPECT_EQ(zero.splits, 1);

  // A formula needing more than 1024 splits: the limit is exact.
  auto needed = [](double limit, int& splits) {
    Formula f(26);
    std::mt19937 rng(2);
    const int root = testing_prob::random_cnf(f, rng, 26, 35);
    std::vector<int> ids(26);
    for (int e = 0; e < 26; ++e) ids[e] = e;
    Steps steps(26);
    splits = 0;
    Splitter(f, ids, steps, splits, limit).solve(root);
  };
  int total = 0;
  needed(1e9, total);
  ASSERT_GT(total, 1024);
  int splits = 0;
  EXPECT_NO_THROW(needed(total, splits));
  EXPECT_EQ(splits, total);
  EXPECT_THROW(needed(total - 1, splits), TooManySplits);
  EXPECT_EQ(splits, total);
}

TEST(Splitter, RandomFormulasMatchEnumeration) {
  std::mt19937 rng(20261215);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 60; ++trial) {
    const int events = 1 + trial % 9;
    Formula f(events);
    const int root = testing_prob::random_formula(f, rng, events, 4 + trial % 20);
    std::vector<int> ids(events);
    for (int e = 0; e < events; ++e) ids[e] = e;
    Steps steps(events);
    int splits = 0;
    const int id = Splitter(f, ids, steps, splits, 1e9).solve(root);
    const int rows = 3;
    std::vector<double> probs(static_cast<std::size_t>(events * rows));
    for (double& p : probs) p = unit(rng);
    std::vector<double> out(rows);
    steps.run(probs.data(), rows, out.data(), id);
    for (int r = 0; r < rows; ++r) {
      std::vector<double> row;
      for (int e = 0; e < events; ++e) row.push_back(probs[e * rows + r]);
      ASSERT_NEAR(out[r], testing_prob::enumerate(f, root, row), 1e-12) << "trial " << trial;
    }
  }
}

TEST(Splitter, DeepFormulasDoNotDeepenTheCallStack) {
  // 200000 nested negations, built directly: one Not step each.
  Formula f(1);
  int node = f.intern(Op::Event, {0}, 0);
  for (int i = 0; i < 200000; ++i) node = f.intern(Op::Not, {node}, 0);
  std::vector<int> ids = {0};
  Steps steps(1);
  int splits = 0;
  const int id = Splitter(f, ids, steps, splits, 1e9).solve(node);
  EXPECT_EQ(steps.op.size(), 200000u);
  std::vector<double> out(1);
  const std::vector<double> probs = {0.25};
  steps.run(probs.data(), 1, out.data(), id);
  EXPECT_NEAR(out[0], 0.25, 1e-12);
}

void interrupt() { throw std::runtime_error("interrupted"); }

TEST(Splitter, InterruptEveryThousandTwentyFourSplits) {
  Formula f(26);
  std::mt19937 rng(2);
  const int root = testing_prob::random_cnf(f, rng, 26, 35);
  std::vector<int> ids(26);
  for (int e = 0; e < 26; ++e) ids[e] = e;
  Steps steps(26);
  int splits = 0;
  bmcore::HookGuard guard(&interrupt);
  EXPECT_THROW(Splitter(f, ids, steps, splits, 1e9).solve(root), std::runtime_error);
  EXPECT_EQ(splits, 1024);
}

}  // namespace
