// R routine of the top-down (MOCUS) expansion.
#include <Rcpp.h>

#include "cutsets/mocus.hpp"
#include "interrupt_check.h"
#include "routines.h"

Rcpp::List mocus_cpp_impl(Rcpp::IntegerVector gate_id, Rcpp::IntegerVector gate_type,
                          Rcpp::IntegerVector child_id, Rcpp::IntegerVector child_begin,
                          Rcpp::IntegerVector child_end, int top_id) {
  const R_xlen_t n_gates = gate_id.size();
  // The tree view holds one gate count for four columns, so a shorter column would be read past
  // its end.
  if (gate_type.size() != n_gates || child_begin.size() != n_gates ||
      child_end.size() != n_gates) {
    Rcpp::stop("mocus_cpp_impl(): gate_type, child_begin and child_end must have one entry "
               "per gate_id.");
  }
  // Must precede the casts to int below: a count of 2^31 would not fit.
  if (n_gates > INT32_MAX || child_id.size() > INT32_MAX) {
    Rcpp::stop("mocus_cpp_impl(): the tree is too large.");
  }
  // Borrows the vectors' memory, which the by-value parameters keep alive until this function
  // returns.
  const bmcore::MocusTree tree{gate_id.begin(),     gate_type.begin(),
                               child_id.begin(),    child_begin.begin(),
                               child_end.begin(),   static_cast<int>(n_gates),
                               static_cast<int>(child_id.size())};
  // An empty text means the tree is sound; it has to be known before the expansion follows any
  // index.
  const std::string problem = bmcore::mocus_problem(tree, top_id);
  if (!problem.empty()) Rcpp::stop("mocus_cpp_impl(): " + problem + ".");

  // No hook is installed: the expansion asks R directly, as check_interrupt does.
  memory_return_guard memory;
  // When the expansion throws, its own data is freed first and the guard, declared earlier, is
  // destroyed afterwards.
  const std::vector<std::vector<int>> sets = bmcore::mocus(tree, top_id, &check_interrupt);

  Rcpp::List out(sets.size());
  for (std::size_t i = 0; i < sets.size(); ++i) {
    // Copies each set into R memory; an empty set becomes integer(0), not NULL.
    out[i] = Rcpp::IntegerVector(sets[i].begin(), sets[i].end());
  }
  return out;
}
