// Reading the gate-table columns that the cut-set routines receive from R.
#pragma once

#include <Rcpp.h>

#include "core/gate_table.hpp"

// Returns a view of the seven columns (no copy: it points into the R vectors,
// which must outlive it) after checking them with bmcore::gate_table_problem.
// Stops with "<routine>(): <problem>." naming `routine` when a column is too
// long for the view or the table is not sound.
bmcore::GateTable gate_table_input(const char* routine, const Rcpp::IntegerVector& type,
                                   const Rcpp::IntegerVector& child,
                                   const Rcpp::IntegerVector& child_begin,
                                   const Rcpp::IntegerVector& child_end,
                                   const Rcpp::LogicalVector& child_is_gate,
                                   const Rcpp::IntegerVector& order,
                                   const Rcpp::CharacterVector& event_names);
