/*
 * Sums, for each case, the probabilities of the failing truth rows; with none failing the result
 * is 0.
 */
#include "prob/truth_table.hpp"

namespace bmcore {
namespace prob {

void quantify_truth_table(const double* probs, std::size_t n_cases, const TruthTable& table,
                          const std::vector<std::size_t>& failing, double* out) {
  const std::size_t rows = table.n_truth_rows;
  for (std::size_t i = 0; i < n_cases; ++i) {
    double sum = 0.0;
    for (std::size_t l : failing) {
      double product = 1.0;
      for (std::size_t k = 0; k < table.n_events; ++k) {
        const double p = probs[i + k * n_cases];
        // With p = 0.1 and 0.2, a truth row 1, 0 gives 0.1 * 0.8 = 0.08.
        product *= table.truth[l + k * rows] == 1 ? p : 1.0 - p;
      }
      sum += product;
    }
    out[i] = sum;
  }
}

}  // namespace prob
}  // namespace bmcore
