#include "read_sets.h"

#include <cstdint>
#include <limits>

#include "core/interrupt.hpp"
#include "interrupt_check.h"

BitSets read_sets(Rcpp::IntegerVector events, Rcpp::IntegerVector sizes, int n_events) {
  const R_xlen_t m = sizes.size();
  const int* size = sizes.begin();
  // The set numbers of the engines are 32-bit.
  if (m > std::numeric_limits<std::int32_t>::max()) Rcpp::stop("absorb_cpp_impl(): too many sets (2^31 or more).");
  std::int64_t total = 0;
  for (R_xlen_t j = 0; j < m; ++j) {
    if (size[j] > 0) total += size[j];
  }
  if (total > static_cast<std::int64_t>(events.size())) {
    Rcpp::stop("absorb_cpp_impl(): sizes add up to more than the length of events.");
  }

  BitSets family{words_for_events(n_events), {}};
  family.bits.assign(static_cast<std::size_t>(m) * static_cast<std::size_t>(family.words), 0);
  const int* event = events.begin();
  R_xlen_t i = 0;
  for (R_xlen_t j = 0; j < m; ++j) {
    std::uint64_t* row = family.row(static_cast<std::size_t>(j));
    for (int k = 0; k < size[j]; ++k) {
      const int c = event[i];
      if (c == NA_INTEGER || c < 1 || c > n_events) {
        Rcpp::stop("absorb_cpp_impl(): event index out of range.");
      }
      const unsigned e = static_cast<unsigned>(c - 1);
      row[e >> 6] |= std::uint64_t{1} << (e & 63);
      ++i;
    }
    // Asked directly rather than through the hook: reading is R-side work.
    if ((static_cast<std::uint64_t>(j) & bmcore::kPollEvery65536) == 0) check_interrupt();
  }
  return family;
}
