/*
 * Exercises the diagram table on a disjunction of pairs under two variable orders, on formulas
 * given as columns, and by evaluating diagrams on every assignment. Both builders report running
 * out of nodes as complete = false instead of passing the exception on. Roots from build_formula
 * can go to truth_table with the same table.
 */
#include "dd/self_tests.hpp"

#include "core/interrupt.hpp"

namespace bmdd {

PairsOutcome build_pairs(int n_pairs, bool interleaved, unsigned long long max_nodes) {
  Table table(max_nodes, false);
  PairsOutcome out;
  int r = 0;
  try {
    for (int i = 0; i < n_pairs; ++i) {
      int a, b;
      if (interleaved) {
        b = table.mk(2 * i + 1, 0, 1);
        a = table.mk(2 * i, 0, 1);
      } else {
        b = table.mk(n_pairs + i, 0, 1);
        a = table.mk(i, 0, 1);
      }
      // Adds "a and b" to the disjunction. With 3 pairs the final diagram has 6 decision nodes
      // interleaved but 14 separated, where it must remember which a were true.
      r = table.ite(r, 1, table.ite(a, b, 0));
    }
  } catch (const TooManyNodes&) {
    out.complete = false;
    out.rows = table.size();
    return out;
  }
  out.made = table.size();
  std::vector<char> marks;
  // The table also holds nodes left over from intermediate results; marking from r counts just
  // those the final diagram uses.
  table.mark({r}, marks);
  double reached = 0;
  for (char m : marks) reached += m;
  out.rows = reached;
  return out;
}

namespace {

// The counting fold: after argument x, c[l] is the function "at least l of
// the arguments so far", for l up to k.
int vote(Table& table, const std::vector<int>& args, int k) {
  if (k <= 0) return 1;
  if (args.size() < static_cast<std::size_t>(k)) return 0;
  std::vector<int> c(static_cast<std::size_t>(k) + 1, 0);
  c[0] = 1;
  for (int x : args) {
    // Descending l keeps c[l - 1] at its value before x. Ascending, with k = 2, the first argument
    // would set c[1] = x and then c[2] = x, counting it twice.
    for (int l = k; l >= 1; --l) c[l] = table.ite(x, c[l - 1], c[l]);
  }
  return c[k];
}

int combine(Table& table, int op, int param, const std::vector<int>& args) {
  if (op == kFormulaNot) return table.ite(args.front(), 0, 1);
  if (op == kFormulaVote) return vote(table, args, param);
  if (args.empty()) return 0;
  int acc = args.front();
  for (std::size_t j = 1; j < args.size(); ++j) {
    const int x = args[j];
    if (op == kFormulaAnd) {
      acc = table.ite(acc, x, 0);
    } else if (op == kFormulaOr) {
      acc = table.ite(acc, 1, x);
    } else {
      // Any other op code is exclusive or, folded into parity: three true arguments give true.
      acc = table.ite(acc, table.ite(x, 0, 1), x);
    }
  }
  return acc;
}

}  // namespace

FormulaOutcome build_formula(Table& table, const FormulaColumns& formula, bool do_collect) {
  FormulaOutcome out;
  out.roots.assign(formula.n_nodes, 0);
  std::vector<int> args;
  try {
    for (int i = 0; i < formula.n_nodes; ++i) {
      args.clear();
      for (int j = formula.arg_begin[i]; j < formula.arg_end[i]; ++j) {
        const int kind = formula.arg_kind[j];
        const int value = formula.arg_value[j];
        if (kind == 0) {
          // Nodes before i have their root by now; a later one would read as 0, false.
          args.push_back(out.roots[value]);
        } else if (kind == 1) {
          args.push_back(table.mk(value, 0, 1));
        } else {
          if (value < 0 || value >= table.size()) throw BadNodeId{j, value};
          args.push_back(value);
        }
      }
      out.roots[i] = combine(table, formula.node_op[i], formula.node_param[i], args);
    }
    out.made = table.size();
    if (do_collect) out.freed = static_cast<double>(table.collect(out.roots));
  } catch (const TooManyNodes&) {
    out.complete = false;
    out.rows = table.size();
    return out;
  }
  out.rows = table.size();
  // Upward scans over ids, as in count_sizes, rely on children having smaller ids than their
  // parents.
  for (int id = 2; id < table.size(); ++id) {
    if (table.lo[id] >= id || table.hi[id] >= id) out.inputs_first = false;
  }
  return out;
}

void truth_table(const Table& table, const std::vector<int>& roots, int n_vars, int* out) {
  const std::uint64_t rows = std::uint64_t{1} << n_vars;
  std::uint64_t cell = 0;
  for (int root : roots) {
    // Bit l of r is the variable at level l. With n_vars = 2, row 3 of the second root lands in
    // cell 4 + 3 = 7.
    for (std::uint64_t r = 0; r < rows; ++r, ++cell) {
      bmcore::poll_at(cell, bmcore::kPollEvery65536);
      int node = root;
      while (node >= 2) node = (r >> table.level[node]) & 1u ? table.hi[node] : table.lo[node];
      out[cell] = node == 1;
    }
  }
}

}  // namespace bmdd
