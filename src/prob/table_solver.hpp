// Compiles a formula into evaluation steps through its reduced ordered
// decision diagram: one if-then-else step per diagram node.
#pragma once

#include <vector>

#include "dd/builder.hpp"
#include "dd/table.hpp"
#include "prob/formula.hpp"
#include "prob/steps.hpp"

namespace bmcore {
namespace prob {

class TableSolver {
 public:
  // A solver over `formula`, whose event i has value id ids[i], adding its
  // steps to `steps` and the number of live diagram nodes of each finished run
  // to `nodes` (shared by every engine of one computation). `max_nodes` is
  // the node limit of the diagram table. All four must outlive it.
  TableSolver(Formula& formula, const std::vector<int>& ids, Steps& steps, int& nodes,
              unsigned long long max_nodes);

  // Adds one Ite step per live node of the diagram of `root` and returns the
  // value id of its probability (a constant id when the function is
  // constant). Throws bmdd::TooManyNodes when the diagram needs more than
  // max_nodes nodes (then `nodes` is unchanged); the table polls the
  // interrupt hook and lets what it throws pass.
  int solve(int root);

  // Gives a level to every event below `root`, in the order a depth-first
  // walk first meets them, the walk taking at each gate the operands with
  // fewer events first (ties in operand order).
  void order(int root);

  // The number of operand occurrences of each formula node among the gates
  // below `root`, plus one for the root itself.
  std::vector<int> count_uses(int root) const;

  // Builds the diagram of `root` in `table` and returns its node id.
  // Precondition: order(root) has run. Releases the diagrams no pending gate
  // needs and compacts the table early while it is small and when it fills
  // up (bmdd::Builder). Throws what the table throws.
  int build(bmdd::Table& table, int root);

  Formula* formula;
  const std::vector<int>* ids;
  Steps* steps;
  int* nodes;
  unsigned long long max_nodes;
  // When build() collects before the table fills up.
  bmdd::Builder::Early early = bmdd::Builder::kCacheSized;
  std::vector<int> level;   // level of each event index, -1 when not met
  std::vector<int> vars;    // event index of each level
  std::vector<int> weight;  // number of events below each node, -1 until needed

 private:
  int weight_of(int n);
  int combine(bmdd::Table& table, int gate, const bmdd::Builder& built);
};

}  // namespace prob
}  // namespace bmcore
