// R routine of the bottom-up cut-set engine.
#include <Rcpp.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "core/status.hpp"
#include "cutsets/cutsets_bottomup.hpp"
#include "gate_table_input.h"
#include "interrupt_check.h"
#include "listing_to_strings.h"
#include "routines.h"

// Turns the R vectors into a gate table, runs the engine and returns either the listing converted
// by listing_to_strings() or, when the set limit stopped the run, a list with the status, the
// gate's name and the limit. Arguments are checked before the engine starts, and a bad one raises
// an R error through Rcpp::stop().
SEXP cutsets_bottomup_cpp(Rcpp::IntegerVector type, Rcpp::IntegerVector child,
                          Rcpp::IntegerVector child_begin, Rcpp::IntegerVector child_end,
                          Rcpp::LogicalVector child_is_gate, Rcpp::IntegerVector order,
                          Rcpp::CharacterVector event_names, Rcpp::CharacterVector gate_names,
                          int max_order, double max_sets) {
  hook_guard guard;
  const bmcore::GateTable table =
      gate_table_input("cutsets_bottomup_cpp", type, child, child_begin, child_end,
                       child_is_gate, order, event_names);
  // The limit report below indexes gate_names with a gate row, so a shorter vector would be read
  // past its end.
  if (gate_names.size() != table.n_gates) {
    Rcpp::stop("cutsets_bottomup_cpp(): gate_names must have one entry per gate row (type has " +
               std::to_string(table.n_gates) + " entries, gate_names " +
               std::to_string(gate_names.size()) + ").");
  }
  // The effective limit truncates and caps; a negative or missing limit has
  // no sound meaning and is refused rather than read as 0.
  if (std::isnan(max_sets) || max_sets < 0) {
    Rcpp::stop("cutsets_bottomup_cpp(): max_sets must be a non-negative number (Inf for no "
               "limit).");
  }

  const bmcore::CutsetResult result = bmcore::cutsets_bottomup(table, max_order, max_sets);
  if (result.status == bmcore::kStatusTooManySets) {
    return Rcpp::List::create(
        Rcpp::Named("status") = bmcore::status_text(result.status),
        Rcpp::Named("gate") = Rcpp::CharacterVector::create(gate_names[result.gate]),
        Rcpp::Named("limit") = result.limit);
  }
  // The listing is keyed by event number, so each event's rank is its own number: three events
  // give 0, 1, 2.
  std::vector<std::int32_t> rank(static_cast<std::size_t>(table.n_events));
  std::iota(rank.begin(), rank.end(), 0);
  return listing_to_strings(result.listing, rank, event_names);
}
