// The node store of Formula: hash-consing, support sets and table growth.
#include "prob/formula.hpp"

#include <stdexcept>

#include "core/hash.hpp"

namespace bmcore {
namespace prob {

namespace {

constexpr std::size_t kInitialSlots = 1024;

std::uint64_t widen(int v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); }

}  // namespace

Formula::Formula(int n_events)
    : words(n_events / 64 + 1),
      slots(kInitialSlots, -1),
      memo(kInitialSlots) {
  intern(Op::Const, {0}, 0);
  intern(Op::Const, {1}, 0);
}

Formula::~Formula() = default;

int Formula::intern(Op o, const std::vector<int>& operands, int p) {
  const auto code = static_cast<std::uint8_t>(o);
  std::uint64_t h = fmix(widen(p) * 256 + code + 1);
  for (int a : operands) h = fmix(h ^ (widen(a) + kGolden));

  const std::size_t n_slots = operands.size();
  const std::size_t mask = slots.size() - 1;
  std::size_t s = h & mask;
  for (; slots[s] >= 0; s = (s + 1) & mask) {
    const int n = slots[s];
    if (hash[n] != h || op[n] != code || param[n] != p ||
        count[n] != static_cast<std::int32_t>(n_slots)) {
      continue;
    }
    const std::int32_t* have = args.data() + first[n];
    bool same = true;
    for (std::size_t i = 0; i < n_slots && same; ++i) same = have[i] == operands[i];
    if (same) return n;
  }

  if (o == Op::Event && (operands.empty() || operands[0] < 0 || operands[0] >= 64 * words)) {
    throw std::out_of_range("Formula::intern: event index outside the formula's events");
  }
  const int id = size();
  slots[s] = id;
  op.push_back(code);
  param.push_back(p);
  hash.push_back(h);
  first.push_back(args.size());
  count.push_back(static_cast<std::int32_t>(n_slots));
  args.insert(args.end(), operands.begin(), operands.end());
  const std::size_t base = support.size();
  support.resize(base + words, 0);
  if (o == Op::Event) {
    support[base + operands[0] / 64] |= std::uint64_t{1} << (operands[0] % 64);
  } else if (o != Op::Const) {
    for (int a : operands) {
      if (op[a] == static_cast<std::uint8_t>(Op::Event)) {  // one bit: no need to pass every word
        const int e = args[first[a]];
        support[base + e / 64] |= std::uint64_t{1} << (e % 64);
        continue;
      }
      const std::size_t from = static_cast<std::size_t>(a) * words;
      for (int w = 0; w < words; ++w) support[base + w] |= support[from + w];
    }
  }
  if (slots.size() < 2 * op.size()) grow();
  return id;
}

// Doubles the slot table, keeping it at most half full, and re-inserts every
// node by its stored hash. The memo cannot be re-hashed (its keys would land
// elsewhere), so it is emptied when it grows.
void Formula::grow() {
  const std::size_t n_slots = slots.size() * 2;
  slots.assign(n_slots, -1);
  const std::size_t mask = n_slots - 1;
  for (int n = 0; n < size(); ++n) {
    std::size_t s = hash[n] & mask;
    while (slots[s] >= 0) s = (s + 1) & mask;
    slots[s] = n;
  }
  // The memo has as many slots as the table had: it doubles with it, up to
  // its cap (beyond it a larger memo costs more memory than its extra hits
  // are worth).
  memo.follow(n_slots);
}

std::vector<int> Formula::kids(int n) const {
  const auto begin = args.begin() + static_cast<std::ptrdiff_t>(first[n]);
  return std::vector<int>(begin, begin + count[n]);
}

}  // namespace prob
}  // namespace bmcore
