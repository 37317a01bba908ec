// R routines that exercise the diagram node table directly.
#include <Rcpp.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "dd/self_tests.hpp"
#include "dd/table.hpp"
#include "interrupt_check.h"
#include "routines.h"

namespace {

// A truth table has 1 << n_vars rows, counted in an int: 30 variables give 1073741824 rows, while
// 31 would overflow the shift.
constexpr int kMaxVars = 30;
// Beyond this many pairs the separated order would need levels that reach the
// terminals' level.
constexpr int kMaxPairs = 1073741823;

// Truncates toward zero; infinity stands for "no limit".
unsigned long long node_limit(double max_nodes, const char* routine) {
  // NaN compares false with everything, so it needs its own test; R's NA for doubles is a NaN and
  // is refused here too.
  if (std::isnan(max_nodes) || max_nodes < 0) {
    Rcpp::stop("%s(): max_nodes must be a non-negative number.", routine);
  }
  // The constant is 2^64, the first double that no longer fits; converting it or infinity to an
  // unsigned integer would be undefined, so such limits saturate. A limit of 2.9 becomes 2.
  if (max_nodes >= 18446744073709551616.0) return ~0ULL;
  return static_cast<unsigned long long>(max_nodes);
}

// Result of both routines when the node limit stops a build: it has no other fields, so callers
// must look at status first.
Rcpp::List too_many_nodes(double rows) {
  return Rcpp::List::create(Rcpp::Named("status") = "too many nodes",
                            Rcpp::Named("rows") = rows);
}

// Checks everything build_formula assumes of its columns, before any work.
void check_formula(Rcpp::IntegerVector node_op, Rcpp::IntegerVector node_param,
                   Rcpp::IntegerVector arg_begin, Rcpp::IntegerVector arg_end,
                   Rcpp::IntegerVector arg_kind, Rcpp::IntegerVector arg_value, int n_vars) {
  const char* routine = "dd_test_formula_cpp";
  if (n_vars == NA_INTEGER || n_vars < 0 || n_vars > kMaxVars) {
    Rcpp::stop("%s(): n_vars must be between 0 and %d.", routine, kMaxVars);
  }
  const R_xlen_t m = node_op.size();
  if (m > INT32_MAX) Rcpp::stop("%s(): too many formula nodes.", routine);
  // The loop below indexes these columns by node, so their lengths are settled first. Longer
  // columns pass and their extra entries are ignored.
  if (node_param.size() < m || arg_begin.size() < m || arg_end.size() < m) {
    Rcpp::stop("%s(): node_param, arg_begin and arg_end need an entry for each of the %d "
               "formula nodes.",
               routine, static_cast<int>(m));
  }
  // An entry takes its kind and its value from the same position, so the shorter column sets how
  // many entries are usable.
  const R_xlen_t n_entries = std::min(arg_kind.size(), arg_value.size());
  for (R_xlen_t i = 0; i < m; ++i) {
    const int begin = arg_begin[i];
    const int end = arg_end[i];
    if (begin == NA_INTEGER || end == NA_INTEGER) {
      Rcpp::stop("%s(): arg_begin and arg_end of node %d must not be NA.", routine,
                 static_cast<int>(i));
    }
    // An empty range reads no entries, so its bounds may lie anywhere, even below zero; only NOT
    // cannot do without an argument.
    if (begin >= end) {
      if (node_op[i] == bmdd::kFormulaNot) {
        Rcpp::stop("%s(): NOT node %d has no argument.", routine, static_cast<int>(i));
      }
      continue;
    }
    // With begin < end known, testing the two ends covers the whole range: begin 2 and end 5 read
    // entries 2 to 4 and need at least 5 entries.
    if (begin < 0 || end > n_entries) {
      Rcpp::stop("%s(): the argument entries %d to %d of node %d lie outside arg_kind and "
                 "arg_value (%d entries).",
                 routine, begin, end - 1, static_cast<int>(i), static_cast<int>(n_entries));
    }
    for (int j = begin; j < end; ++j) {
      const int value = arg_value[j];
      // NA is the smallest int, so the test for negative values catches it. A node may name itself
      // or a later one. Kinds other than 0 and 1 pass unchecked, because the ids they may use
      // depend on how far the table has grown; build_formula tests those.
      if (arg_kind[j] == 0 && (value < 0 || value >= m)) {
        Rcpp::stop("%s(): argument entry %d names formula node %d, but there are %d nodes.",
                   routine, j, value, static_cast<int>(m));
      }
      if (arg_kind[j] == 1 && (value < 0 || value >= n_vars)) {
        Rcpp::stop("%s(): argument entry %d names variable level %d, outside 0 to %d.",
                   routine, j, value, n_vars - 1);
      }
    }
  }
}

}  // namespace

Rcpp::List dd_test_pairs_cpp(int n_pairs, bool interleaved, double max_nodes) {
  hook_guard guard;
  const unsigned long long limit = node_limit(max_nodes, "dd_test_pairs_cpp");
  // NA would otherwise pass as a negative count, which is accepted and builds nothing.
  if (n_pairs == NA_INTEGER || n_pairs > kMaxPairs) {
    Rcpp::stop("dd_test_pairs_cpp(): n_pairs must be a number up to %d.", kMaxPairs);
  }
  const bmdd::PairsOutcome out = bmdd::build_pairs(n_pairs, interleaved, limit);
  if (!out.complete) return too_many_nodes(out.rows);
  return Rcpp::List::create(Rcpp::Named("status") = "ok", Rcpp::Named("rows") = out.rows,
                            Rcpp::Named("made") = out.made);
}

Rcpp::List dd_test_formula_cpp(Rcpp::IntegerVector node_op, Rcpp::IntegerVector node_param,
                               Rcpp::IntegerVector arg_begin, Rcpp::IntegerVector arg_end,
                               Rcpp::IntegerVector arg_kind, Rcpp::IntegerVector arg_value,
                               int n_vars, double max_nodes, bool do_collect) {
  // Constructed first and therefore destroyed last, after the table, whichever way the routine
  // ends.
  hook_guard guard;
  const char* routine = "dd_test_formula_cpp";
  const unsigned long long limit = node_limit(max_nodes, routine);
  check_formula(node_op, node_param, arg_begin, arg_end, arg_kind, arg_value, n_vars);

  // The columns are bare pointers into the R vectors, which the parameters keep alive for the
  // whole call. The node count fits an int because check_formula has already bounded it.
  const bmdd::FormulaColumns formula{node_op.begin(),  node_param.begin(), arg_begin.begin(),
                                     arg_end.begin(),  arg_kind.begin(),   arg_value.begin(),
                                     static_cast<int>(node_op.size())};
  // False selects the ordinary mode, the one build_formula requires.
  bmdd::Table table(limit, false);
  bmdd::FormulaOutcome out;
  try {
    out = bmdd::build_formula(table, formula, do_collect);
  } catch (const bmdd::BadNodeId& bad) {
    // The table is declared outside the try block, so its size here is still the one at the moment
    // of the throw.
    Rcpp::stop("%s(): argument entry %d takes node id %d, but the table holds nodes 0 to %d "
               "at that point.",
               routine, bad.entry, bad.id, table.size() - 1);
  }
  if (!out.complete) return too_many_nodes(out.rows);

  // R's allocation error must unwind the table's memory and the hook guard,
  // so the matrix is allocated under unwind protection.
  const int rows = 1 << n_vars;
  const int cols = formula.n_nodes;
  Rcpp::LogicalMatrix truth(
      Rcpp::unwindProtect([&] { return Rf_allocMatrix(LGLSXP, rows, cols); }));
  // R stores matrices by column, which matches the root-after-root output: column i is formula
  // node i. Row 5, counted from 0, is binary 101, so variables 0 and 2 are true there.
  bmdd::truth_table(table, out.roots, n_vars, truth.begin());

  return Rcpp::List::create(Rcpp::Named("status") = "ok", Rcpp::Named("rows") = out.rows,
                            Rcpp::Named("made") = out.made, Rcpp::Named("freed") = out.freed,
                            Rcpp::Named("inputs_first") = out.inputs_first,
                            Rcpp::Named("truth") = truth);
}
