// Top-event probability from an enumerated truth table.
#pragma once

#include <cstddef>
#include <vector>

namespace bmcore {
namespace prob {

// Column-major views of the inputs. probs has n_cases rows and n_events
// columns; truth has n_truth_rows rows and n_events columns, an entry of 1
// meaning the event occurs (any other value: it does not).
struct TruthTable {
  const int* truth;
  std::size_t n_truth_rows;
  std::size_t n_events;
};

// For every case i, the sum over the failing truth rows (ascending) of the
// product over events (column 0 upwards) of p or 1 - p. `failing` lists the
// failing truth rows in ascending order. Writes n_cases values to `out`.
// Does no allocation and never polls for interrupts.
void quantify_truth_table(const double* probs, std::size_t n_cases, const TruthTable& table,
                          const std::vector<std::size_t>& failing, double* out);

}  // namespace prob
}  // namespace bmcore
