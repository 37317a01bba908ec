/*
 * Checks the step list that turns input probabilities into the probability of a chosen value. add
 * appends an operation over earlier value ids and returns the new id; run then works through the
 * rows in blocks and writes out the value asked for. Small cases are checked against hand-computed
 * numbers and random programs against a separate row-by-row evaluation. The remaining tests cover
 * the reuse of work slots, empty input and an exception thrown by the hook.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/interrupt.hpp"
#include "prob/steps.hpp"

namespace {

using bmcore::prob::Op;
using bmcore::prob::Steps;

std::vector<double> run(const Steps& steps, const std::vector<double>& probs, int rows, int id) {
  // Filled with -1, which is no probability, so a row that run fails to write stands out.
  std::vector<double> out(static_cast<std::size_t>(rows), -1.0);
  steps.run(probs.empty() ? nullptr : probs.data(), rows, out.data(), id);
  return out;
}

TEST(Steps, ConstantsAndInputsWithoutSteps) {
  Steps steps(2);
  // Without steps the values counted are just the two constants.
  EXPECT_EQ(Steps::block_size(steps.next - steps.inputs), 512);
  const std::vector<double> probs = {0.1, 0.2, 0.3, 0.7, 0.8, 0.9};  // 3 rows, 2 columns
  // Inputs are stored one after the other, so input 1 starts at entry 3. Ids 2 and 3 are the
  // constants.
  EXPECT_EQ(run(steps, probs, 3, 1), (std::vector<double>{0.7, 0.8, 0.9}));
  EXPECT_EQ(run(steps, probs, 3, steps.zero()), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(run(steps, probs, 3, steps.one()), (std::vector<double>{1, 1, 1}));
}

TEST(Steps, BlockSizeFollowsTheNumberOfValues) {
  // The expected sizes fit 16,000,000 divided by the number of values, rounded down and held
  // between 1 and 512: 31250 * 512 is exactly 16,000,000, one value more gives 511, and 40,000,000
  // values would give 0 without the lower bound.
  EXPECT_EQ(Steps::block_size(31250), 512);
  EXPECT_EQ(Steps::block_size(31251), 511);
  EXPECT_EQ(Steps::block_size(8000000), 2);
  EXPECT_EQ(Steps::block_size(8000001), 1);
  EXPECT_EQ(Steps::block_size(40000000), 1);
}

TEST(Steps, SingleOperandsAddNoStep) {
  Steps steps(3);
  // And or Or of one operand equals that operand, so its id comes straight back. Not changes the
  // value and does need a step; with 3 inputs and 2 constants the first step gets id 5.
  EXPECT_EQ(steps.add(Op::And, {2}), 2);
  EXPECT_EQ(steps.add(Op::Or, {steps.one()}), steps.one());
  EXPECT_TRUE(steps.op.empty());
  EXPECT_EQ(steps.add(Op::Not, {2}), 5);
  EXPECT_EQ(steps.add(Op::And, {0, 5}), 6);
  EXPECT_EQ(steps.next, 7);
  // The Not step owns args[0], and the And step starts at args[1].
  EXPECT_EQ(steps.first, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(steps.args, (std::vector<int>{2, 0, 5}));
}

TEST(Steps, ValuesOfEachKind) {
  struct Case {
    Op op;
    std::vector<int> operands;  // value ids over inputs 0..2, threshold first for Vote
    std::vector<double> row;    // probabilities of the three inputs
    double expected;
  };
  // A repeated operand counts as a further independent trial: Vote {2, 0, 0, 1} has trials of 0.5,
  // 0.5 and 0.2, so both of the first two give 0.25 and exactly one of them with the third gives
  // 0.1, together 0.35. A threshold above the number of operands gives 0.
  const std::vector<Case> cases = {
      {Op::Vote, {2, 0, 1, 2}, {0.5, 0.5, 0.5}, 0.5},
      {Op::Or, {0, 1}, {0.5, 0.5, 0}, 0.75},
      {Op::Xor, {0, 1}, {0.5, 0.5, 0}, 0.5},
      {Op::Ite, {0, 1, 2}, {0.2, 1, 0}, 0.2},
      {Op::Ite, {0, 1, 2}, {0.25, 0.5, 0.1}, 0.25 * 0.5 + 0.75 * 0.1},
      {Op::And, {0, 1, 2}, {0.5, 0.2, 0.3}, 0.03},
      {Op::Not, {1}, {0, 0.2, 0}, 0.8},
      {Op::Vote, {1, 0, 1}, {0.5, 0.5, 0}, 0.75},
      {Op::Vote, {3, 0, 1, 2}, {0.5, 0.2, 0.3}, 0.03},
      {Op::Vote, {4, 0, 1, 2}, {0.5, 0.2, 0.3}, 0.0},
      {Op::Vote, {2, 0, 0, 1}, {0.5, 0.2, 0.3}, 0.25 + 2 * 0.25 * 0.2},  // an operand counted twice
      {Op::Event, {0, 1}, {0.5, 0.5, 0}, 0.75},  // unknown kinds evaluate as Or
  };
  for (const Case& c : cases) {
    Steps steps(3);
    const int id = steps.add(c.op, c.operands);
    EXPECT_NEAR(run(steps, c.row, 1, id)[0], c.expected, 1e-15) << static_cast<int>(c.op);
  }
}

// Direct per-row evaluation by independent formulas, for the cross-check.
struct Reference {
  // Values of a single row, indexed by value id; the caller has to append them in id order before
  // a step reads them.
  std::vector<double> value;
  std::vector<double> p;

  double at_least(int k, const std::vector<double>& p) {
    double sum = 0.0;  // by enumeration of all outcomes
    const unsigned n = static_cast<unsigned>(p.size());
    // Adds up the weight of each outcome with at least k operands true. The programs here give a
    // vote at most 5 operands, so 32 outcomes; the shift needs n below 32.
    for (unsigned mask = 0; mask < (1u << n); ++mask) {
      double w = 1.0;
      int count = 0;
      for (unsigned i = 0; i < n; ++i) {
        const bool on = (mask >> i) & 1u;
        w *= on ? p[i] : 1.0 - p[i];
        count += on;
      }
      if (count >= k) sum += w;
    }
    return sum;
  }

  double step(Op op, const std::vector<int>& a) {
    p.clear();
    // A vote's first entry is its threshold, not a value id, and must not be looked up.
    for (std::size_t i = op == Op::Vote ? 1 : 0; i < a.size(); ++i) p.push_back(value[a[i]]);
    double r = 1.0;
    switch (op) {
      case Op::And:
        for (double x : p) r *= x;
        return r;
      case Op::Or:
        for (double x : p) r *= 1.0 - x;
        return 1.0 - r;
      case Op::Xor:
        // The product of 1 - 2x is the chance of an even number of true operands minus that of an
        // odd number. For 0.1 and 0.2 it is 0.8 * 0.6 = 0.48, so the result is 0.26.
        for (double x : p) r *= 1.0 - 2.0 * x;
        return (1.0 - r) / 2.0;
      case Op::Not:
        return 1.0 - p[0];
      case Op::Ite:
        return p[0] * p[1] + (1.0 - p[0]) * p[2];
      default:
        return at_least(a[0], p);
    }
  }
};

// The listing repeats the steps in plain form so that Reference can replay them without reading
// the layout under test.
struct Program {
  Steps steps;
  std::vector<std::pair<Op, std::vector<int>>> listing;
};

Program random_program(std::mt19937& rng, int inputs, int n_steps) {
  Program prog{Steps(inputs), {}};
  const Op kinds[] = {Op::And, Op::Or, Op::Xor, Op::Not, Op::Ite, Op::Vote};
  for (int s = 0; s < n_steps; ++s) {
    const Op op = kinds[rng() % 6];
    // Operands drawn from the inputs, the constants and the recent steps.
    auto operand = [&]() {
      // Drawing from the last 40 ids makes chains deep while values die early, so slots get
      // reused; the inputs stay reachable throughout. With 6 inputs and next at 100, low is 60,
      // and a pick of 10 gives id 64.
      const int low = std::max(0, prog.steps.next - 40);
      const int pick = static_cast<int>(rng() % static_cast<unsigned>(prog.steps.next - low + inputs));
      return pick < inputs ? pick : low + (pick - inputs) % (prog.steps.next - low);
    };
    std::vector<int> a;
    // And, Or, Xor and Vote get at least two operands, so add never hands back an operand in place
    // of a new step. The listing relies on this: entry s must match id inputs + 2 + s.
    int n = op == Op::Not ? 1 : op == Op::Ite ? 3 : 2 + static_cast<int>(rng() % 4);
    // Thresholds reach n + 1, one more than can be met, to cover votes that are always false.
    if (op == Op::Vote) a.push_back(1 + static_cast<int>(rng() % static_cast<unsigned>(n + 1)));
    for (int i = 0; i < n; ++i) a.push_back(operand());
    prog.steps.add(op, a);
    prog.listing.emplace_back(op, a);
  }
  return prog;
}

void expect_matches_reference(const Program& prog, const std::vector<double>& probs, int rows) {
  const Steps& steps = prog.steps;
  const int last = steps.next - 1;
  // The requested id decides how long other values are needed, so an input, both constants, the
  // last steps and one from the middle are each asked for in a separate run.
  const std::vector<int> ids = {0, steps.inputs, steps.one(), last, last - 1, last / 2 + 1};
  std::vector<std::vector<double>> outs;
  for (int id : ids) {
    outs.push_back(run(steps, probs, rows, id));
    ASSERT_EQ(outs.back().size(), static_cast<std::size_t>(rows));
  }
  Reference ref;
  for (int r = 0; r < rows; ++r) {
    ref.value.clear();
    // Same order as the value ids: inputs, zero, one, then the steps, whose operands all come
    // before them.
    for (int i = 0; i < steps.inputs; ++i) ref.value.push_back(probs[i * rows + r]);
    ref.value.push_back(0.0);
    ref.value.push_back(1.0);
    for (const auto& s : prog.listing) ref.value.push_back(ref.step(s.first, s.second));
    for (std::size_t k = 0; k < ids.size(); ++k) {
      ASSERT_NEAR(outs[k][r], ref.value[ids[k]], 1e-12)
          << "row " << r << " of " << rows << ", id " << ids[k];
    }
  }
}

TEST(Steps, RandomProgramsMatchRowByRowEvaluation) {
  std::mt19937 rng(20261215);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int inputs = 6;
  for (int rows : {0, 1, 511, 512, 513, 1000}) {
    std::vector<double> probs(static_cast<std::size_t>(inputs * rows));
    for (double& p : probs) p = unit(rng);
    // A short program uses blocks of 512 rows; one of 36000 steps needs
    // blocks of 444 rows, so 1000 rows also cross inner block boundaries.
    for (int n_steps : {1, 30, 36000}) {
      // The long program is costly to replay row by row, so it runs just for the row count that
      // crosses its blocks: 444 + 444 + 112.
      if (n_steps == 36000 && rows != 1000) continue;
      const Program prog = random_program(rng, inputs, n_steps);
      SCOPED_TRACE(testing::Message() << rows << " rows, " << n_steps << " steps");
      if (n_steps == 36000) {
        EXPECT_EQ(Steps::block_size(prog.steps.next - prog.steps.inputs), 444);
      }
      expect_matches_reference(prog, probs, rows);
    }
  }
}

// A value read only by the last step keeps its slot through a long chain
// whose links each free the slot of the one before: the work area holds a
// handful of slots, not one per step.
TEST(Steps, SlotsAreReusedOnlyAfterTheLastRead) {
  Steps steps(2);
  const int kept = steps.add(Op::Not, {0});
  int link = 1;
  for (int i = 0; i < 1001; ++i) link = steps.add(Op::Not, {link});
  const int top = steps.add(Op::And, {kept, link});
  // slot is indexed by value id minus inputs, so entries 0 and 1 belong to the constants and the
  // loop below starts at 2.
  const std::vector<int> slot = steps.slots(top);
  ASSERT_EQ(slot.size(), static_cast<std::size_t>(steps.next - steps.inputs));
  int held = 0;
  for (std::size_t v = 2; v < slot.size(); ++v) {
    held = std::max(held, slot[v] + 1);
    if (static_cast<int>(v) != kept - steps.inputs) {
      // This includes the final And, which reads the kept value and still has to be written to
      // another slot.
      EXPECT_NE(slot[v], slot[kept - steps.inputs]);
    }
  }
  EXPECT_LE(held, 5);
  const std::vector<double> probs = {0.25, 0.5, 0.6, 0.3};  // 2 rows, 2 columns
  const std::vector<double> out = run(steps, probs, 2, top);
  EXPECT_DOUBLE_EQ(out[0], 0.75 * 0.4);  // an odd number of negations of input 1
  EXPECT_DOUBLE_EQ(out[1], 0.5 * 0.7);
}

TEST(Steps, ZeroRowsWritesNothing) {
  Steps steps(1);
  steps.add(Op::Not, {0});
  double sentinel = 42.0;
  // With no rows there is nothing to read either, so a null input pointer must do.
  steps.run(nullptr, 0, &sentinel, steps.next - 1);
  EXPECT_EQ(sentinel, 42.0);
}

void interrupt() { throw std::runtime_error("interrupted"); }

TEST(Steps, AnInterruptLeavesRun) {
  Steps steps(1);
  steps.add(Op::Not, {0});
  const std::vector<double> probs = {0.25};
  bmcore::HookGuard guard(&interrupt);
  // One row and one step are enough, so run has to call the hook even within its first block.
  EXPECT_THROW(run(steps, probs, 1, steps.next - 1), std::runtime_error);
}

}  // namespace
