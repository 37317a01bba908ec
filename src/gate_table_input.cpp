/*
 * Turns the columns of a gate table, held in R vectors, into the plain view the core code works
 * on, and returns it only once it has passed the core's check. Sizes are tested before they are
 * narrowed to 32 bits, and a problem becomes an R error that starts with the calling routine's
 * name. The view points into the R vectors without copying, so the caller must keep them alive
 * while using it.
 */
#include "gate_table_input.h"

#include <cstdint>
#include <string>

#include "cutsets/gate_table_check.hpp"

bmcore::GateTable gate_table_input(const char* routine, const Rcpp::IntegerVector& type,
                                   const Rcpp::IntegerVector& child,
                                   const Rcpp::IntegerVector& child_begin,
                                   const Rcpp::IntegerVector& child_end,
                                   const Rcpp::LogicalVector& child_is_gate,
                                   const Rcpp::IntegerVector& order,
                                   const Rcpp::CharacterVector& event_names) {
  // The view counts gates, order entries and events in 32 bits, and child
  // positions are 32-bit integers: a longer column could not be addressed.
  for (R_xlen_t n : {type.size(), child.size(), order.size(), event_names.size()}) {
    if (n > INT32_MAX) {
      Rcpp::stop(std::string(routine) +
                 "(): the gate table is too large (a column has more than 2147483647 "
                 "entries).");
    }
  }
  const bmcore::GateTable table{type.begin(),          static_cast<std::int32_t>(type.size()),
                                child.begin(),         child_is_gate.begin(),
                                child_begin.begin(),   child_end.begin(),
                                order.begin(),         static_cast<std::int32_t>(order.size()),
                                static_cast<std::int32_t>(event_names.size())};
  // The view has no room for the sizes of these four columns, so the check receives them
  // separately.
  const bmcore::GateTableLengths lengths{child.size(), child_is_gate.size(), child_begin.size(),
                                         child_end.size()};
  const std::string problem = bmcore::gate_table_problem(table, lengths);
  // An empty text means that the check found no problem.
  if (!problem.empty()) Rcpp::stop(std::string(routine) + "(): " + problem + ".");
  return table;
}
