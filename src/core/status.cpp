/*
 * Turns a status code into a string literal, which the caller must not free.
 */
#include "core/status.hpp"

namespace bmcore {

const char* status_text(std::int32_t status) {
  switch (status) {
    case kStatusOk:
      return "ok";
    case kStatusTooManySets:
      return "too many sets";
    case kStatusTooManyNodes:
      return "too many nodes";
    case kStatusTooManySplits:
      return "too many splits";
    // Negative codes land here too.
    default:
      return "not a formula";
  }
}

}  // namespace bmcore
