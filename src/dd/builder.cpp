/*
 * Keeps the diagrams of built items alive while reads are outstanding and decides when the node
 * table is compacted. An item passes through finish(), one consume() per announced read, and then
 * release. settle() and a failed make() both reach collect(), which changes node ids, so callers
 * must fetch ids again through diagram() afterwards.
 */
#include "dd/builder.hpp"

#include <algorithm>

namespace bmdd {

Builder::Builder(Table& table, std::size_t n_items, Rule rule, Early early)
    : table_(table),
      rule_(rule),
      threshold_(table.max_nodes / 2),
      early_(early),
      early_at_(early.floor),
      diagram_(n_items, -1),
      uses_(n_items, 0) {}

void Builder::finish(int item, int diagram) {
  diagram_[static_cast<std::size_t>(item)] = diagram;
  built_.push_back(item);
}

void Builder::consume(int item) {
  const std::size_t i = static_cast<std::size_t>(item);
  // Release happens exactly when the count reaches zero, so the reads must have been announced
  // with add_uses() beforehand.
  if (--uses_[i] == 0) diagram_[i] = -1;
}

void Builder::settle() {
  if (early_at_ != 0 && static_cast<unsigned long long>(table_.size()) >= early_at_) collect();
  const unsigned long long limit = table_.max_nodes;
  const unsigned long long size = static_cast<unsigned long long>(table_.size());
  if (rule_ == Rule::kHalfFull) {
    if (2 * size >= limit) collect();
    return;
  }
  // Collection pays only when the table is nearly full; after each attempt
  // wait until half of the remaining room is used before trying again.
  if (size < threshold_) return;
  if (2 * size >= limit) collect();
  const unsigned long long now = static_cast<unsigned long long>(table_.size());
  // With a limit of 1000 the first threshold is 500; a collection that leaves 200 nodes sets the
  // next to 200 + 800 / 2 = 600. The comparison keeps the unsigned subtraction from wrapping.
  threshold_ = now + (limit > now ? (limit - now) / 2 : 0);
}

void Builder::collect() {
  // Released items hold -1, which is no node id, so they must go before the roots are gathered.
  built_.erase(std::remove_if(built_.begin(), built_.end(),
                              [this](int x) { return uses_[static_cast<std::size_t>(x)] <= 0; }),
               built_.end());
  roots_.clear();
  for (int x : built_) roots_.push_back(diagram_[static_cast<std::size_t>(x)]);
  table_.collect(roots_);
  // roots_ runs parallel to built_, and the table has overwritten its entries with the new ids.
  for (std::size_t i = 0; i < built_.size(); ++i) {
    diagram_[static_cast<std::size_t>(built_[i])] = roots_[i];
  }
  if (early_.floor > 0) {
    const unsigned long long left = static_cast<unsigned long long>(table_.size());
    // With kCacheSized, 10000 nodes left give 32768, 20000 give 40000, and 200000 exceed the cap
    // and give 0.
    early_at_ = left <= early_.cap ? std::max(early_.floor, 2 * left) : 0;
  }
}

}  // namespace bmdd
