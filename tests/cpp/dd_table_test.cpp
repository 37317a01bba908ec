#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "dd/table.hpp"

namespace {

using bmdd::Table;

// Value of diagram f under the assignment whose bit l gives variable l.
bool eval(const Table& t, int f, std::uint32_t assignment) {
  while (f >= 2) f = (assignment >> t.level[f]) & 1u ? t.hi[f] : t.lo[f];
  return f == 1;
}

int var(Table& t, int l) { return t.mk(l, 0, 1); }
int op_and(Table& t, int f, int g) { return t.ite(f, g, 0); }
int op_or(Table& t, int f, int g) { return t.ite(f, 1, g); }
int op_not(Table& t, int f) { return t.ite(f, 0, 1); }

TEST(DdTable, StartsWithTwoTerminals) {
  Table t(100, false);
  EXPECT_EQ(t.size(), 2);
  EXPECT_EQ(t.level, (std::vector<int>{Table::kTerminalLevel, Table::kTerminalLevel}));
  EXPECT_EQ(t.lo, (std::vector<int>{0, 1}));
  EXPECT_EQ(t.hi, (std::vector<int>{0, 1}));
  EXPECT_EQ(t.unique.size(), 4096u);
  EXPECT_EQ(t.cache.size(), 4096u);
}

TEST(DdTable, ReductionRules) {
  Table plain(100, false);
  EXPECT_EQ(plain.mk(3, 1, 1), 1);
  EXPECT_EQ(plain.mk(3, 0, 0), 0);
  EXPECT_EQ(plain.op_count, 0u);
  const int x = plain.mk(3, 0, 1);
  EXPECT_EQ(plain.mk(2, x, x), x);
  EXPECT_EQ(plain.op_count, 1u);

  Table zdd(100, true);
  EXPECT_EQ(zdd.mk(3, 1, 0), 1);
  EXPECT_EQ(zdd.op_count, 0u);
  const int both = zdd.mk(3, 1, 1);
  EXPECT_EQ(both, 2);
  EXPECT_EQ(zdd.mk(3, 1, 1), both);
  EXPECT_EQ(zdd.size(), 3);
}

TEST(DdTable, SameArgumentsGiveSameNode) {
  Table t(100, false);
  const int a = t.mk(0, 0, 1);
  const int b = t.mk(1, 0, a);
  EXPECT_EQ(t.mk(0, 0, 1), a);
  EXPECT_EQ(t.mk(1, 0, a), b);
  EXPECT_EQ(t.size(), 4);
  EXPECT_LT(a, b);
}

TEST(DdTable, IteTerminalCases) {
  Table t(100, false);
  const int f = var(t, 0);
  const int g = var(t, 1);
  const int h = var(t, 2);
  EXPECT_EQ(t.ite(1, g, h), g);
  EXPECT_EQ(t.ite(0, g, h), h);
  EXPECT_EQ(t.ite(f, 1, 0), f);
  EXPECT_EQ(t.ite(f, f, f), f);
  EXPECT_EQ(t.ite(f, g, g), g);
  EXPECT_EQ(t.ite(f, f, h), t.ite(f, 1, h));
  EXPECT_EQ(t.ite(f, g, f), t.ite(f, g, 0));
}

TEST(DdTable, NodeLimitCountsTerminals) {
  Table none(2, false);
  EXPECT_THROW(none.mk(0, 0, 1), bmdd::TooManyNodes);
  EXPECT_EQ(none.size(), 2);
  EXPECT_EQ(none.mk(0, 1, 1), 1);

  Table t(5, false);
  for (int l = 0; l < 3; ++l) var(t, l);
  EXPECT_EQ(t.size(), 5);
  EXPECT_THROW(var(t, 3), bmdd::TooManyNodes);
  EXPECT_EQ(var(t, 1), 3);  // lookups still work at the limit
  EXPECT_THROW(op_or(t, 2, 3), bmdd::TooManyNodes);
  EXPECT_EQ(t.size(), 5);
  EXPECT_EQ(op_or(t, 2, 1), 1);
}

TEST(DdTable, UniqueTableStaysAtMostHalfFull) {
  Table t(100000, false);
  for (int l = 0; l < 2046; ++l) var(t, l);
  EXPECT_EQ(t.size(), 2048);
  EXPECT_EQ(t.unique.size(), 4096u);
  var(t, 2046);
  EXPECT_EQ(t.size(), 2049);
  EXPECT_EQ(t.unique.size(), 8192u);
  EXPECT_EQ(t.cache.size(), 4096u);  // follows the node count, not twice it
  // Every node is still found after the re-insertion.
  for (int l = 0; l < 2047; ++l) EXPECT_EQ(var(t, l), l + 2);
  EXPECT_EQ(t.size(), 2049);
}

TEST(DdTable, MarkAndCollect) {
  Table t(1000, false);
  const int a = var(t, 0);
  const int b = var(t, 1);
  const int c = var(t, 2);
  const int ab = op_and(t, a, b);
  const int bc = op_or(t, b, c);

  std::vector<char> marks;
  t.mark({0, 1, 1}, marks);
  EXPECT_EQ(marks, std::vector<char>(t.size(), 0));
  t.mark({ab}, marks);
  EXPECT_EQ(marks[ab], 1);
  EXPECT_EQ(marks[b], 1);
  EXPECT_EQ(marks[c], 0);
  EXPECT_EQ(marks[0] + marks[1], 0);

  // Everything reachable: nothing moves.
  std::vector<int> all;
  for (int id = 0; id < t.size(); ++id) all.push_back(id);
  std::vector<int> roots = all;
  EXPECT_EQ(t.collect(roots), 0u);
  EXPECT_EQ(roots, all);

  // Keep bc only; its function and the id order survive renumbering.
  const int before = t.size();
  roots = {bc, 1, bc};
  const std::uint64_t freed = t.collect(roots);
  EXPECT_EQ(static_cast<int>(freed), before - t.size());
  EXPECT_EQ(roots[0], roots[2]);
  EXPECT_EQ(roots[1], 1);
  for (std::uint32_t x = 0; x < 8; ++x) EXPECT_EQ(eval(t, roots[0], x), ((x >> 1) & 1) || ((x >> 2) & 1));
  for (int id = 2; id < t.size(); ++id) {
    EXPECT_LT(t.lo[id], id);
    EXPECT_LT(t.hi[id], id);
  }
  // The unique table was rebuilt: existing nodes are found again.
  const int size_now = t.size();
  for (int id = 2; id < size_now; ++id) EXPECT_EQ(t.mk(t.level[id], t.lo[id], t.hi[id]), id);
  EXPECT_EQ(t.size(), size_now);

  std::vector<int> none;
  EXPECT_EQ(t.collect(none), static_cast<std::uint64_t>(size_now - 2));
  EXPECT_EQ(t.size(), 2);
}

// Random formulas over 6 variables, checked against their truth tables,
// also after a collection that keeps only some of them.
TEST(DdTable, IteAgreesWithTruthTables) {
  std::mt19937 rng(7);
  const int n_vars = 6;
  const std::uint32_t rows = 1u << n_vars;
  for (int round = 0; round < 30; ++round) {
    Table t(100000, false);
    std::vector<int> nodes;
    std::vector<std::uint64_t> truth;  // bit x: value in row x
    for (int l = 0; l < n_vars; ++l) {
      nodes.push_back(var(t, l));
      std::uint64_t bits = 0;
      for (std::uint32_t x = 0; x < rows; ++x) bits |= std::uint64_t((x >> l) & 1) << x;
      truth.push_back(bits);
    }
    for (int k = 0; k < 40; ++k) {
      const std::size_t i = rng() % nodes.size(), j = rng() % nodes.size(),
                        m = rng() % nodes.size();
      nodes.push_back(t.ite(nodes[i], nodes[j], nodes[m]));
      truth.push_back((truth[i] & truth[j]) | (~truth[i] & truth[m]));
    }
    nodes.push_back(op_not(t, nodes.back()));
    truth.push_back(~truth.back());
    std::vector<int> kept(nodes.begin() + 20, nodes.end());
    t.collect(kept);
    for (std::size_t k = 0; k < kept.size(); ++k) {
      for (std::uint32_t x = 0; x < rows; ++x) {
        ASSERT_EQ(eval(t, kept[k], x), ((truth[k + 20] >> x) & 1) != 0);
      }
    }
    // The memo keeps what survived, renumbered: more work on the kept
    // diagrams (repeating earlier calls too) still agrees.
    std::vector<std::uint64_t> kept_truth(truth.begin() + 20, truth.end());
    for (int k = 0; k < 40; ++k) {
      const std::size_t i = rng() % kept.size(), j = rng() % kept.size(),
                        m = rng() % kept.size();
      kept.push_back(t.ite(kept[i], kept[j], kept[m]));
      kept_truth.push_back((kept_truth[i] & kept_truth[j]) | (~kept_truth[i] & kept_truth[m]));
      for (std::uint32_t x = 0; x < rows; ++x) {
        ASSERT_EQ(eval(t, kept.back(), x), ((kept_truth.back() >> x) & 1) != 0);
      }
    }
  }
}

// The or of two chains with interleaved levels makes ite descend through every
// level at once: far deeper than a call stack would allow.
TEST(DdTable, DeepDiagramsNeedNoCallStack) {
  const int n = 100000;
  Table t(10000000, false);
  int even = 1;
  int odd = 1;
  for (int i = n - 1; i >= 0; --i) {
    even = t.mk(2 * i, 0, even);
    odd = t.mk(2 * i + 1, 0, odd);
  }
  const int either = op_or(t, even, odd);
  // Walks from the root with variable l set by `value(l)`.
  auto walk = [&](auto value) {
    int f = either;
    while (f >= 2) f = value(t.level[f]) ? t.hi[f] : t.lo[f];
    return f == 1;
  };
  EXPECT_TRUE(walk([](int) { return true; }));
  EXPECT_FALSE(walk([](int) { return false; }));
  EXPECT_TRUE(walk([](int l) { return l % 2 == 0; }));
  EXPECT_TRUE(walk([](int l) { return l % 2 == 1; }));
  EXPECT_FALSE(walk([](int l) { return l % 2 == 0 ? l != 2 * n - 2 : l != 1; }));

  std::vector<char> marks;
  t.mark({either}, marks);
  int reached = 0;
  for (char m : marks) reached += m;
  std::vector<int> roots{either};
  t.collect(roots);
  EXPECT_EQ(t.size(), reached + 2);
  EXPECT_EQ(roots[0], t.size() - 1);
}

}  // namespace
