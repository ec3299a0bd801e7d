#pragma once
// Pointers in item order with each one's first position beside them: a
// window's fill asks "is this printer shown?" once per printer, and a scan
// of the order made that quadratic. The positions are exact below a mark;
// an insert or erase lowers the mark to where it changed the order, and
// the next lookup past the mark brings the positions up to date once, so
// appends and lookups are constant time and a run of removals costs no
// more than the removals themselves. Not locked: the owner locks it.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace wf::app {

template <class T>
class IndexedItems {
 public:
  const std::vector<T*>& items() const { return items_; }
  std::size_t size() const { return items_.size(); }
  T* at(std::size_t index) const { return items_[index]; }

  // The first position of `item`, else -1.
  int find(T* item) const {
    if (const auto position = exactPosition(item)) return static_cast<int>(*position);
    catchUp();
    const auto position = exactPosition(item);
    return position ? static_cast<int>(*position) : -1;
  }

  void insert(std::size_t index, T* item) {
    if (index > items_.size()) index = items_.size();
    const bool appended = index == items_.size();
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), item);
    if (appended && exactUpTo_ == index) {
      note(item, index);
      exactUpTo_ = items_.size();
    } else {
      exactUpTo_ = std::min(exactUpTo_, index);
    }
  }

  void erase(std::size_t index) {
    if (index >= items_.size()) return;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    exactUpTo_ = std::min(exactUpTo_, index);
  }

  void assign(std::vector<T*> items) {
    items_ = std::move(items);
    first_.clear();
    exactUpTo_ = 0;
  }

  std::vector<T*> take() {
    first_.clear();
    exactUpTo_ = 0;
    return std::exchange(items_, {});
  }

 private:
  // Below the mark every listed item's entry is its first position; an
  // entry that does not point at its item below the mark means nothing.
  std::optional<std::size_t> exactPosition(T* item) const {
    auto entry = first_.find(item);
    if (entry == first_.end() || entry->second >= exactUpTo_ || items_[entry->second] != item) return {};
    return entry->second;
  }

  // Records `at` unless the item already has a good earlier position.
  void note(T* item, std::size_t at) const {
    auto [entry, added] = first_.try_emplace(item, at);
    if (added) return;
    const std::size_t known = entry->second;
    if (known < at && items_[known] == item) return;
    entry->second = at;
  }

  void catchUp() const {
    // Entries of items gone since are dropped once they outnumber the items.
    if (first_.size() > 2 * items_.size() + 64) {
      first_.clear();
      exactUpTo_ = 0;
    }
    for (std::size_t i = exactUpTo_; i < items_.size(); ++i) note(items_[i], i);
    exactUpTo_ = items_.size();
  }

  std::vector<T*> items_;
  mutable std::unordered_map<T*, std::size_t> first_;
  mutable std::size_t exactUpTo_ = 0;
};

}  // namespace wf::app
