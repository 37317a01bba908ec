// Listed sets as an R character vector of event names joined by "*".
#pragma once

#include <Rcpp.h>

#include <cstdint>
#include <vector>

#include "sets/listing.hpp"

// One UTF-8 string per listed set, in output order, without attributes. Key k
// is shown as names[i] for the position i with rank[i] == k (see paste); NA
// names show as "". Names are translated to UTF-8 once per call.
// Throws whatever the interrupt hook throws; the partial result is released.
Rcpp::CharacterVector listing_to_strings(const Listing& listing,
                                         const std::vector<std::int32_t>& rank,
                                         Rcpp::CharacterVector names);
