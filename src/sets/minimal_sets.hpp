// Reduction of a family of sets to its minimal members (absorption).
#pragma once

#include <cstdint>
#include <vector>

#include "sets/bit_sets.hpp"

// Returns the numbers of the sets of `sets` that no other set of the family is
// a proper subset of, keeping only the lowest-numbered of equal sets; ordered
// by ascending size (number of events), then ascending set number. A family
// holding an empty set reduces to its lowest-numbered empty set alone.
// When `sizes` is not null it receives the size of every set (indexed by set
// number, absorbed ones included) once the reduction has finished.
// Precondition: the family has fewer than 2^31 sets.
// Polls the interrupt hook once after sorting by size, then before every
// 4096th set examined; throws whatever the hook throws, leaving `sizes` as it was.
std::vector<std::int32_t> minimal_sets(const BitSets& sets,
                                       std::vector<std::int32_t>* sizes = nullptr);
