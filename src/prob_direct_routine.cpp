// R routine of the exact probability of an expression over named events.
#include <Rcpp.h>

#include "core/status.hpp"
#include "expression_reader.h"
#include "interrupt_check.h"
#include "prob/formula.hpp"
#include "prob/prob_direct.hpp"
#include "routines.h"

// Reads the expression into a formula with one event per name and hands it to the engine. The
// status element tells the caller which other fields exist: prob comes only with "ok", while a run
// stopped by a limit returns just the count that belongs to that limit.
Rcpp::List prob_direct_cpp_impl(SEXP expr, Rcpp::CharacterVector event_names,
                                Rcpp::NumericMatrix probs, double max_splits,
                                std::string method, double max_nodes) {
  // Lives until the routine returns, so it covers the whole engine run.
  hook_guard guard;
  const int n = static_cast<int>(event_names.size());
  bmcore::prob::Formula formula(n);
  Reader reader(formula, event_names);
  const int root = reader.read(expr);
  // Checked before root is used, and before the column test, so an unreadable expression gives a
  // status rather than an R error even when probs is too narrow.
  if (!reader.ok) return Rcpp::List::create(Rcpp::Named("status") = "not a formula");
  // Event i is read from column i: a narrower matrix would be read past its end.
  if (probs.ncol() < n) {
    Rcpp::stop("prob_direct_cpp_impl(): probs has %d columns but there are %d event names; "
               "give one column per event name.",
               probs.ncol(), n);
  }
  // Any method other than "table" passes false here. Extra columns of probs are accepted, since
  // only n events exist.
  const bmcore::prob::ProbResult result =
      bmcore::prob::prob_direct(formula, root, n, probs.begin(), probs.nrow(), max_splits,
                                method == "table", max_nodes);
  if (result.status == bmcore::kStatusTooManySplits) {
    return Rcpp::List::create(Rcpp::Named("status") = bmcore::status_text(result.status),
                              Rcpp::Named("splits") = result.splits);
  }
  if (result.status == bmcore::kStatusTooManyNodes) {
    return Rcpp::List::create(Rcpp::Named("status") = bmcore::status_text(result.status),
                              Rcpp::Named("nodes") = result.nodes);
  }
  return Rcpp::List::create(Rcpp::Named("status") = "ok",
                            Rcpp::Named("prob") = Rcpp::NumericVector(result.prob.begin(),
                                                                      result.prob.end()),
                            Rcpp::Named("splits") = result.splits,
                            Rcpp::Named("nodes") = result.nodes);
}
