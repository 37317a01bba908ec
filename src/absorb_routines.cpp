// The absorption routines: a family of event sets from R reduced to its
// minimal sets, returned as integer vectors or as text.
#include <cstdint>
#include <string>
#include <vector>

#include "core/bits.hpp"
#include "interrupt_check.h"
#include "listing_to_strings.h"
#include "read_sets.h"
#include "routines.h"
#include "sets/bit_sets.hpp"
#include "sets/listing.hpp"
#include "sets/minimal_sets.hpp"

namespace {

// An event that is written out must have a key that names it and it alone;
// otherwise the text would show another event's name or none. Events that no
// minimal set holds are never written, so their ranks may be anything.
void check_written_ranks(const BitSets& family, const std::vector<std::int32_t>& kept,
                         const std::vector<std::int32_t>& keys, const Rcpp::IntegerVector& rank) {
  const std::size_t words = static_cast<std::size_t>(family.words);
  std::vector<std::uint64_t> written(words, 0);
  for (std::int32_t t : kept) {
    const std::uint64_t* row = family.row(static_cast<std::size_t>(t));
    for (std::size_t w = 0; w < words; ++w) written[w] |= row[w];
  }
  const std::size_t n = keys.size();
  std::vector<std::int64_t> first(n, -1);   // first event holding each key
  std::vector<std::int64_t> second(n, -1);  // another event holding it
  for (std::size_t e = 0; e < n; ++e) {
    const std::int32_t k = keys[e];
    if (k < 0 || static_cast<std::size_t>(k) >= n) continue;
    const std::size_t key = static_cast<std::size_t>(k);
    if (first[key] < 0) {
      first[key] = static_cast<std::int64_t>(e);
    } else if (second[key] < 0) {
      second[key] = static_cast<std::int64_t>(e);
    }
  }
  for (std::size_t w = 0; w < words; ++w) {
    bmcore::for_each_bit(written[w], [&](int b) {
      const std::size_t e = 64 * w + static_cast<std::size_t>(b);
      const std::string event = "event " + std::to_string(e + 1);
      const std::int32_t k = keys[e];
      if (k < 0 || static_cast<std::size_t>(k) >= n) {
        const int given = rank[static_cast<R_xlen_t>(e)];
        const std::string shown = given == NA_INTEGER ? "NA" : std::to_string(given);
        Rcpp::stop("absorb_strings_cpp(): " + event + " is in a minimal set but its rank (" +
                   shown + ") is not in 1..n_events.");
      }
      const std::size_t key = static_cast<std::size_t>(k);
      const std::int64_t other = first[key] != static_cast<std::int64_t>(e) ? first[key] : second[key];
      if (other >= 0) {
        Rcpp::stop("absorb_strings_cpp(): " + event + " is in a minimal set but shares rank " +
                   std::to_string(k + 1) + " with event " + std::to_string(other + 1) +
                   "; ranks must be distinct.");
      }
    });
  }
}

}  // namespace

Rcpp::List absorb_cpp_impl(Rcpp::IntegerVector events, Rcpp::IntegerVector sizes, int n_events) {
  hook_guard guard;
  const BitSets family = read_sets(events, sizes, n_events);
  std::vector<std::int32_t> set_sizes;
  const std::vector<std::int32_t> kept = minimal_sets(family, &set_sizes);

  const std::size_t words = static_cast<std::size_t>(family.words);
  Rcpp::List result(static_cast<R_xlen_t>(kept.size()));
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::size_t t = static_cast<std::size_t>(kept[i]);
    SEXP set = Rf_allocVector(INTSXP, set_sizes[t]);
    SET_VECTOR_ELT(result, static_cast<R_xlen_t>(i), set);
    int* out = INTEGER(set);
    const std::uint64_t* row = family.row(t);
    // Visiting only the 1 bits gives the same ascending event numbers as a
    // test of every event, at a cost that follows the set's size.
    for (std::size_t w = 0; w < words; ++w) {
      const int base = static_cast<int>(64 * w) + 1;
      bmcore::for_each_bit(row[w], [&out, base](int b) { *out++ = base + b; });
    }
  }
  return result;
}

Rcpp::CharacterVector absorb_strings_cpp(Rcpp::IntegerVector events, Rcpp::IntegerVector sizes,
                                         int n_events, Rcpp::IntegerVector rank,
                                         Rcpp::CharacterVector names) {
  hook_guard guard;
  if (rank.size() != static_cast<R_xlen_t>(n_events) ||
      names.size() != static_cast<R_xlen_t>(n_events)) {
    Rcpp::stop("absorb_strings_cpp(): rank and names must have length n_events.");
  }
  const BitSets family = read_sets(events, sizes, n_events);
  const std::vector<std::int32_t> kept = minimal_sets(family);

  std::vector<std::int32_t> keys(static_cast<std::size_t>(n_events));
  for (int i = 0; i < n_events; ++i) {
    keys[static_cast<std::size_t>(i)] = rank[i] == NA_INTEGER ? -1 : rank[i] - 1;
  }
  check_written_ranks(family, kept, keys, rank);
  return listing_to_strings(kept_order(family, kept, keys), keys, names);
}
