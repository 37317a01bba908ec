// Placeholder: the probability routine is not built yet.
#include "routines.h"

Rcpp::List prob_direct_cpp_impl(SEXP, Rcpp::CharacterVector, Rcpp::NumericMatrix, double,
                                std::string, double) {
  Rcpp::stop("prob_direct_cpp_impl(): not available yet.");
}
