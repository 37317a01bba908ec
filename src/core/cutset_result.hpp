// The outcome of a cut-set engine, as the routines turn it into an R value.
#pragma once

#include <cstdint>
#include <vector>

#include "sets/listing.hpp"

namespace bmcore {

// Which members an engine sets depends on `status` (status.hpp): the routines
// read `gate` and `limit` (bottom-up) or `total` (diagram) only with status 1,
// `order` and `n` only in the diagram engine's count mode, and `listing` only
// with status 0. An engine that stops at a limit leaves `listing` empty.
struct CutsetResult {
  std::int32_t status = 0;
  std::int32_t gate = 0;    // gate row being evaluated when the set limit was exceeded
  double limit = 0;         // the effective set limit that was exceeded
  double total = 0;         // number of minimal sets, when it exceeds the set limit
  std::vector<std::int32_t> order;  // cut-set orders of the count mode
  std::vector<double> n;            // number of cut sets of each entry of `order`
  Listing listing;                  // the result sets in output order
};

}  // namespace bmcore
