// R routine of the truth-table quantification. It neither installs the
// interrupt hook nor polls: the work is a plain triple loop.
#include <Rcpp.h>

#include "prob/truth_table.hpp"
#include "routines.h"

// Checks that the shapes agree, turns the failure flags into row numbers and returns one
// probability per row of probs.
Rcpp::NumericVector quantify_prob_cpp_impl(Rcpp::NumericMatrix probs,
                                           Rcpp::IntegerMatrix truth_events,
                                           Rcpp::LogicalVector failure_rows) {
  // The column count of probs later serves for both matrices, so a narrower truth_events would be
  // read past its end.
  if (truth_events.ncol() != probs.ncol()) {
    Rcpp::stop("truth_events must have the same number of columns as probs.");
  }
  if (failure_rows.size() != truth_events.nrow()) {
    Rcpp::stop("failure_rows must have length equal to nrow(truth_events).");
  }
  std::vector<std::size_t> failing;
  for (R_xlen_t l = 0; l < failure_rows.size(); ++l) {
    // An NA flag is not equal to TRUE and counts as not failing: TRUE, NA, FALSE, TRUE gives rows
    // 0 and 3, in the ascending order the summation expects.
    if (failure_rows[l] == TRUE) failing.push_back(static_cast<std::size_t>(l));
  }
  const std::size_t n_cases = static_cast<std::size_t>(probs.nrow());
  Rcpp::NumericVector out(n_cases);
  const bmcore::prob::TruthTable table{truth_events.begin(),
                                       static_cast<std::size_t>(truth_events.nrow()),
                                       static_cast<std::size_t>(probs.ncol())};
  bmcore::prob::quantify_truth_table(probs.begin(), n_cases, table, failing, out.begin());
  return out;
}
