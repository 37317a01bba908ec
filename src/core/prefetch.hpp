// A hint to load a cache line that will be read soon, so that its miss
// overlaps other work (a no-op where the compiler offers no such hint).
#pragma once

namespace bmcore {

inline void prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

}  // namespace bmcore
