#pragma once
// An open-addressed hash table with linear probing, for indexes that hold
// tens of thousands of entries and are searched on hot paths: a lookup reads
// adjacent slots where a chained table reads a bucket, a node and its key,
// and an entry allocates nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace wf {

// A 64-bit key spread over every bit (the finalizer of splitmix64): keys
// issued in sequence, or differing only in their high bits, would otherwise
// crowd into one run of slots that every probe walks.
constexpr std::size_t mixedHash(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return static_cast<std::size_t>(x ^ (x >> 31));
}

// A Slot is default-constructible as free, false when free, and gives the
// hash it was placed by through hash().
template <class Slot>
class ProbeTable {
 public:
  // The slot `match` accepts among those probed from `hash`, or null; valid
  // until the table next changes.
  template <class Match>
  Slot* find(std::size_t hash, Match match) {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = hash & mask(); slots_[i]; i = (i + 1) & mask())
      if (match(slots_[i])) return &slots_[i];
    return nullptr;
  }
  template <class Match>
  const Slot* find(std::size_t hash, Match match) const {
    return const_cast<ProbeTable*>(this)->find(hash, match);
  }

  // The slot now holding `slot`; valid until the table next changes.
  Slot* insert(Slot slot) {
    if ((live_ + 1) * 2 > slots_.size()) grow();
    ++live_;
    return place(std::move(slot));
  }

  // `slot` is one find returned. Later slots of its run move back into the
  // gap, so that no probe stops short at it and none is marked as erased.
  void erase(Slot* slot) {
    --live_;
    std::size_t i = static_cast<std::size_t>(slot - slots_.data());
    for (std::size_t j = i;;) {
      slots_[i] = Slot{};
      for (;;) {
        j = (j + 1) & mask();
        if (!slots_[j]) return;
        const std::size_t home = slots_[j].hash() & mask();
        const bool staysPut = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (!staysPut) break;
      }
      slots_[i] = std::move(slots_[j]);
      i = j;
    }
  }

  void clear() {
    slots_.clear();
    live_ = 0;
  }

 private:
  std::size_t mask() const { return slots_.size() - 1; }

  Slot* place(Slot slot) {
    std::size_t i = slot.hash() & mask();
    while (slots_[i]) i = (i + 1) & mask();
    slots_[i] = std::move(slot);
    return &slots_[i];
  }

  void grow() {
    std::vector<Slot> old(std::max<std::size_t>(64, slots_.size() * 2));
    old.swap(slots_);
    for (Slot& slot : old)
      if (slot) place(std::move(slot));
  }

  std::vector<Slot> slots_;  // a power of two in size, at most half used
  std::size_t live_ = 0;
};

}  // namespace wf
