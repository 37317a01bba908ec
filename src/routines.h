// The R-facing implementations of the nine registered routines. Each is called
// by its entry point in init.cpp with converted arguments.
#pragma once

#include <Rcpp.h>

#include <string>

// Rcpp vectors passed by value are handles: the parameter shares its memory with the caller's R
// object. Writing to an element inside an implementation therefore changes the caller's data,
// unless the vector is first copied with Rcpp::clone.
Rcpp::List absorb_cpp_impl(Rcpp::IntegerVector events, Rcpp::IntegerVector sizes, int n_events);

Rcpp::CharacterVector absorb_strings_cpp(Rcpp::IntegerVector events, Rcpp::IntegerVector sizes,
                                         int n_events, Rcpp::IntegerVector rank,
                                         Rcpp::CharacterVector names);

// As a double, max_sets can carry infinity or a count above the int range. The plain SEXP result,
// unlike Rcpp::List, does not tie the function to one kind of R object.
SEXP cutsets_bottomup_cpp(Rcpp::IntegerVector type, Rcpp::IntegerVector child,
                          Rcpp::IntegerVector child_begin, Rcpp::IntegerVector child_end,
                          Rcpp::LogicalVector child_is_gate, Rcpp::IntegerVector order,
                          Rcpp::CharacterVector event_names, Rcpp::CharacterVector gate_names,
                          int max_order, double max_sets);

// counts_only is a plain bool and has no NA, so a missing R logical has to be settled before the
// call. child_is_gate stores ints and can still hold NA_LOGICAL, which C++ tests as true.
SEXP cutsets_dd_cpp(Rcpp::IntegerVector type, Rcpp::IntegerVector child,
                    Rcpp::IntegerVector child_begin, Rcpp::IntegerVector child_end,
                    Rcpp::LogicalVector child_is_gate, Rcpp::IntegerVector order,
                    Rcpp::CharacterVector event_names, int max_order, double max_sets,
                    double max_nodes, bool counts_only);

Rcpp::List dd_test_formula_cpp(Rcpp::IntegerVector node_op, Rcpp::IntegerVector node_param,
                               Rcpp::IntegerVector arg_begin, Rcpp::IntegerVector arg_end,
                               Rcpp::IntegerVector arg_kind, Rcpp::IntegerVector arg_value,
                               int n_vars, double max_nodes, bool do_collect);

Rcpp::List dd_test_pairs_cpp(int n_pairs, bool interleaved, double max_nodes);

Rcpp::List mocus_cpp_impl(Rcpp::IntegerVector gate_id, Rcpp::IntegerVector gate_type,
                          Rcpp::IntegerVector child_id, Rcpp::IntegerVector child_begin,
                          Rcpp::IntegerVector child_end, int top_id);

// A raw SEXP does not protect its object from R's garbage collector as the Rcpp types do, so expr
// must stay reachable from the caller throughout the call.
Rcpp::List prob_direct_cpp_impl(SEXP expr, Rcpp::CharacterVector event_names,
                                Rcpp::NumericMatrix probs, double max_splits,
                                std::string method, double max_nodes);

// Rcpp matrices are stored column by column, so neighbours within a row lie nrow elements apart.
Rcpp::NumericVector quantify_prob_cpp_impl(Rcpp::NumericMatrix probs,
                                           Rcpp::IntegerMatrix truth_events,
                                           Rcpp::LogicalVector failure_rows);
