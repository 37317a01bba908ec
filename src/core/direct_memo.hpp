// A direct-mapped memo: one entry per slot, overwritten on collision.
//
// The memo tables of the engines (if-then-else of the node table, `without`
// of the minimal solutions, `assign` of the formula store) share one rule:
// the number of slots is a power of two that follows the size of the store it
// serves, doubling while it is smaller, but never past 2^22 slots; when it
// grows it is emptied, since the old entries would land in other slots,
// unless its user stores them again (follow_keeping). Callers hash their keys (fmix-based) and compare the entry's
// key themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bmcore {

// `Entry` is a plain struct holding a key and a value; its default members
// (`Entry{}`) make the empty entry, which must match no key that callers look
// up.
template <typename Entry>
class DirectMemo {
 public:
  // The memo stops growing at this many slots.
  static constexpr std::size_t kMaxSlots = std::size_t{1} << 22;

  // An empty memo of `slots` slots. Precondition: slots is a power of two.
  explicit DirectMemo(std::size_t slots) : entries_(slots, Entry{}) {}

  std::size_t size() const { return entries_.size(); }

  // The entry in the slot of `hash` (its low bits): for the caller to compare
  // with its key, and to overwrite when storing.
  Entry& at(std::uint64_t hash) { return entries_[hash & (entries_.size() - 1)]; }
  const Entry& at(std::uint64_t hash) const { return entries_[hash & (entries_.size() - 1)]; }

  // Follows a store of `count` items: when the memo has fewer slots than
  // that and fewer than kMaxSlots, doubles once and empties itself.
  // Returns whether it grew.
  bool follow(std::size_t count) {
    if (entries_.size() >= count || entries_.size() >= kMaxSlots) return false;
    entries_.assign(entries_.size() * 2, Entry{});
    return true;
  }

  // Follows like follow(), but keeps the entries: once the memo has grown,
  // calls `place` with each entry of the smaller one (empty ones included),
  // for the caller to store it again at its slot. Returns whether it grew.
  template <typename Place>
  bool follow_keeping(std::size_t count, Place&& place) {
    if (entries_.size() >= count || entries_.size() >= kMaxSlots) return false;
    std::vector<Entry> old(entries_.size() * 2, Entry{});
    old.swap(entries_);
    for (const Entry& e : old) place(e);
    return true;
  }

  // Empties every slot; the size stays.
  void clear() { entries_.assign(entries_.size(), Entry{}); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace bmcore
