// Exact probability of a formula for every row of a probability matrix.
#pragma once

#include <cstdint>
#include <vector>

#include "prob/formula.hpp"

namespace bmcore {
namespace prob {

struct ProbResult {
  std::int32_t status = 0;   // 0 finished, 2 node limit, 3 split limit
  std::vector<double> prob;  // one value per row, with status 0
  std::int32_t splits = 0;   // with status 0 or 3
  std::int32_t nodes = 0;    // with status 0 or 2
};

// The probability of node `root` of `f` (over `n` events) for each of the
// `rows` rows of `probs` (column-major, at least n columns; event i is column
// i, events independent). `table` picks the table solver with node limit
// `max_nodes`, otherwise the splitter with split limit `max_splits`. A limit
// is a status, never an exception; the interrupt hook may throw.
ProbResult prob_direct(Formula& f, int root, int n, const double* probs, int rows,
                       double max_splits, bool table, double max_nodes);

}  // namespace prob
}  // namespace bmcore
