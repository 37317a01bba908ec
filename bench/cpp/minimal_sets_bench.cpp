// Times minimal_sets on large random families and prints one TSV row per case:
// case, n_sets, n_events, kept, seconds, sets_per_second.
//
// Usage: minimal_sets_bench [--quick]
//   --quick  only the families of 10^5 sets (a few seconds in all)
//
// The families mix fresh random sets (2 to 8 events) with copies of earlier
// sets and earlier sets grown by one to three events, so that absorption and
// duplicate removal both do real work, as they do on cut sets of real trees.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sets/bit_sets.hpp"
#include "sets/minimal_sets.hpp"

namespace {

struct Case {
  std::string name;
  std::size_t n_sets;
  int n_events;
};

BitSets random_family(std::size_t n_sets, int n_events, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> event(0, n_events - 1);
  std::uniform_int_distribution<int> size(2, 8);
  std::uniform_int_distribution<int> extra(1, 3);
  BitSets family{words_for_events(n_events), {}};
  const std::size_t words = static_cast<std::size_t>(family.words);
  family.bits.assign(n_sets * words, 0);
  auto put = [&family](std::size_t s, int e) {
    family.row(s)[e / 64] |= std::uint64_t{1} << (e % 64);
  };
  for (std::size_t s = 0; s < n_sets; ++s) {
    const unsigned kind = s == 0 ? 0 : static_cast<unsigned>(rng() % 4);
    if (kind == 0 || kind == 1) {
      for (int k = size(rng); k > 0; --k) put(s, event(rng));
    } else {
      const std::size_t earlier = rng() % s;
      std::memcpy(family.row(s), family.row(earlier), words * sizeof(std::uint64_t));
      if (kind == 3) {
        for (int k = extra(rng); k > 0; --k) put(s, event(rng));
      }
    }
  }
  return family;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  std::vector<Case> cases = {
      {"1e5_sets_200_events", 100000, 200},
      {"1e5_sets_2000_events", 100000, 2000},
  };
  if (!quick) {
    cases.push_back({"1e6_sets_200_events", 1000000, 200});
    cases.push_back({"1e6_sets_2000_events", 1000000, 2000});
  }

  std::printf("case\tn_sets\tn_events\tkept\tseconds\tsets_per_second\n");
  std::uint64_t seed = 1;
  for (const Case& c : cases) {
    const BitSets family = random_family(c.n_sets, c.n_events, seed++);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::int32_t> kept = minimal_sets(family);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double seconds = elapsed.count();
    std::printf("%s\t%zu\t%d\t%zu\t%.4f\t%.0f\n", c.name.c_str(), c.n_sets, c.n_events,
                kept.size(), seconds, seconds > 0 ? static_cast<double>(c.n_sets) / seconds : 0.0);
    std::fflush(stdout);
  }
  return 0;
}
