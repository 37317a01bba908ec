// The probability driver: decomposes a formula into independent modules and
// merged event groups, and hands what remains to one of the two engines.
#pragma once

#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include "prob/formula.hpp"
#include "prob/steps.hpp"

namespace bmcore {
namespace prob {

class Solver {
 public:
  // A driver compiling into steps over `inputs` inputs. With `use_table` the
  // engine is the table solver with node limit `max_nodes` (clamped to
  // 2 .. 2147483647; not a number means the largest), otherwise the splitter
  // with split limit `max_splits`.
  Solver(int inputs, double max_splits, bool use_table, double max_nodes);

  Steps steps;
  int splits = 0;  // splits of every splitter run
  int nodes = 0;   // live diagram nodes of every finished table solver run
  double max_splits;
  bool use_table;
  double max_nodes;

  // Adds the steps computing node `root` of `f`, whose event i has value id
  // ids[i], and returns the value id of its probability. Modules are solved
  // on their own and merged event groups become one input each; the reduced
  // formula is decomposed again until nothing more comes off. Throws
  // TooManySplits or bmdd::TooManyNodes at the engine's limit, and whatever
  // the interrupt hook throws. Runs on an explicit stack: the depth of the
  // formula does not deepen the call stack.
  int solve(Formula& f, int root, const std::vector<int>& ids);

  // The value id that the chosen engine compiles for `root` of `g`.
  int engine(Formula& g, const std::vector<int>& ids, int root);

  // The node limit handed to the table solver.
  unsigned long long node_limit() const;

 private:
  // One pending solve: a sub-problem being reduced into its target formula.
  struct Level {
    Level(Formula& f, int root, const std::vector<int>& ids) : f(&f), root(root), ids(&ids) {}
    Formula* f;
    int root;
    const std::vector<int>* ids;
    int stage = 0;
    int result = -1;
    bool reduced = false;                 // modules or groups came off
    std::optional<Formula> g;             // the reduced problem
    std::unordered_map<int, int> replace;  // node of f -> node of g
    std::unordered_map<int, bool> modules;
    std::vector<int> new_ids;              // value id of each event of g
    std::vector<std::pair<int, int>> copying;  // gates being copied, next operand
    std::vector<int> images;                   // copied operands awaiting their gate
    int module = -1;                           // module being solved for the copy
  };

  // Moves a level on, given the value of the level it last pushed. Returns
  // true when the level has its result, false when it pushed another level.
  bool advance(Level& level, int value);
  bool start(Level& level);
  bool copy(Level& level);
  int target_event(Level& level, int node, int value);

  std::deque<Level> levels_;
};

}  // namespace prob
}  // namespace bmcore
