// Reading a structure function written as an unevaluated R expression.
//
// The grammar: parentheses; event names and names bound earlier in a block;
// the numbers 0 and 1; x + y (Or); x * y (And); not(x); xor(x, y);
// vote(k, x1, ..., xm) (at least k of the xi, k a whole number above 0); and
// blocks { name <- x; ...; e } whose last element is the value. Anything else
// fails the whole reading. The reader never evaluates R code and never raises
// an R error for an expression: failure is reported through `ok`.
#pragma once

#include <Rcpp.h>

#include <unordered_map>

#include "prob/formula.hpp"

class Reader {
 public:
  bool ok = true;  // cleared by the first failure, never set again
  bmcore::prob::Formula* formula;
  // The keyword symbols: + * ( not xor vote { <- =
  SEXP plus, times, paren, not_sym, xor_sym, vote, brace, arrow, equals;
  std::unordered_map<SEXP, int> events;  // event name symbol -> event index
  std::unordered_map<SEXP, int> memo;    // call object -> node already built for it
  std::unordered_map<SEXP, int> bound;   // name bound in a block -> node

  // A reader that builds nodes in `f`, whose events are `names` (a character
  // vector; a repeated name keeps its first position). `f` must have been made
  // for at least length(names) events. A name that R cannot translate to the
  // native encoding raises an R error, resumed by the routine's frame once the
  // C++ stack has unwound.
  Reader(bmcore::prob::Formula& f, SEXP names);

  // The node of `x`. Meaningful only while `ok` is still true afterwards;
  // returns 0 once reading has failed. `x` must stay protected while reading.
  int read(SEXP x);

 private:
  int fail();
  int read_call(SEXP x);
  int read_block(SEXP x);
  int read_chain(SEXP x, SEXP f);
  bool is_call_to(SEXP x, SEXP head, R_xlen_t n_args) const;
  SEXP strip(SEXP x) const;

  int depth_ = 0;
};
