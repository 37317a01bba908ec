#include "read_sets.h"

#include <unistd.h>

#include <cstdint>
#include <limits>

#include "core/interrupt.hpp"
#include "interrupt_check.h"

namespace {

// Bytes of physical memory, or 0 when the system does not say.
double physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && page_size > 0 ? static_cast<double>(pages) * page_size : 0.0;
}

}  // namespace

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

  // The sets are as wide as the largest event they hold, not as n_events:
  // words beyond it would only hold zeros, which change no result, and a
  // large n_events over few events would cost its width for every set.
  const int* event = events.begin();
  int largest = 0;
  for (std::int64_t k = 0; k < total; ++k) {
    const int c = event[k];
    if (c != NA_INTEGER && c <= n_events && c > largest) largest = c;
  }
  BitSets family{words_for_events(largest), {}};
  const double bytes = static_cast<double>(m) * family.words * sizeof(std::uint64_t);
  const double memory = physical_memory();
  if (memory > 0 && bytes > memory) {
    Rcpp::stop("absorb_cpp_impl(): %.0f sets over events up to %d need %.1f GB as bit sets, "
               "more than the %.1f GB of memory of this machine.",
               static_cast<double>(m), largest, bytes / 1e9, memory / 1e9);
  }
  family.bits.assign(static_cast<std::size_t>(m) * static_cast<std::size_t>(family.words), 0);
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
