// The bottom-up builder shared by the diagram cut-set engine and the table
// solver: holding, releasing and collecting by rule.
#include <gtest/gtest.h>

#include <vector>

#include "dd/builder.hpp"
#include "dd/table.hpp"
#include "diagram_eval.hpp"

namespace {

using bmdd::Builder;
using testing_dd::eval;

TEST(Builder, HoldsADiagramUntilItsLastRead) {
  bmdd::Table t(1000, false);
  Builder b(t, 3, Builder::Rule::kHalfFull);
  EXPECT_EQ(b.diagram(0), -1);
  b.add_uses(0, 2);
  b.finish(0, t.mk(0, 0, 1));
  EXPECT_GE(b.diagram(0), 2);
  b.consume(0);
  EXPECT_GE(b.diagram(0), 2);
  b.consume(0);
  EXPECT_EQ(b.diagram(0), -1);
}

TEST(Builder, FoldsAreLeftToRightFromTheNeutralConstant) {
  bmdd::Table t(1000, false);
  const std::vector<int> x = {t.mk(0, 0, 1), t.mk(1, 0, 1), t.mk(2, 0, 1)};
  auto child = [&](int i) { return x[static_cast<std::size_t>(i)]; };
  EXPECT_EQ(bmdd::fold_or(t, 0, child), 0);
  EXPECT_EQ(bmdd::fold_and(t, 0, child), 1);
  EXPECT_EQ(bmdd::fold_or(t, 1, child), x[0]);
  EXPECT_EQ(bmdd::fold_and(t, 1, child), x[0]);
  const int any = bmdd::fold_or(t, 3, child);
  const int all = bmdd::fold_and(t, 3, child);
  EXPECT_EQ(any, t.ite(t.ite(x[0], 1, x[1]), 1, x[2]));
  EXPECT_EQ(all, t.ite(t.ite(x[0], x[1], 0), x[2], 0));
  EXPECT_TRUE(eval(t, any, {1}));
  EXPECT_FALSE(eval(t, all, {0, 1}));
  EXPECT_TRUE(eval(t, all, {0, 1, 2}));
}

// Item 0 is read once by item 1; garbage nodes pile up between them.
TEST(Builder, HalfFullRuleCollectsAndRenumbersTheHeldDiagrams) {
  bmdd::Table t(20, false);
  Builder b(t, 2, Builder::Rule::kHalfFull);
  b.add_uses(0);
  b.add_uses(1);  // item 1 stays held: a caller reads it later
  for (int l = 10; l < 17; ++l) t.mk(l, 0, 1);  // garbage: ids 2 .. 8
  const int x = t.mk(0, 0, 1);
  const int y = t.mk(1, 0, 1);
  b.finish(0, t.ite(x, y, 0));
  b.settle();  // 12 nodes: at least half of 20
  EXPECT_EQ(t.size(), 2 + 2);  // the conjunction of x and y alone
  EXPECT_TRUE(eval(t, b.diagram(0), {0, 1}));
  EXPECT_FALSE(eval(t, b.diagram(0), {0}));

  const int z = t.mk(2, 0, 1);
  b.finish(1, t.ite(b.diagram(0), 1, z));
  b.consume(0);
  b.settle();  // 7 nodes: below half, nothing collected
  EXPECT_EQ(t.size(), 7);
  for (int l = 20; l < 24; ++l) t.mk(l, 0, 1);
  b.settle();  // 11 nodes: collected, item 0 released
  EXPECT_EQ(b.diagram(0), -1);
  EXPECT_EQ(t.size(), 2 + 3);  // (x and y) or z: one node per variable
  EXPECT_TRUE(eval(t, b.diagram(1), {2}));
  EXPECT_TRUE(eval(t, b.diagram(1), {0, 1}));
  EXPECT_FALSE(eval(t, b.diagram(1), {1}));
}

// With a limit of 21 the first threshold is 10: reaching it collects nothing
// (20 < 21) but moves the threshold to 10 + 11 / 2 = 15; at 15 it collects.
TEST(Builder, ThresholdRuleWaitsForHalfTheRoomLeft) {
  bmdd::Table t(21, false);
  Builder b(t, 1, Builder::Rule::kThreshold);
  b.add_uses(0);
  b.finish(0, t.mk(0, 0, 1));
  for (int l = 1; l < 7; ++l) t.mk(l, 0, 1);  // 9 nodes
  b.settle();
  EXPECT_EQ(t.size(), 9);
  t.mk(7, 0, 1);  // 10 nodes: the threshold, but not half of 21
  b.settle();
  EXPECT_EQ(t.size(), 10);
  for (int l = 8; l < 12; ++l) t.mk(l, 0, 1);  // 14 nodes: below 15
  b.settle();
  EXPECT_EQ(t.size(), 14);
  t.mk(12, 0, 1);  // 15 nodes
  b.settle();
  EXPECT_EQ(t.size(), 3);
  EXPECT_EQ(b.diagram(0), 2);
  EXPECT_EQ(t.level[2], 0);
}

}  // namespace
