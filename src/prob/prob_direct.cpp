/*
 * Compiles the formula once into evaluation steps and then runs those steps over the rows, so
 * decomposition is not repeated per row; a limit hit while compiling becomes a status and leaves
 * `prob` empty.
 */
#include "prob/prob_direct.hpp"

#include <algorithm>

#include "core/status.hpp"
#include "dd/table.hpp"
#include "prob/solver.hpp"
#include "prob/splitter.hpp"

namespace bmcore {
namespace prob {

ProbResult prob_direct(Formula& f, int root, int n, const double* probs, int rows,
                       double max_splits, bool table, double max_nodes) {
  ProbResult result;
  Solver solver(n, max_splits, table, max_nodes);
  std::vector<int> ids(static_cast<std::size_t>(std::max(n, 0)));
  // Value ids below n read matrix columns, so event i starts as value i.
  for (int i = 0; i < n; ++i) ids[i] = i;
  int value = 0;
  try {
    value = solver.solve(f, root, ids);
  } catch (const TooManySplits&) {
    result.status = kStatusTooManySplits;
    result.splits = solver.splits;
    return result;
  } catch (const bmdd::TooManyNodes&) {
    result.status = kStatusTooManyNodes;
    result.nodes = solver.nodes;
    return result;
  }
  // A negative `rows` gives an empty vector, and `run` then returns at once.
  result.prob.assign(static_cast<std::size_t>(std::max(rows, 0)), 0.0);
  solver.steps.run(probs, rows, result.prob.data(), value);
  result.splits = solver.splits;
  result.nodes = solver.nodes;
  return result;
}

}  // namespace prob
}  // namespace bmcore
