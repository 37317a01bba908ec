// Status codes of the engines that stop at a caller's limit.
#pragma once

#include <cstdint>

namespace bmcore {

constexpr std::int32_t kStatusOk = 0;
constexpr std::int32_t kStatusTooManySets = 1;
constexpr std::int32_t kStatusTooManyNodes = 2;
constexpr std::int32_t kStatusTooManySplits = 3;

// Returns the text of a status code: "ok", "too many sets", "too many nodes",
// "too many splits", and "not a formula" for any other code. Never fails; the
// text is a string constant.
const char* status_text(std::int32_t status);

}  // namespace bmcore
