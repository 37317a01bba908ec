// Entry points of the nine .Call routines and their registration.
//
// Every entry point runs Rcpp's standard call frame: BEGIN_RCPP/END_RCPP
// translate C++ exceptions into R errors (Rcpp::stop messages word for word),
// an interrupt into an R user interrupt, and resume R jumps that started inside
// R code; RNGScope keeps R's random-number state consistent. Arguments are
// converted in place by Rcpp's input_parameter traits.
#include <Rcpp.h>
#include <R_ext/Rdynload.h>

#include "routines.h"

using Rcpp::traits::input_parameter;

extern "C" {

// The parameter objects below only hold the SEXPs. Each one is converted when the call to
// absorb_cpp_impl needs its argument, still inside the frame, so a failed conversion becomes an R
// error and the routine never starts.
SEXP _brackmoor_absorb_cpp_impl(SEXP eventsSEXP, SEXP sizesSEXP, SEXP n_eventsSEXP) {
  // Opens a try block that END_RCPP closes. An error is handed to R only after that block has been
  // left and the locals' destructors have run, so objects with destructors belong between the two
  // macros, where R's jump cannot skip them.
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  // Must come after rcpp_result_gen. Locals die in reverse order, so R's random state is written
  // back, which can allocate and start a garbage collection, while the holder still protects the
  // result.
  Rcpp::RNGScope rcpp_rngScope_gen;
  // An integer vector is wrapped without a copy, so writing to it would change the caller's R
  // object; a double vector is first coerced into a new integer vector.
  input_parameter<Rcpp::IntegerVector>::type events(eventsSEXP);
  input_parameter<Rcpp::IntegerVector>::type sizes(sizesSEXP);
  // Conversion to int needs a vector of length one and throws otherwise. NA_integer_ arrives as
  // the smallest int, -2147483648, so a range check sees it as a negative number.
  input_parameter<int>::type n_events(n_eventsSEXP);
  rcpp_result_gen = Rcpp::wrap(absorb_cpp_impl(events, sizes, n_events));
  return rcpp_result_gen;
  END_RCPP
}

SEXP _brackmoor_absorb_strings_cpp(SEXP eventsSEXP, SEXP sizesSEXP, SEXP n_eventsSEXP,
                                   SEXP rankSEXP, SEXP namesSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  input_parameter<Rcpp::IntegerVector>::type events(eventsSEXP);
  input_parameter<Rcpp::IntegerVector>::type sizes(sizesSEXP);
  input_parameter<int>::type n_events(n_eventsSEXP);
  input_parameter<Rcpp::IntegerVector>::type rank(rankSEXP);
  input_parameter<Rcpp::CharacterVector>::type names(namesSEXP);
  // events, sizes and rank share one type, so swapping them still compiles; .Call matches by
  // position, and the R caller must keep the same order.
  rcpp_result_gen = Rcpp::wrap(absorb_strings_cpp(events, sizes, n_events, rank, names));
  return rcpp_result_gen;
  END_RCPP
}

// The first seven arguments are gate-table columns in the order gate_table_input takes them. This
// frame converts them but does not compare their lengths or look at their contents.
SEXP _brackmoor_cutsets_bottomup_cpp(SEXP typeSEXP, SEXP childSEXP, SEXP child_beginSEXP,
                                     SEXP child_endSEXP, SEXP child_is_gateSEXP,
                                     SEXP orderSEXP, SEXP event_namesSEXP,
                                     SEXP gate_namesSEXP, SEXP max_orderSEXP,
                                     SEXP max_setsSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  input_parameter<Rcpp::IntegerVector>::type type(typeSEXP);
  input_parameter<Rcpp::IntegerVector>::type child(childSEXP);
  input_parameter<Rcpp::IntegerVector>::type child_begin(child_beginSEXP);
  input_parameter<Rcpp::IntegerVector>::type child_end(child_endSEXP);
  input_parameter<Rcpp::LogicalVector>::type child_is_gate(child_is_gateSEXP);
  input_parameter<Rcpp::IntegerVector>::type order(orderSEXP);
  input_parameter<Rcpp::CharacterVector>::type event_names(event_namesSEXP);
  input_parameter<Rcpp::CharacterVector>::type gate_names(gate_namesSEXP);
  input_parameter<int>::type max_order(max_orderSEXP);
  // A double can carry a limit beyond the int range, such as 3e9 or Inf, and holds whole numbers
  // exactly up to 2^53.
  input_parameter<double>::type max_sets(max_setsSEXP);
  rcpp_result_gen = Rcpp::wrap(cutsets_bottomup_cpp(type, child, child_begin, child_end,
                                                    child_is_gate, order, event_names,
                                                    gate_names, max_order, max_sets));
  return rcpp_result_gen;
  END_RCPP
}

// Takes the same seven columns as the bottom-up entry point but no gate_names, so max_order is the
// eighth argument here and the ninth there.
SEXP _brackmoor_cutsets_dd_cpp(SEXP typeSEXP, SEXP childSEXP, SEXP child_beginSEXP,
                               SEXP child_endSEXP, SEXP child_is_gateSEXP, SEXP orderSEXP,
                               SEXP event_namesSEXP, SEXP max_orderSEXP, SEXP max_setsSEXP,
                               SEXP max_nodesSEXP, SEXP counts_onlySEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  input_parameter<Rcpp::IntegerVector>::type type(typeSEXP);
  input_parameter<Rcpp::IntegerVector>::type child(childSEXP);
  input_parameter<Rcpp::IntegerVector>::type child_begin(child_beginSEXP);
  input_parameter<Rcpp::IntegerVector>::type child_end(child_endSEXP);
  input_parameter<Rcpp::LogicalVector>::type child_is_gate(child_is_gateSEXP);
  input_parameter<Rcpp::IntegerVector>::type order(orderSEXP);
  input_parameter<Rcpp::CharacterVector>::type event_names(event_namesSEXP);
  input_parameter<int>::type max_order(max_orderSEXP);
  input_parameter<double>::type max_sets(max_setsSEXP);
  input_parameter<double>::type max_nodes(max_nodesSEXP);
  // Any nonzero value converts to true, so a logical NA, which R stores as a nonzero int, arrives
  // as true instead of raising an error.
  input_parameter<bool>::type counts_only(counts_onlySEXP);
  rcpp_result_gen = Rcpp::wrap(cutsets_dd_cpp(type, child, child_begin, child_end,
                                              child_is_gate, order, event_names, max_order,
                                              max_sets, max_nodes, counts_only));
  return rcpp_result_gen;
  END_RCPP
}

// The cast to DL_FUNC in call_entries hides this signature from the compiler. The 9 in that table
// must be kept equal to the parameter count by hand, because R uses it to reject a .Call with
// another number of arguments.
SEXP _brackmoor_dd_test_formula_cpp(SEXP node_opSEXP, SEXP node_paramSEXP, SEXP arg_beginSEXP,
                                    SEXP arg_endSEXP, SEXP arg_kindSEXP, SEXP arg_valueSEXP,
                                    SEXP n_varsSEXP, SEXP max_nodesSEXP, SEXP do_collectSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  input_parameter<Rcpp::IntegerVector>::type node_op(node_opSEXP);
  input_parameter<Rcpp::IntegerVector>::type node_param(node_paramSEXP);
  input_parameter<Rcpp::IntegerVector>::type arg_begin(arg_beginSEXP);
  input_parameter<Rcpp::IntegerVector>::type arg_end(arg_endSEXP);
  input_parameter<Rcpp::IntegerVector>::type arg_kind(arg_kindSEXP);
  input_parameter<Rcpp::IntegerVector>::type arg_value(arg_valueSEXP);
  input_parameter<int>::type n_vars(n_varsSEXP);
  input_parameter<double>::type max_nodes(max_nodesSEXP);
  input_parameter<bool>::type do_collect(do_collectSEXP);
  rcpp_result_gen = Rcpp::wrap(dd_test_formula_cpp(node_op, node_param, arg_begin, arg_end,
                                                   arg_kind, arg_value, n_vars, max_nodes,
                                                   do_collect));
  return rcpp_result_gen;
  END_RCPP
}

// All three arguments are scalars, so an empty or longer vector in any position stops the call
// before dd_test_pairs_cpp runs.
SEXP _brackmoor_dd_test_pairs_cpp(SEXP n_pairsSEXP, SEXP interleavedSEXP, SEXP max_nodesSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  input_parameter<int>::type n_pairs(n_pairsSEXP);
  input_parameter<bool>::type interleaved(interleavedSEXP);
  input_parameter<double>::type max_nodes(max_nodesSEXP);
  rcpp_result_gen = Rcpp::wrap(dd_test_pairs_cpp(n_pairs, interleaved, max_nodes));
  return rcpp_result_gen;
  END_RCPP
}

// Lengths and tree structure are checked in mocus_cpp_impl, not here. An interrupt that
// check_interrupt throws during the expansion passes through that function and is caught by this
// frame.
SEXP _brackmoor_mocus_cpp_impl(SEXP gate_idSEXP, SEXP gate_typeSEXP, SEXP child_idSEXP,
                               SEXP child_beginSEXP, SEXP child_endSEXP, SEXP top_idSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  input_parameter<Rcpp::IntegerVector>::type gate_id(gate_idSEXP);
  input_parameter<Rcpp::IntegerVector>::type gate_type(gate_typeSEXP);
  input_parameter<Rcpp::IntegerVector>::type child_id(child_idSEXP);
  input_parameter<Rcpp::IntegerVector>::type child_begin(child_beginSEXP);
  input_parameter<Rcpp::IntegerVector>::type child_end(child_endSEXP);
  input_parameter<int>::type top_id(top_idSEXP);
  // The routine returns an Rcpp::List, so wrap passes on the same R object without copying its
  // elements, and the holder keeps it protected once the temporary list is gone.
  rcpp_result_gen =
      Rcpp::wrap(mocus_cpp_impl(gate_id, gate_type, child_id, child_begin, child_end, top_id));
  return rcpp_result_gen;
  END_RCPP
}

SEXP _brackmoor_prob_direct_cpp_impl(SEXP exprSEXP, SEXP event_namesSEXP, SEXP probsSEXP,
                                     SEXP max_splitsSEXP, SEXP methodSEXP,
                                     SEXP max_nodesSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  // Passed on unconverted. R keeps the arguments of a .Call protected until it returns, so the raw
  // SEXP stays valid throughout the routine.
  input_parameter<SEXP>::type expr(exprSEXP);
  input_parameter<Rcpp::CharacterVector>::type event_names(event_namesSEXP);
  // Needs a dim attribute: a plain numeric vector is refused, even one of the right length.
  input_parameter<Rcpp::NumericMatrix>::type probs(probsSEXP);
  input_parameter<double>::type max_splits(max_splitsSEXP);
  // Accepts exactly one string; which strings are valid is not checked in this frame.
  input_parameter<std::string>::type method(methodSEXP);
  input_parameter<double>::type max_nodes(max_nodesSEXP);
  rcpp_result_gen = Rcpp::wrap(
      prob_direct_cpp_impl(expr, event_names, probs, max_splits, method, max_nodes));
  return rcpp_result_gen;
  END_RCPP
}

// Both matrices must have dimensions, but whether these and the length of failure_rows agree is
// not checked at this level.
SEXP _brackmoor_quantify_prob_cpp_impl(SEXP probsSEXP, SEXP truth_eventsSEXP,
                                       SEXP failure_rowsSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  input_parameter<Rcpp::NumericMatrix>::type probs(probsSEXP);
  input_parameter<Rcpp::IntegerMatrix>::type truth_events(truth_eventsSEXP);
  input_parameter<Rcpp::LogicalVector>::type failure_rows(failure_rowsSEXP);
  rcpp_result_gen = Rcpp::wrap(quantify_prob_cpp_impl(probs, truth_events, failure_rows));
  return rcpp_result_gen;
  END_RCPP
}

// Alphabetical by registered name.
static const R_CallMethodDef call_entries[] = {
    {"_brackmoor_absorb_cpp_impl", (DL_FUNC)&_brackmoor_absorb_cpp_impl, 3},
    {"_brackmoor_absorb_strings_cpp", (DL_FUNC)&_brackmoor_absorb_strings_cpp, 5},
    {"_brackmoor_cutsets_bottomup_cpp", (DL_FUNC)&_brackmoor_cutsets_bottomup_cpp, 10},
    {"_brackmoor_cutsets_dd_cpp", (DL_FUNC)&_brackmoor_cutsets_dd_cpp, 11},
    {"_brackmoor_dd_test_formula_cpp", (DL_FUNC)&_brackmoor_dd_test_formula_cpp, 9},
    {"_brackmoor_dd_test_pairs_cpp", (DL_FUNC)&_brackmoor_dd_test_pairs_cpp, 3},
    {"_brackmoor_mocus_cpp_impl", (DL_FUNC)&_brackmoor_mocus_cpp_impl, 6},
    {"_brackmoor_prob_direct_cpp_impl", (DL_FUNC)&_brackmoor_prob_direct_cpp_impl, 6},
    {"_brackmoor_quantify_prob_cpp_impl", (DL_FUNC)&_brackmoor_quantify_prob_cpp_impl, 3},
    {NULL, NULL, 0}};

// R finds this function by name when it loads the library, so the part after R_init_ has to match
// the library's name.
void R_init_brackmoor(DllInfo* dll) {
  // The NULLs stand for the .C, .Fortran and .External tables. R reads call_entries up to its row
  // of NULLs, so a new routine must be entered above that row.
  R_registerRoutines(dll, NULL, call_entries, NULL, NULL);
  // Turns off the search for unregistered symbols, so a routine missing from call_entries cannot
  // be reached by its name from R.
  R_useDynamicSymbols(dll, FALSE);
}

}  // extern "C"
