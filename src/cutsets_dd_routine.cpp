// Placeholder: the diagram routine is not built yet.
#include "routines.h"

SEXP cutsets_dd_cpp(Rcpp::IntegerVector, Rcpp::IntegerVector, Rcpp::IntegerVector,
                    Rcpp::IntegerVector, Rcpp::LogicalVector, Rcpp::IntegerVector,
                    Rcpp::CharacterVector, int, double, double, bool) {
  Rcpp::stop("cutsets_dd_cpp(): not available yet.");
}
