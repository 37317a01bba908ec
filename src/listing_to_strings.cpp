#include "listing_to_strings.h"

#include <climits>
#include <string>

#include "sets/paste.hpp"

Rcpp::CharacterVector listing_to_strings(const Listing& listing,
                                         const std::vector<std::int32_t>& rank,
                                         Rcpp::CharacterVector names) {
  const R_xlen_t m = names.size();
  std::vector<std::string> texts(static_cast<std::size_t>(m));
  for (R_xlen_t i = 0; i < m; ++i) {
    SEXP name = STRING_ELT(names, i);
    if (name != NA_STRING) texts[static_cast<std::size_t>(i)] = Rf_translateCharUTF8(name);
  }

  // Each set's text is made in one reused buffer and copied once, into the
  // R string (R keeps one copy of every distinct string, so making the
  // strings is most of the cost of a long listing, with the collections of
  // R's heap that they bring).
  Rcpp::CharacterVector result(static_cast<R_xlen_t>(listing.output_order.size()));
  SEXP out = result;
  paste_each(listing, rank, texts, [out](std::uint64_t p, const char* bytes, std::size_t length) {
    if (length > static_cast<std::size_t>(INT_MAX)) {
      Rcpp::stop("listing_to_strings(): a rendered set is longer than R strings allow.");
    }
    SET_STRING_ELT(out, static_cast<R_xlen_t>(p),
                   Rf_mkCharLenCE(bytes, static_cast<int>(length), CE_UTF8));
  });
  return result;
}
