// One depth-first walk over the nodes below a root of a Formula, with the
// visit dates that reveal modules and the parent lists that reveal events
// always used together.
//
// A module is a gate whose whole sub-graph is reached only through the gate
// itself (linear-time visit-date method of Dutuit and Rauzy): it can be solved
// on its own and then stands for one fresh event. Events with exactly the same
// parents, all And gates or all Or gates, only ever occur side by side and can
// be merged into one event.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "prob/formula.hpp"

namespace bmcore {
namespace prob {

class Walk {
 public:
  struct Info {
    std::int32_t enter = 0;      // date of the first visit
    std::int32_t exit = 0;       // date at which the walk left the node
    std::int32_t last = 0;       // date of the latest visit, first or repeated
    std::int32_t min_below = 0;  // smallest `enter` below the node (see mark_below)
    std::int32_t max_below = 0;  // largest `last` below the node (see mark_below)
    // The gates that have the node as an operand, one entry per operand
    // occurrence, in visit order.
    std::vector<std::int32_t> parents;
  };

  std::vector<std::int32_t> order;  // nodes in post-order, each once
  bool shared = false;              // some node was reached more than once
  const Formula* formula;
  std::unordered_map<int, Info> info;
  std::int32_t clock = 0;

  explicit Walk(const Formula& f) : formula(&f) {}
  ~Walk();

  // Walks from `root` (once per Walk), dating every visit and filling `order`,
  // `info` and `shared`. Iterative: the depth of the formula does not matter.
  void visit(int root);

  // Fills `min_below` and `max_below` of every node of `order`. Call after visit.
  void mark_below();

  // True when node `n` of the walk is a module: a gate other than `root`
  // nothing below which was visited before n was entered or after it was left.
  // Precondition: mark_below has run.
  bool is_module(int n, int root) const;

  // The modules below `root` in post-order (runs mark_below).
  std::vector<int> modules(int root);

  // Number of distinct Event nodes below the root.
  int events() const;

  // Groups of two or more events (node ids, ascending) that have exactly the
  // same parents, all And or all Or gates; groups ordered by parent list.
  std::vector<std::vector<int>> together() const;

 private:
  bool arrive(int n);
  bool is_leaf(int n) const;
};

}  // namespace prob
}  // namespace bmcore
