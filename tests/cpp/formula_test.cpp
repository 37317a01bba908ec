/*
 * Builds Boolean formulas with make, intern and assign and checks the returned node ids, the shape
 * of stored gates and the function each node computes. Small tests compare ids directly, which
 * works because equal formulas share one id within a store. The random test carries a truth table
 * beside each expression, compares it with one read back from the stored nodes, then does the same
 * for restricted nodes and checks the normal form of the whole store. The last tests push assign
 * through very deep formulas.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "prob/formula.hpp"

namespace {

using bmcore::prob::Formula;
using bmcore::prob::Op;
using Ids = std::vector<int>;

// Asking again for the same event returns the same id; the deep chain test counts on this, since
// it requests event 2 at each level yet expects three event nodes in total.
int event(Formula& f, int e) { return f.intern(Op::Event, {e}, 0); }

// Value of every node under one assignment (bit e of `bits` is event e),
// computed in id order: operands are always older than their gate.
std::vector<bool> evaluate(const Formula& f, std::uint64_t bits) {
  std::vector<bool> v(f.size());
  for (int n = 0; n < f.size(); ++n) {
    const Ids k = f.kids(n);
    int ones = 0;
    // The operand of a Const is its value and that of an Event is its event number, not a node id.
    // The operator tests must therefore stand before v[a], which could otherwise read an unrelated
    // node or run past the end.
    for (int a : k) ones += (f.op_of(n) != Op::Const && f.op_of(n) != Op::Event && v[a]) ? 1 : 0;
    switch (f.op_of(n)) {
      case Op::Const: v[n] = k[0] != 0; break;
      case Op::Event: v[n] = (bits >> k[0]) & 1U; break;
      case Op::And: v[n] = ones == static_cast<int>(k.size()); break;
      case Op::Or: v[n] = ones > 0; break;
      case Op::Not: v[n] = ones == 0; break;
      case Op::Xor: v[n] = ones % 2 == 1; break;
      case Op::Vote: v[n] = ones >= f.param[n]; break;
      default: ADD_FAILURE() << "unexpected operator in node " << n;
    }
  }
  return v;
}

// Truth table of every node over the first `n_events` events, as bit masks.
std::vector<std::uint64_t> tables(const Formula& f, int n_events) {
  // One 64-bit mask per node holds one bit per row, so n_events may be at most 6; five events use
  // the low 32 bits and leave the others zero.
  std::vector<std::uint64_t> t(f.size(), 0);
  for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << n_events); ++bits) {
    const std::vector<bool> v = evaluate(f, bits);
    for (int n = 0; n < f.size(); ++n) {
      if (v[n]) t[n] |= std::uint64_t{1} << bits;
    }
  }
  return t;
}

// Checks the normal form of every node built by the normalising constructors.
void expect_normal(const Formula& f) {
  // Nodes 0 and 1 are the constants, which the rules below do not cover. A gate that has a
  // constant operand should have been folded, hence the repeated check that operand ids are at
  // least 2.
  for (int n = 2; n < f.size(); ++n) {
    const Op o = f.op_of(n);
    const Ids k = f.kids(n);
    auto is = [&f](int x, Op want) { return f.op_of(x) == want; };
    auto is_literal = [&](int x) { return is(x, Op::Event) || (is(x, Op::Not) && is(f.arg0(x), Op::Event)); };
    SCOPED_TRACE("node " + std::to_string(n));
    if (o == Op::Event) continue;
    if (o == Op::Not) {
      EXPECT_GE(k[0], 2);
      EXPECT_FALSE(is(k[0], Op::Not));
      continue;
    }
    EXPECT_GE(k.size(), 2U);
    for (int x : k) EXPECT_GE(x, 2);
    if (o == Op::Vote) {
      EXPECT_TRUE(std::is_sorted(k.begin(), k.end()));
      // Threshold 1 becomes an Or and a threshold equal to the operand count becomes an And, so a
      // stored vote has 2 <= param <= size - 1 and thus at least three operands. Repeated operands
      // are legal here, which is why only plain sorting is required above.
      EXPECT_GE(f.param[n], 2);
      EXPECT_LE(f.param[n], static_cast<int>(k.size()) - 1);
      continue;
    }
    // The search finds the first neighbours with left >= right, so finding none means strictly
    // increasing ids: 3, 5, 5 fails on the repeated 5. The binary search and std::includes below
    // need this order.
    EXPECT_TRUE(std::adjacent_find(k.begin(), k.end(), std::greater_equal<int>()) == k.end());
    if (o == Op::Xor) {
      // Negations are moved outside an Xor and nested Xors are merged into their parent.
      for (int x : k) EXPECT_FALSE(is(x, Op::Not) || is(x, Op::Xor));
      continue;
    }
    ASSERT_TRUE(o == Op::And || o == Op::Or);
    const Op dual = o == Op::And ? Op::Or : Op::And;
    for (int x : k) {
      EXPECT_FALSE(is(x, o));
      if (is(x, Op::Not)) {
        EXPECT_FALSE(std::binary_search(k.begin(), k.end(), f.arg0(x)));
      }
      if (!is_literal(x)) continue;
      // A plain event has its number one step down, a negated event two steps down, through the
      // Not.
      const int e = is(x, Op::Event) ? f.arg0(x) : f.arg0(f.arg0(x));
      for (int y : k) {
        if (y != x && !is_literal(y)) {
          // Beside a literal, its event has a known value: in an And with e, the other operands
          // matter only where e is true. They must have been restricted accordingly and no longer
          // mention e.
          EXPECT_FALSE(f.depends_on(y, e));
        }
      }
    }
    // Absorption is applied only to gates of at most 64 operands, so wider ones may keep a
    // redundant operand.
    if (k.size() > 64) continue;
    for (int x : k) {
      for (int y : k) {
        if (x == y || !is(x, dual) || !is(y, dual)) continue;
        const Ids kx = f.kids(x), ky = f.kids(y);
        // With And outside and Or inside, (p or q) makes (p or q or r) redundant; the same holds
        // with the operators swapped. Only a strictly smaller operand set can absorb another, as
        // equal sets under the same operator would be the same node.
        EXPECT_FALSE(ky.size() < kx.size() &&
                     std::includes(kx.begin(), kx.end(), ky.begin(), ky.end()));
      }
    }
  }
}

TEST(Formula, NewFormulaHoldsTheTwoConstants) {
  Formula f(3);
  EXPECT_EQ(f.size(), 2);
  EXPECT_EQ(f.op_of(0), Op::Const);
  EXPECT_EQ(f.op_of(1), Op::Const);
  EXPECT_EQ(f.make(Op::Not, {0}, 0), 1);
  EXPECT_EQ(f.make(Op::Not, {1}, 0), 0);
  EXPECT_EQ(f.slots.size(), 1024U);
  EXPECT_EQ(f.memo.size(), 1024U);
  // The three widths fit events / 64 + 1; plain rounding up would give 0 words for no events and 1
  // word for 64.
  EXPECT_EQ(Formula(0).words, 1);
  EXPECT_EQ(Formula(63).words, 1);
  EXPECT_EQ(Formula(64).words, 2);
}

TEST(Formula, ConstantsAndComplements) {
  Formula f(3);
  const int a = event(f, 0), b = event(f, 1);
  const int g = f.make(Op::And, {a, b}, 0);
  // Without operands a gate takes its neutral value: true for And, false for Or.
  EXPECT_EQ(f.make(Op::And, {}, 0), 1);
  EXPECT_EQ(f.make(Op::Or, {}, 0), 0);
  EXPECT_EQ(f.make(Op::And, {a}, 0), a);
  EXPECT_EQ(f.make(Op::And, {a, 0}, 0), 0);
  EXPECT_EQ(f.make(Op::Or, {a, 1}, 0), 1);
  EXPECT_EQ(f.make(Op::Or, {a, 0}, 0), a);
  EXPECT_EQ(f.make(Op::And, {a, f.make(Op::Not, {a}, 0)}, 0), 0);
  // The complement rule has to work for whole gates, not just for events.
  EXPECT_EQ(f.make(Op::And, {g, f.make(Op::Not, {g}, 0)}, 0), 0);
  EXPECT_EQ(f.make(Op::Or, {g, f.make(Op::Not, {g}, 0)}, 0), 1);
  EXPECT_EQ(f.make(Op::Not, {f.make(Op::Not, {g}, 0)}, 0), g);
}

TEST(Formula, FlatteningAndHashConsing) {
  Formula f(3);
  const int a = event(f, 0), b = event(f, 1), c = event(f, 2);
  const int bc = f.make(Op::And, {c, b}, 0);
  const int abc = f.make(Op::And, {a, bc}, 0);
  EXPECT_EQ(f.op_of(abc), Op::And);
  EXPECT_EQ(f.kids(abc), (Ids{a, b, c}));
  const int before = f.size();
  EXPECT_EQ(f.make(Op::And, {bc, a}, 0), abc);
  EXPECT_EQ(f.make(Op::And, {c, a, b, a}, 0), abc);
  EXPECT_EQ(f.size(), before);
}

TEST(Formula, LiteralPropagation) {
  Formula f(2);
  const int a = event(f, 0), b = event(f, 1);
  // With a taken as true, (a or b) becomes 1 and drops out of the And, leaving a.
  EXPECT_EQ(f.make(Op::And, {a, f.make(Op::Or, {a, b}, 0)}, 0), a);
  // Inside an Or with a, the other operand matters only where a is false; there (not a and b) is
  // just b.
  const int not_a_and_b = f.make(Op::And, {f.make(Op::Not, {a}, 0), b}, 0);
  EXPECT_EQ(f.make(Op::Or, {a, not_a_and_b}, 0), f.make(Op::Or, {a, b}, 0));
}

TEST(Formula, AbsorptionUpTo64Operands) {
  Formula f(140);
  const int p = event(f, 0), q = event(f, 1), r = event(f, 2);
  const int pq = f.make(Op::Or, {p, q}, 0);
  const int pqr = f.make(Op::Or, {p, q, r}, 0);
  EXPECT_EQ(f.make(Op::And, {pq, pqr}, 0), pq);

  // 64 operands: the larger Or goes; 65 operands: nothing is absorbed.
  for (int n_ops : {64, 65}) {
    Ids ops{pq, pqr};
    for (int i = 0; static_cast<int>(ops.size()) < n_ops; ++i) {
      // The filler pairs share no event with each other or with p, q and r, so pqr is the only
      // operand that can be absorbed. At 65 operands there are 63 pairs and the highest event is 4
      // + 2 * 62 = 128, within the 140 declared.
      ops.push_back(f.make(Op::Or, {event(f, 3 + 2 * i), event(f, 4 + 2 * i)}, 0));
    }
    const int g = f.make(Op::And, ops, 0);
    const Ids k = f.kids(g);
    EXPECT_EQ(std::count(k.begin(), k.end(), pqr), n_ops == 64 ? 0 : 1) << n_ops;
    EXPECT_EQ(static_cast<int>(k.size()), n_ops == 64 ? 63 : 65);
  }
}

TEST(Formula, XorParity) {
  Formula f(2);
  const int a = event(f, 0), b = event(f, 1);
  const int not_a = f.make(Op::Not, {a}, 0), not_b = f.make(Op::Not, {b}, 0);
  EXPECT_EQ(f.make(Op::Xor, {a, a}, 0), 0);
  EXPECT_EQ(f.make(Op::Xor, {a, 1}, 0), not_a);
  EXPECT_EQ(f.make(Op::Xor, {a, a, a}, 0), a);
  // Each negated operand flips the parity once: two flips cancel, while the single one in the last
  // check ends up as a Not around the same gate.
  const int ab = f.make(Op::Xor, {not_a, not_b}, 0);
  EXPECT_EQ(f.op_of(ab), Op::Xor);
  EXPECT_EQ(f.kids(ab), (Ids{a, b}));
  EXPECT_EQ(f.make(Op::Xor, {not_a, b}, 0), f.make(Op::Not, {ab}, 0));
}

TEST(Formula, VoteReduction) {
  Formula f(3);
  const int a = event(f, 0), b = event(f, 1), c = event(f, 2);
  const int v2 = f.make(Op::Vote, {c, a, b}, 2);
  EXPECT_EQ(f.op_of(v2), Op::Vote);
  EXPECT_EQ(f.param[v2], 2);
  EXPECT_EQ(f.kids(v2), (Ids{a, b, c}));
  EXPECT_EQ(f.make(Op::Vote, {a, b, c}, 1), f.make(Op::Or, {a, b, c}, 0));
  EXPECT_EQ(f.make(Op::Vote, {a, b, c}, 3), f.make(Op::And, {a, b, c}, 0));
  EXPECT_EQ(f.make(Op::Vote, {a, b, c}, 4), 0);
  EXPECT_EQ(f.make(Op::Vote, {a, b, c}, 0), 1);
  // A true operand uses up one of the votes needed: 2 of {a, 1, b} becomes 1 of {a, b}, which is
  // an Or.
  EXPECT_EQ(f.make(Op::Vote, {a, 1, b}, 2), f.make(Op::Or, {a, b}, 0));
  EXPECT_EQ(f.make(Op::Vote, {}, 0), 1);
  EXPECT_EQ(f.make(Op::Vote, {}, 1), 0);
  // Repeats count separately in a vote, so a alone reaches 2 here; dropping the duplicate, as And
  // and Or do, would change the function.
  const int twice = f.make(Op::Vote, {b, a, a}, 2);
  EXPECT_EQ(f.kids(twice), (Ids{a, a, b}));
}

TEST(Formula, SlotTableGrowsAtNode513) {
  Formula f(600);
  // The two constants count as nodes, so events 0 to 509 bring the size to 512, exactly half of
  // the 1024 slots. Event 599 has not been used yet and therefore adds node 513.
  for (int e = 0; f.size() < 512; ++e) event(f, e);
  EXPECT_EQ(f.slots.size(), 1024U);
  event(f, 599);
  EXPECT_EQ(f.size(), 513);
  EXPECT_EQ(f.slots.size(), 2048U);
  EXPECT_EQ(f.memo.size(), 2048U);
  // The support sets lie in one flat array, `words` entries per node, and must grow with the node
  // count.
  EXPECT_EQ(f.support.size(), 513U * f.words);
}

TEST(Formula, AssignLeavesIndependentNodesAlone) {
  Formula f(3);
  const int a = event(f, 0), b = event(f, 1), c = event(f, 2);
  const int g = f.make(Op::Or, {f.make(Op::And, {a, b}, 0), c}, 0);
  EXPECT_EQ(f.assign(f.make(Op::And, {a, b}, 0), 2, 1), f.make(Op::And, {a, b}, 0));
  EXPECT_EQ(f.assign(c, 2, 0), 0);
  EXPECT_EQ(f.assign(c, 2, 1), 1);
  EXPECT_EQ(f.assign(g, 2, 1), 1);
  EXPECT_EQ(f.assign(g, 2, 0), f.make(Op::And, {a, b}, 0));
  EXPECT_EQ(f.assign(g, 0, 1), f.make(Op::Or, {b, c}, 0));
}

// A random expression over a few events, built through make, next to its own
// truth table computed from the expression's meaning, not from the store.
struct Built {
  int node;
  // Bit r is the value in row r, where event e is true when bit e of r is set; `tables` uses the
  // same numbering, so the masks compare directly.
  std::uint64_t truth;
};

// Keeps a reference to the formula, which must outlive the generator. Rows are bits of a 64-bit
// mask, so at most 6 events fit. Recursion goes through build, which records each operand before
// the expression that uses it, so a wrong sub-expression is reported as well as its root.
class RandomFormulas {
 public:
  RandomFormulas(Formula& f, int n_events, unsigned seed)
      : f_(f), n_events_(n_events), rows_(1 << n_events), rng_(seed) {}

  // Every expression built so far, sub-expressions included.
  std::vector<Built> built;

  Built build(int depth) {
    const Built b = build_one(depth);
    built.push_back(b);
    return b;
  }

 private:
  Built build_one(int depth) {
    std::uniform_int_distribution<int> pick(0, 9);
    // Depth 0 forces a leaf and ends the recursion. Otherwise 0 is a leaf, 1 a Not, 2 an And, 3
    // and 4 an Or, 5 and 6 an Xor, and 7 to 9 a Vote.
    const int kind = depth == 0 ? 0 : pick(rng_);
    if (kind == 0) {
      if (pick(rng_) == 0) {
        const int c = pick(rng_) % 2;
        // The constants are nodes 0 and 1, so c serves as both the truth value and the node id.
        return {c, c == 1 ? all() : 0};
      }
      const int e = std::uniform_int_distribution<int>(0, n_events_ - 1)(rng_);
      std::uint64_t t = 0;
      for (int r = 0; r < rows_; ++r) {
        if ((r >> e) & 1) t |= std::uint64_t{1} << r;
      }
      return {event(f_, e), t};
    }
    if (kind == 1) {
      const Built x = build(depth - 1);
      // The complement also sets the bits past the last row; without the mask it would never equal
      // the table computed from the store.
      return {f_.make(Op::Not, {x.node}, 0), ~x.truth & all()};
    }
    const int n_ops = std::uniform_int_distribution<int>(1, 4)(rng_);
    std::vector<Built> ops;
    Ids ids;
    for (int i = 0; i < n_ops; ++i) {
      ops.push_back(build(depth - 1));
      ids.push_back(ops.back().node);
    }
    if (kind <= 4) {
      const Op o = kind <= 2 ? Op::And : Op::Or;
      std::uint64_t t = o == Op::And ? all() : 0;
      for (const Built& b : ops) t = o == Op::And ? (t & b.truth) : (t | b.truth);
      return {f_.make(o, ids, 0), t};
    }
    if (kind <= 6) {
      std::uint64_t t = 0;
      for (const Built& b : ops) t ^= b.truth;
      return {f_.make(Op::Xor, ids, 0), t};
    }
    // The range reaches past both ends on purpose: -1 and 0 are met in every row, n_ops + 1 in
    // none, so make must fold these votes to constants.
    const int k = std::uniform_int_distribution<int>(-1, n_ops + 1)(rng_);
    std::uint64_t t = 0;
    for (int r = 0; r < rows_; ++r) {
      int ones = 0;
      for (const Built& b : ops) ones += (b.truth >> r) & 1;
      if (ones >= k) t |= std::uint64_t{1} << r;
    }
    return {f_.make(Op::Vote, ids, k), t};
  }

  // Shifting a 64-bit value by 64 is undefined, so six events (64 rows) need their own case; five
  // events give the low 32 bits.
  std::uint64_t all() const { return rows_ == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << rows_) - 1; }

  Formula& f_;
  int n_events_;
  int rows_;
  std::mt19937 rng_;
};

TEST(Formula, RandomFormulasKeepTheirTruthTableAndNormalForm) {
  constexpr int kEvents = 5;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Formula f(kEvents);
    RandomFormulas gen(f, kEvents, seed);
    std::vector<Built> roots;
    for (int i = 0; i < 8; ++i) roots.push_back(gen.build(4));
    std::vector<std::uint64_t> truth = tables(f, kEvents);
    for (const Built& b : gen.built) EXPECT_EQ(truth[b.node], b.truth);

    // assign agrees with fixing the event in the truth table.
    std::mt19937 rng(seed);
    std::vector<std::pair<int, std::uint64_t>> restricted;
    for (const Built& b : roots) {
      const int e = static_cast<int>(rng() % kEvents);
      for (int v : {0, 1}) {
        std::uint64_t want = 0;
        for (int r = 0; r < (1 << kEvents); ++r) {
          // Row r of the restricted function takes its value from the row with bit e forced: for e
          // = 1 and v = 1, row 5 (00101) reads row 7 (00111); for v = 0, row 7 reads row 5.
          const int fixed = v ? (r | (1 << e)) : (r & ~(1 << e));
          if ((b.truth >> fixed) & 1) want |= std::uint64_t{1} << r;
        }
        const int r = f.assign(b.node, e, v);
        EXPECT_FALSE(f.depends_on(r, e));
        restricted.emplace_back(r, want);
      }
    }
    // assign may have added nodes, whose ids would lie past the end of the earlier tables. The
    // normal-form check comes last so that it covers these nodes too.
    truth = tables(f, kEvents);
    for (const auto& r : restricted) EXPECT_EQ(truth[r.first], r.second);
    expect_normal(f);
  }
}

// A chain of votes, deeper than native recursion could follow: restricting an
// event that occurs at every level must neither crash nor change the function.
TEST(Formula, AssignOnAVeryDeepChain) {
  constexpr int kDepth = 100000;
  Formula f(3);
  int g = event(f, 2);
  for (int i = 0; i < kDepth; ++i) {
    g = f.make(Op::Vote, {event(f, i % 2), event(f, 2), g}, 2);
  }
  // Two constants, three events and one vote per level: no level was simplified away, so the chain
  // really is kDepth deep.
  EXPECT_EQ(f.size(), kDepth + 5);
  // Bottom up, the chain alternates between (e0 or e2) and (e2 or e1 e0)...
  // either way the function is e2 or (e0 and e1) once both have occurred.
  const int r = f.assign(g, 2, 1);
  // With e2 true the innermost operand is 1, and each vote then has two true operands, so the
  // constant rises through all levels.
  EXPECT_EQ(r, 1);
  const int r0 = f.assign(g, 0, 0);
  EXPECT_FALSE(f.depends_on(r0, 0));
}

}  // namespace

namespace {

// T_k = (not z_k or z_k+1) and T_k+1, or w_k: fixing z_k true leaves the
// literal z_k+1 beside T_k+1, whose restriction leaves z_k+2 beside T_k+2, and
// so on: every level nests one more restriction.
int cascade(Formula& f, int levels) {
  // The z events take the even numbers and the w events the odd ones. The highest is w(levels) = 2
  // * levels + 1, so the formula needs 2 * levels + 2 events.
  auto z = [&f](int k) { return f.intern(Op::Event, {2 * k}, 0); };
  auto w = [&f](int k) { return f.intern(Op::Event, {2 * k + 1}, 0); };
  int t = w(levels);
  for (int k = levels - 1; k >= 0; --k) {
    const int clause = f.make(Op::Or, {f.make(Op::Not, {z(k)}, 0), z(k + 1)}, 0);
    t = f.make(Op::Or, {f.make(Op::And, {clause, t}, 0), w(k)}, 0);
  }
  return t;
}

TEST(Formula, NestedRestrictionsAreBounded) {
  Formula shallow(2 * 1500 + 2);
  // Event 0 is z_0, the one that sets off the cascade from the top level.
  const int r = shallow.assign(cascade(shallow, 1500), 0, 1);
  EXPECT_FALSE(shallow.depends_on(r, 0));
  // The innermost w must still be there: the restriction has to reach the bottom without losing
  // it.
  EXPECT_TRUE(shallow.depends_on(r, 2 * 1500 + 1));

  // Too deep: a clear failure, after which the formula is still usable.
  Formula deep(2 * 2500 + 2);
  const int t = cascade(deep, 2500);
  // Together the two depths bracket the bound: 1500 levels must pass and 2500 must throw, while
  // its exact value is left open.
  EXPECT_THROW(deep.assign(t, 0, 1), bmcore::prob::TooDeep);
  // Events 1 and 3 are w_0 and w_1, already present from the cascade, so this last assign works on
  // nodes that existed before the exception.
  const int a = deep.intern(Op::Event, {1}, 0), b = deep.intern(Op::Event, {3}, 0);
  EXPECT_EQ(deep.assign(deep.make(Op::And, {a, b}, 0), 1, 1), b);
}

}  // namespace
