// A straight-line program over probabilities of independent inputs, compiled
// once and then evaluated for every row of a probability matrix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "prob/op.hpp"

namespace bmcore {
namespace prob {

// Value ids: 0 .. inputs-1 are the matrix columns, `inputs` is the constant
// 0, `inputs` + 1 the constant 1, and every step adds the next id.
//
// Step kinds (operands are value ids, combined in stored order):
//   And x1..xn      product
//   Or x1..xn       1 - prod(1 - p)
//   Xor x1..xn      probability of an odd number of true operands
//   Not x           1 - p
//   Ite c, t, e     p(c) p(t) + (1 - p(c)) p(e)
//   Vote k, x1..xn  probability that at least k operands are true; the first
//                   operand is the threshold itself, not a value id
// Any other operator is evaluated like Or. The operands of one step must be
// independent events; the compiling engines guarantee it.
class Steps {
 public:
  // A program over `inputs` inputs with no steps yet.
  explicit Steps(int inputs) : inputs(inputs), next(inputs + 2) {}

  int inputs;
  int next;  // id of the next step
  std::vector<std::uint8_t> op;
  std::vector<std::uint64_t> first;  // position in args of each step's operands
  std::vector<int> args;

  // Bytes held by the program.
  std::size_t bytes() const { return op.capacity() + first.capacity() * 8 + args.capacity() * 4; }

  int zero() const { return inputs; }
  int one() const { return inputs + 1; }

  // Appends a step and returns its value id. A single operand of any operator
  // but Not is returned as it stands, without a step. Preconditions: Not has
  // one operand, Ite three, Vote a threshold and operands.
  int add(Op kind, const std::vector<int>& operands);

  // Writes the values of `id` for every row to out[0 .. rows-1]. `probs` is
  // column-major with `rows` rows and at least `inputs` columns (it may be
  // null when rows is 0). Rows are evaluated in blocks of at most 512; the
  // interrupt hook is polled before every 64th block and may throw.
  // Precondition: `id` and every operand are valid value ids (below `next`).
  void run(const double* probs, int rows, double* out, int id) const;

  // Number of rows evaluated together for a program of `values` values (the
  // two constants included): 16000000 / values, kept within 1 .. 512. Long
  // programs thus still run several rows per step, which shares each step's
  // dispatch and memory traffic among them; the work area holds the values
  // still needed (see slots()), far fewer than the program's.
  static int block_size(long long values);

  // The work-area slot of every value id from `inputs` on (the two constants
  // in slots 0 and 1): a step's value takes a slot freed by a value that no
  // later step reads, so the work area holds only the values still needed.
  // The value `id` keeps its slot to the end.
  std::vector<int> slots(int id) const;
};

}  // namespace prob
}  // namespace bmcore
