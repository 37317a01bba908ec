// Placeholder: the bottom-up routine is not built yet.
#include "routines.h"

SEXP cutsets_bottomup_cpp(Rcpp::IntegerVector, Rcpp::IntegerVector, Rcpp::IntegerVector,
                          Rcpp::IntegerVector, Rcpp::LogicalVector, Rcpp::IntegerVector,
                          Rcpp::CharacterVector, Rcpp::CharacterVector, int, double) {
  Rcpp::stop("cutsets_bottomup_cpp(): not available yet.");
}
