// Placeholder: the absorption routines are not built yet.
#include "routines.h"

Rcpp::List absorb_cpp_impl(Rcpp::IntegerVector, Rcpp::IntegerVector, int) {
  Rcpp::stop("absorb_cpp_impl(): not available yet.");
}

Rcpp::CharacterVector absorb_strings_cpp(Rcpp::IntegerVector, Rcpp::IntegerVector, int,
                                         Rcpp::IntegerVector, Rcpp::CharacterVector) {
  Rcpp::stop("absorb_strings_cpp(): not available yet.");
}
