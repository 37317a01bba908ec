/*
 * Picks the narrowest key width: a span of 5 takes 3 bits, so 21 keys fit a chunk.
 */
#include "sets/run_order.hpp"

RunPacking RunPacking::for_keys(std::int64_t min_key, std::int64_t max_key) {
  const std::uint64_t span = static_cast<std::uint64_t>(max_key - min_key);
  int bits = 1;
  while (bits < 64 && (span >> bits) != 0) ++bits;
  return RunPacking{min_key, bits, 64 / bits};
}
