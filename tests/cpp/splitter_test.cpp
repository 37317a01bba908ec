/*
 * Checks how a formula becomes a list of steps that yields its probability. solve takes a formula
 * node and returns a value id, which stands for an input, a constant or the result of a step.
 * Operands without common events are combined by one step; where they share events, a pivot event
 * is fixed to true and to false, and an Ite step joins the two results unless they are equal. The
 * tests cover this grouping, the split counter and its limit, the polling hook, and the final
 * numbers against enumeration.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
  // Must stay the last member: members are built in declaration order, and the splitter's
  // constructor is handed the ones above it. ids is still empty at that moment and is filled in
  // the constructor body, before any solve.
  Splitter splitter;

  // Value ids run inputs first, then the constants zero and one, then the steps, so with 3 inputs
  // id 5 is step 0. A step's arguments end where the next step's begin, or at the end of args for
  // the last step. The id must belong to a step; a smaller one would wrap around in the unsigned
  // subtraction.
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
  // The threshold is stored ahead of the three operand ids, which makes four arguments.
  EXPECT_EQ(t.step_args(v).front(), 2);
  EXPECT_EQ(t.step_args(v).size(), 4u);
}

TEST(Splitter, SharedEventIsThePivot) {
  Fixture t(3);
  const int ab = t.f.make(Op::And, {t.ev[0], t.ev[1]}, 0);
  const int ac = t.f.make(Op::And, {t.ev[0], t.ev[2]}, 0);
  const int top = t.f.make(Op::Or, {ab, ac}, 0);
  // Event 0 is the one both products hold. With it true the formula becomes b or c, with it false
  // nothing is left, which gives Ite(0, Or(1, 2), zero).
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
  // Sorted on both levels because this test is about membership; the order of groups is compared
  // in the random test below.
  for (auto& g : groups) std::sort(g.begin(), g.end());
  std::sort(groups.begin(), groups.end());
  std::vector<std::vector<int>> expected = {{ab, bc}, {de}, {t.ev[5]}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(groups, expected);
}

// The grouping as first written: each operand compared with every group so
// far, groups that share an event with it taken in after it, in their order.
std::vector<std::vector<int>> pairwise_groups(const Formula& f, int n) {
  struct Group {
    std::vector<int> nodes;
    std::vector<std::uint64_t> events;
  };
  const int words = f.words;
  const Op op = f.op_of(n);
  std::vector<Group> groups;
  for (int i = 0; i < f.count[n]; ++i) {
    const int x = f.args[f.first[n] + i];
    // Each node owns a run of words in support, with one bit for every event found beneath it.
    const std::uint64_t* own = f.support.data() + static_cast<std::size_t>(x) * words;
    Group group{{x}, std::vector<std::uint64_t>(own, own + words)};
    // An event directly under And or Or opens a group of its own without looking at earlier
    // groups, yet a later gate that holds the same event still takes that group in.
    if (!((op == Op::And || op == Op::Or) && f.op_of(x) == Op::Event)) {
      // With groups A, B, C and an operand x that shares events with A and C, the result is B
      // followed by {x, A, C}. The comparison uses x's own events, not those of the growing group,
      // so taking in A cannot pull in further groups.
      std::vector<Group> rest;
      for (Group& other : groups) {
        bool shared = false;
        for (int w = 0; w < words; ++w) shared = shared || (other.events[w] & own[w]) != 0;
        if (shared) {
          group.nodes.insert(group.nodes.end(), other.nodes.begin(), other.nodes.end());
          for (int w = 0; w < words; ++w) group.events[w] |= other.events[w];
        } else {
          rest.push_back(std::move(other));
        }
      }
      groups.swap(rest);
    }
    groups.push_back(std::move(group));
  }
  std::vector<std::vector<int>> out;
  for (Group& g : groups) out.push_back(std::move(g.nodes));
  return out;
}

// Gates made by the normalising constructors and gates interned as they come
// (repeated operands, an event operand that other operands also hold), over
// events spread across several words.
TEST(Splitter, SeparateMatchesPairwiseGrouping) {
  std::mt19937 rng(11);
  const Op kinds[] = {Op::And, Op::Or, Op::Xor, Op::Vote};
  for (int round = 0; round < 200; ++round) {
    const int events = 1 + static_cast<int>(rng() % 200);
    Fixture t(events);
    // Accepted gates join the pool, so later gates nest earlier ones and their supports overlap
    // more and more.
    std::vector<int> pool = t.ev;
    for (int g = 0; g < 40; ++g) {
      const Op op = kinds[rng() % 4];
      const int n = 2 + static_cast<int>(rng() % 12);
      std::vector<int> operands;
      for (int i = 0; i < n; ++i) operands.push_back(pool[rng() % pool.size()]);
      int gate;
      if (rng() % 2) {
        gate = t.f.make(op, operands, 2);
      } else {
        // intern is used here to keep repeated operands, so they are put in order by hand first.
        std::sort(operands.begin(), operands.end());
        gate = t.f.intern(op, operands, op == Op::Vote ? 2 : 0);
      }
      // make may reduce a gate to a constant, an event or a negation, which leaves no operands to
      // group.
      if (gate < 2 || t.f.op_of(gate) == Op::Event || t.f.op_of(gate) == Op::Not) continue;
      pool.push_back(gate);
      // Compares the order of groups and of the nodes inside them as well, not just membership.
      ASSERT_EQ(t.splitter.separate(gate), pairwise_groups(t.f, gate))
          << "round " << round << ", gate " << g;
    }
  }
}

// A vote over ten thousand independent events needs no split, but grouping
// its operands is long work: it must be near-linear and reach the hook.
int wide_polls = 0;
// The hook is passed as a plain function address, so its count has to live outside the test.
void count_wide_poll() { ++wide_polls; }

TEST(Splitter, WideGateIsGroupedInOnePassAndPolls) {
  const int n = 10000;
  Fixture t(n);
  const int vote = t.f.make(Op::Vote, t.ev, 2);
  EXPECT_EQ(t.splitter.separate(vote).size(), static_cast<std::size_t>(n));
  wide_polls = 0;
  // Installed after the direct call to separate, so the count covers solve alone.
  bmcore::HookGuard guard(&count_wide_poll);
  const int id = t.splitter.solve(vote);
  EXPECT_EQ(wide_polls, n / 4096);  // after operands 4096 and 8192
  EXPECT_EQ(t.splits, 0);
  EXPECT_EQ(t.step_op(id), Op::Vote);
  EXPECT_EQ(t.step_args(id).size(), static_cast<std::size_t>(n) + 1);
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
  // Under Xor a bare event is grouped like any other operand, so x and (x And y) form one group
  // and need a split.
  const int xy = x.f.make(Op::And, {x.ev[0], x.ev[1]}, 0);
  x.splitter.solve(x.f.make(Op::Xor, {x.ev[0], xy}, 0));
  EXPECT_EQ(x.splits, 1);
}

TEST(Splitter, EqualBranchesAddNoStep) {
  Fixture t(2);
  const int ab = t.f.make(Op::And, {t.ev[0], t.ev[1]}, 0);
  const int nab = t.f.make(Op::And, {t.f.make(Op::Not, {t.ev[0]}, 0), t.ev[1]}, 0);
  const int top = t.f.make(Op::Or, {ab, nab}, 0);
  // If make had already reduced the formula to b, no split would be needed and the test would show
  // nothing.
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
  // The counter goes up before the limit is checked, so a limit of 0 still leaves it at 1.
  EXPECT_EQ(zero.splits, 1);

  // A formula needing more than 1024 splits: the limit is exact.
  auto needed = [](double limit, int& splits) {
    // Formula and generator are rebuilt from the same seed on each call, so every run needs the
    // same number of splits.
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
  // A limit equal to the total passes, while one less throws at the very last split; the counter
  // therefore ends at total both times.
  EXPECT_NO_THROW(needed(total, splits));
  EXPECT_EQ(splits, total);
  EXPECT_THROW(needed(total - 1, splits), TooManySplits);
  EXPECT_EQ(splits, total);
}

TEST(Splitter, RandomFormulasMatchEnumeration) {
  std::mt19937 rng(20261215);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 60; ++trial) {
    // At most 9 events, which keeps enumeration to 512 outcomes a row.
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
      // Probabilities are stored input by input: input e fills entries e * rows to e * rows + rows
      // - 1.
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
  // An even number of negations gives back the input's own probability.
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
  // Same seed and sizes as in the limit test, which asserts more than 1024 splits, so the hook is
  // sure to be reached. Its exception has to pass out through solve with the counter at the split
  // where it was raised.
  EXPECT_THROW(Splitter(f, ids, steps, splits, 1e9).solve(root), std::runtime_error);
  EXPECT_EQ(splits, 1024);
}

}  // namespace
