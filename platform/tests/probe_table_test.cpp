#include "platform/probe_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace wf {
namespace {

// Keys that share a few hashes on purpose, so runs are long, wrap around
// the end of the table and are cut in the middle by erasures.
struct Slot {
  std::uint32_t key = 0;  // 0: free
  int value = 0;
  explicit operator bool() const { return key != 0; }
  std::size_t hash() const { return crowdedHash(key); }
  static std::size_t crowdedHash(std::uint32_t key) { return key % 7 == 0 ? ~std::size_t{0} : key % 5; }
};

Slot* findKey(ProbeTable<Slot>& table, std::uint32_t key) {
  return table.find(Slot::crowdedHash(key), [key](const Slot& s) { return s.key == key; });
}

TEST(ProbeTable, EveryKeyLeftIsFoundAfterErasuresInAnyOrder) {
  for (const std::uint32_t stride : {1u, 3u, 7u, 11u}) {
    ProbeTable<Slot> table;
    std::set<std::uint32_t> live;
    for (std::uint32_t key = 1; key <= 300; ++key) {
      ASSERT_EQ(table.insert({key, static_cast<int>(key) * 2})->key, key);
      live.insert(key);
    }
    // Erase a third, in an order that depends on the stride.
    for (std::uint32_t n = 0, key = 1; n < 100; ++n, key = (key + stride * 13) % 300 + 1) {
      if (!live.count(key)) continue;
      Slot* slot = findKey(table, key);
      ASSERT_NE(slot, nullptr) << key;
      table.erase(slot);
      live.erase(key);
    }
    for (std::uint32_t key = 1; key <= 300; ++key) {
      const Slot* slot = findKey(table, key);
      if (!live.count(key)) {
        EXPECT_EQ(slot, nullptr) << "stride " << stride << " key " << key;
        continue;
      }
      ASSERT_NE(slot, nullptr) << "stride " << stride << " key " << key;
      EXPECT_EQ(slot->value, static_cast<int>(key) * 2);
    }
    table.clear();
    EXPECT_EQ(findKey(table, *live.begin()), nullptr);
    EXPECT_EQ(table.insert({5, 1})->value, 1);
    EXPECT_NE(findKey(table, 5), nullptr);
  }
}

// Keys in sequence, and keys that differ only in their high bits (which,
// taken as their own hash, would all share one slot of a table of 1,024),
// land in distinct slots about as often as random keys.
TEST(ProbeTable, MixedHashSpreadsKeysInSequence) {
  for (const int shift : {0, 20}) {
    std::set<std::size_t> seen;
    for (std::uint64_t key = 1; key <= 1024; ++key) seen.insert(mixedHash(key << shift) & 1023);
    EXPECT_GT(seen.size(), 600u) << "shift " << shift;
  }
  EXPECT_NE(mixedHash(1), mixedHash(2));
}

}  // namespace
}  // namespace wf
