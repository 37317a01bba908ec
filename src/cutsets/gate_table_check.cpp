/*
 * Walks the gate rows once in evaluation order and turns the first broken rule into a message with
 * its row, entry and position numbers. The checks build on each other: column lengths come first,
 * then the row number, then its child range, then each child, so every index is tested before it
 * is used to read an array. The walk carries one flag per gate row, set after a row's children
 * have passed, which later rows consult for their gate children.
 */
#include "cutsets/gate_table_check.hpp"

#include <vector>

namespace bmcore {
namespace {

// R's NA in a logical vector.
constexpr std::int32_t kLogicalNa = INT32_MIN;

std::string str(std::int64_t x) { return std::to_string(x); }

}  // namespace

std::string gate_table_problem(const GateTable& table, const GateTableLengths& lengths) {
  // The loop below reads both arrays at any valid gate row, so their lengths must match before the
  // first read.
  if (lengths.child_begin != table.n_gates || lengths.child_end != table.n_gates) {
    return "child_begin and child_end must have one entry per gate row (type has " +
           str(table.n_gates) + " entries, child_begin " + str(lengths.child_begin) +
           ", child_end " + str(lengths.child_end) + ")";
  }
  if (lengths.child_is_gate != lengths.child) {
    return "child_is_gate must have one entry per child entry (child has " +
           str(lengths.child) + " entries, child_is_gate " + str(lengths.child_is_gate) + ")";
  }
  if (table.n_order < 1) return "order is empty; its last entry must be the top gate";

  // A gate counts as evaluated once an earlier position of order has listed
  // it. Requiring every gate child to be evaluated already is exactly what the
  // engines need, and a cycle could never satisfy it: the gate of the cycle
  // listed first would have an unevaluated child.
  std::vector<char> evaluated(static_cast<std::size_t>(table.n_gates), 0);
  for (std::int32_t pos = 0; pos < table.n_order; ++pos) {
    const std::int32_t g = table.order[pos];
    if (g < 0 || g >= table.n_gates) {
      return "order position " + str(pos) + " holds " + str(g) +
             ", which is not a gate row (there are " + str(table.n_gates) +
             " gate rows, numbered from 0)";
    }
    const std::int64_t begin = table.child_begin[g];
    const std::int64_t end = table.child_end[g];
    // The range is half open. begin equal to end passes as a gate without children, and end may
    // equal the child length: with 5 entries, 3 to 5 covers entries 3 and 4.
    if (begin < 0 || begin > end || end > lengths.child) {
      return "the child entries of gate row " + str(g) + " (child_begin " + str(begin) +
             ", child_end " + str(end) + ") are not a range within child, which has " +
             str(lengths.child) + " entries";
    }
    for (std::int64_t k = begin; k < end; ++k) {
      const std::int32_t c = table.child[k];
      const std::int32_t is_gate = table.child_is_gate[k];
      // NA is a nonzero integer, so without this earlier test it would pass for a gate child in
      // the branch below.
      if (is_gate == kLogicalNa) {
        return "child_is_gate is NA at child entry " + str(k) + " (a child of gate row " +
               str(g) + ")";
      }
      if (is_gate != 0) {
        if (c < 0 || c >= table.n_gates) {
          return "child entry " + str(k) + " of gate row " + str(g) + " names gate row " +
                 str(c) + ", which does not exist (there are " + str(table.n_gates) +
                 " gate rows)";
        }
        // The flag of row g is still clear here unless g was listed before, so a gate naming
        // itself as child is reported too. With gate 0 reading gate 1, order 1, 0 passes and order
        // 0, 1 stops at position 0.
        if (!evaluated[c]) {
          return "gate row " + str(g) + " comes in order (position " + str(pos) +
                 ") before its child gate row " + str(c) +
                 "; every gate must follow its gate children, so the gates may not form a "
                 "cycle";
        }
      } else if (c < 0 || c >= table.n_events) {
        return "child entry " + str(k) + " of gate row " + str(g) + " names event " + str(c) +
               ", which does not exist (there are " + str(table.n_events) + " events)";
      }
    }
    evaluated[g] = 1;
  }
  return "";
}

}  // namespace bmcore
