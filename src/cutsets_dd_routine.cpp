// R routine of the decision-diagram cut-set engine.
#include <Rcpp.h>

#include <cstdint>
#include <vector>

#include "core/cutset_result.hpp"
#include "core/status.hpp"
#include "dd/cutsets_dd.hpp"
#include "gate_table_input.h"
#include "interrupt_check.h"
#include "listing_to_strings.h"
#include "routines.h"

// Runs the engine on the converted table and shapes its answer in one of four ways: node limit
// hit, set limit hit, counts by set size, or the full listing. The two limit statuses must be
// tested before the others, because such a result carries neither counts nor a listing.
SEXP cutsets_dd_cpp(Rcpp::IntegerVector type, Rcpp::IntegerVector child,
                    Rcpp::IntegerVector child_begin, Rcpp::IntegerVector child_end,
                    Rcpp::LogicalVector child_is_gate, Rcpp::IntegerVector order,
                    Rcpp::CharacterVector event_names, int max_order, double max_sets,
                    double max_nodes, bool counts_only) {
  hook_guard guard;
  const bmcore::GateTable table = gate_table_input("cutsets_dd_cpp", type, child, child_begin,
                                                   child_end, child_is_gate, order, event_names);
  const bmcore::CutsetResult result =
      bmcore::cutsets_dd(table, max_order, max_sets, max_nodes, counts_only);

  if (result.status == bmcore::kStatusTooManyNodes) {
    return Rcpp::List::create(Rcpp::Named("status") = bmcore::status_text(result.status));
  }
  // Does not arise with counts_only, since the engine returns the counts before it compares the
  // total with max_sets. The total covers the sets within max_order.
  if (result.status == bmcore::kStatusTooManySets) {
    return Rcpp::List::create(Rcpp::Named("status") = bmcore::status_text(result.status),
                              Rcpp::Named("total") = result.total);
  }
  // Sizes without a set are left out, so 2 sets of one event and 5 of three give order 1, 3 and n
  // 2, 5. The counts stay doubles because they can exceed R's integer range.
  if (counts_only) {
    return Rcpp::List::create(
        Rcpp::Named("order") = Rcpp::IntegerVector(result.order.begin(), result.order.end()),
        Rcpp::Named("n") = Rcpp::NumericVector(result.n.begin(), result.n.end()));
  }
  std::vector<std::int32_t> rank(static_cast<std::size_t>(table.n_events));
  for (std::size_t e = 0; e < rank.size(); ++e) rank[e] = static_cast<std::int32_t>(e);
  return listing_to_strings(result.listing, rank, event_names);
}
