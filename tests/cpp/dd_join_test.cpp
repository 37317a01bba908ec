#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dd/join.hpp"
#include "dd/minimal.hpp"
#include "dd/table.hpp"

namespace {

// A random function of n variables in `t`, monotone or not: random
// conjunctions, disjunctions and negations of variables and earlier results.
int random_function(bmdd::Table& t, std::mt19937& rng, int n) {
  std::vector<int> made;
  for (int v = 0; v < n; ++v) made.push_back(t.mk(v, 0, 1));
  for (int i = 0; i < 6; ++i) {
    const int a = made[rng() % made.size()];
    const int b = made[rng() % made.size()];
    switch (rng() % 4) {
      case 0: made.push_back(t.ite(a, b, 0)); break;
      case 1: made.push_back(t.ite(a, 1, b)); break;
      case 2: made.push_back(t.ite(a, 0, 1)); break;
      default: made.push_back(t.ite(a, t.ite(b, 0, 1), b)); break;  // exclusive or
    }
  }
  return made.back();
}

// The minimal solutions of f as a zero-suppressed family, compared by
// listing them in a fresh table (ids of equal families are equal there).
int solutions(const bmdd::Table& t, bmdd::Table& z, int f) {
  bmcore::ddsets::Minimal minimal(t, z);
  return minimal.minimal(f);
}

TEST(DdJoin, KeepsTheMinimalSolutionsOfTheDisjunction) {
  std::mt19937 rng(7);
  int shortened = 0;
  for (int round = 0; round < 300; ++round) {
    bmdd::Table t(1e6, false);
    const int n = 1 + static_cast<int>(rng() % 7);
    const int a = random_function(t, rng, n);
    const int b = random_function(t, rng, n);
    const int exact = t.ite(a, 1, b);
    bmdd::Join join(t);
    const int joined = join.join(a, b);
    EXPECT_EQ(join.join(b, a), joined);
    if (joined != exact) ++shortened;
    bmdd::Table z(1e6, true);
    EXPECT_EQ(solutions(t, z, joined), solutions(t, z, exact)) << "round " << round;
    bmdd::Join fresh(t);  // nothing remembered: the descent gives the same node
    EXPECT_EQ(fresh.join(a, b), joined);
  }
  EXPECT_GT(shortened, 30);  // the join is not the exact disjunction
}

// Remembered results name ids; once the table is collected those ids mean
// other nodes, so a join after a collection must not answer from them.
TEST(DdJoin, ForgetsWhatItRememberedWhenTheTableIsCollected) {
  std::mt19937 rng(11);
  for (int round = 0; round < 100; ++round) {
    bmdd::Table t(1e6, false);
    const int n = 2 + static_cast<int>(rng() % 6);
    random_function(t, rng, n);  // garbage below the roots: collecting shifts their ids
    std::vector<int> roots;
    for (int i = 0; i < 4; ++i) roots.push_back(random_function(t, rng, n));
    bmdd::Join join(t);
    for (int i = 0; i < 4; ++i) {
      for (int j = i + 1; j < 4; ++j) join.join(roots[i], roots[j]);
    }
    t.collect(roots);
    for (int i = 0; i < 4; ++i) {
      for (int j = i + 1; j < 4; ++j) {
        EXPECT_EQ(join.join(roots[i], roots[j]), bmdd::Join(t).join(roots[i], roots[j]))
            << "round " << round;
      }
    }
  }
}

TEST(DdJoin, ConstantsAndEqualOperands) {
  bmdd::Table t(100, false);
  bmdd::Join join(t);
  const int x = t.mk(0, 0, 1);
  EXPECT_EQ(join.join(0, x), x);
  EXPECT_EQ(join.join(x, 0), x);
  EXPECT_EQ(join.join(x, 1), 1);
  EXPECT_EQ(join.join(x, x), x);
  EXPECT_EQ(join.join(0, 0), 0);
}

// Operands that agree down to their last level: the join's descent is as
// deep as their variable count and must not live on the call stack.
TEST(DdJoin, DeepOperandsNeedNoCallStack) {
  const int n = 200000;
  bmdd::Table t(4.0 * n, false);
  int all = 1;                  // variables 0 .. n - 1 true
  int with = t.mk(n, 0, 1);     // ... and variable n true
  int without = t.mk(n, 1, 0);  // ... and variable n false
  for (int v = n - 1; v >= 0; --v) {
    all = t.mk(v, 0, all);
    with = t.mk(v, 0, with);
    without = t.mk(v, 0, without);
  }
  bmdd::Join join(t);
  EXPECT_EQ(join.join(with, without), all);
}

}  // namespace
