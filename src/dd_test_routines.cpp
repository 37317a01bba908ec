// Placeholder: the diagram self-tests are not built yet.
#include "routines.h"

Rcpp::List dd_test_formula_cpp(Rcpp::IntegerVector, Rcpp::IntegerVector, Rcpp::IntegerVector,
                               Rcpp::IntegerVector, Rcpp::IntegerVector, Rcpp::IntegerVector,
                               int, double, bool) {
  Rcpp::stop("dd_test_formula_cpp(): not available yet.");
}

Rcpp::List dd_test_pairs_cpp(int, bool, double) {
  Rcpp::stop("dd_test_pairs_cpp(): not available yet.");
}
