#pragma once
// Pointers in item order with each one's first position beside them: a
// window's fill asks "is this printer shown?" once per printer, and a scan
// of the order made that quadratic. Appends and lookups are constant time;
// an insert or erase in the middle, which moves the items after it anyway,
// moves their positions too. Not locked: the owner locks both at once.
#include <cstddef>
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
    auto found = first_.find(item);
    return found == first_.end() ? -1 : static_cast<int>(found->second);
  }

  void insert(std::size_t index, T* item) {
    if (index > items_.size()) index = items_.size();
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), item);
    if (index + 1 < items_.size())
      for (auto& [key, position] : first_)
        if (position >= index) ++position;
    auto [entry, added] = first_.try_emplace(item, index);
    if (!added && entry->second > index) entry->second = index;
  }

  void erase(std::size_t index) {
    if (index >= items_.size()) return;
    T* item = items_[index];
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    for (auto& [key, position] : first_)
      if (position > index) --position;
    auto entry = first_.find(item);
    if (entry == first_.end() || entry->second != index) return;
    // Its first copy went: a later copy, if any, is first now.
    for (std::size_t i = index; i < items_.size(); ++i) {
      if (items_[i] == item) {
        entry->second = i;
        return;
      }
    }
    first_.erase(entry);
  }

  void assign(std::vector<T*> items) {
    items_ = std::move(items);
    first_.clear();
    first_.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) first_.try_emplace(items_[i], i);
  }

  std::vector<T*> take() {
    first_.clear();
    return std::exchange(items_, {});
  }

 private:
  std::vector<T*> items_;
  std::unordered_map<T*, std::size_t> first_;
};

}  // namespace wf::app
