// Diagrams built directly on a node table, to check the table from outside:
// the pairs function whose size depends on the variable order, and small
// formulas given as columns together with their truth tables.
#pragma once

#include <cstdint>
#include <vector>

#include "dd/table.hpp"

namespace bmdd {

// Outcome of a self-test build. When `complete` is false the node limit was
// reached and only `rows` (the node count at that moment) is meaningful.
struct PairsOutcome {
  bool complete = true;
  double rows = 0;  // non-terminal nodes of the result, or the count at the limit
  double made = 0;  // nodes of the table, terminals included
};

// Builds x0·y0 + x1·y1 + … over n_pairs pairs in a fresh ordinary table that
// holds at most max_nodes nodes. `interleaved` puts each pair on adjacent
// levels (2i, 2i+1); otherwise the x come first (i) and the y after (n + i).
// Precondition: n_pairs ≤ 1073741823, so that levels stay below the terminal
// level; a negative count builds nothing. Throws what the interrupt hook throws.
PairsOutcome build_pairs(int n_pairs, bool interleaved, unsigned long long max_nodes);

// Operator codes of formula nodes; any code not listed is an exclusive or.
constexpr int kFormulaAnd = 1;
constexpr int kFormulaOr = 2;
constexpr int kFormulaNot = 3;
constexpr int kFormulaVote = 5;

// A formula in columns. Node i combines the argument entries j with
// arg_begin[i] ≤ j < arg_end[i]; entry j is formula node arg_value[j] when
// arg_kind[j] is 0, the variable of level arg_value[j] when it is 1, and the
// table node with id arg_value[j] for any other kind. node_param[i] is the
// threshold of a vote node.
struct FormulaColumns {
  const int* node_op;
  const int* node_param;
  const int* arg_begin;
  const int* arg_end;
  const int* arg_kind;
  const int* arg_value;
  int n_nodes;
};

// Thrown by build_formula when an argument entry takes a node id that the
// table does not hold at that moment.
struct BadNodeId {
  int entry;
  int id;
};

struct FormulaOutcome {
  bool complete = true;
  double rows = 0;   // node count after the optional collection, or at the limit
  double made = 0;   // node count before the collection
  double freed = 0;  // nodes removed by the collection
  bool inputs_first = true;  // every node's children have smaller ids
  std::vector<int> roots;    // diagram of each formula node
};

// Builds the diagram of every formula node in `table` (ordinary mode), in
// index order, and when do_collect is set collects the table with every
// formula node as a root. Preconditions: every argument entry lies within the
// argument columns, kind-0 values are formula node indices (a node not built
// yet reads as false), variable levels are below the terminal level, and every
// NOT node has an argument. Throws BadNodeId (see above) and what the
// interrupt hook throws; the node limit ends the build with complete = false.
FormulaOutcome build_formula(Table& table, const FormulaColumns& formula, bool do_collect);

// Writes the truth table of every root: 2^n_vars rows per root, root after
// root, 1 where the root is true. Variable l is true in row r when bit l of r
// is set. Preconditions: roots are ids of `table`, n_vars ≤ 30 and every level
// in the roots' diagrams is below n_vars; `out` has room for all cells.
// Polls the interrupt hook every 65536 cells.
void truth_table(const Table& table, const std::vector<int>& roots, int n_vars, int* out);

}  // namespace bmdd
