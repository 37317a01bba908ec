// Reading a family of event sets from R vectors.
#pragma once

#include <Rcpp.h>

#include "sets/bit_sets.hpp"

// Builds the family whose set j takes the next sizes[j] entries of `events`
// (event numbers from 1; a size of 0, below 0 or NA gives an empty set), over
// `n_events` events. Entries of `events` past those the sizes take are ignored.
// The sets are as wide as the largest valid event number they hold needs
// (words_for_events of it), which can be less than n_events asks.
// Stops with an R error when the positive sizes add up to more than the length
// of `events`, the sets number 2^31 or more, or the family would need more
// memory than the machine has (all checked before reading), and when an
// event number read is NA, below 1 or above `n_events`.
// Asks R about a user interrupt after every 65536th set and throws
// Rcpp::internal::InterruptedException when there is one.
BitSets read_sets(Rcpp::IntegerVector events, Rcpp::IntegerVector sizes, int n_events);
