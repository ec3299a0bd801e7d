// The list view's items with their positions beside them, against a plain
// vector searched from the front as the view once did.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "app/indexed_items.h"

namespace {

using PositionedItems = wf::app::IndexedItems<int>;

int frontSearch(const std::vector<int*>& items, int* item) {
  auto found = std::find(items.begin(), items.end(), item);
  return found == items.end() ? -1 : static_cast<int>(found - items.begin());
}

void expectSameAsFrontSearch(const PositionedItems& indexed, const std::vector<int*>& model, int* pool, int poolSize) {
  ASSERT_EQ(indexed.items(), model);
  for (int k = 0; k < poolSize; ++k)
    ASSERT_EQ(indexed.find(&pool[k]), frontSearch(model, &pool[k])) << "item " << k;
}

TEST(IndexedItemsTest, EveryPositionMatchesAFrontSearchThroughMixedChanges) {
  // Few distinct items, so copies, removals of a first copy and inserts
  // ahead of an existing copy all happen often.
  int pool[6] = {};
  constexpr int kPool = 6;
  PositionedItems indexed;
  std::vector<int*> model;
  std::mt19937 random(44);
  for (int step = 0; step < 4000; ++step) {
    const unsigned what = random() % 10;
    int* item = &pool[random() % kPool];
    if (what < 4) {
      indexed.insert(model.size(), item);
      model.push_back(item);
    } else if (what < 6) {
      const std::size_t at = random() % (model.size() + 1);
      indexed.insert(at, item);
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), item);
    } else if (what < 9 && !model.empty()) {
      const std::size_t at = random() % model.size();
      indexed.erase(at);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (what == 9) {
      std::shuffle(model.begin(), model.end(), random);
      indexed.assign(model);
    }
    expectSameAsFrontSearch(indexed, model, pool, kPool);
  }
}

TEST(IndexedItemsTest, OutOfRangeChangesClampOrDoNothing) {
  int a = 0, b = 0, c = 0;
  PositionedItems indexed;
  indexed.insert(5, &a);  // past the end: appended
  indexed.insert(99, &b);
  EXPECT_EQ(indexed.find(&b), 1);
  indexed.erase(2);  // nothing there
  EXPECT_EQ(indexed.size(), 2u);
  EXPECT_EQ(indexed.find(&c), -1);

  const std::vector<int*> taken = indexed.take();
  EXPECT_EQ(taken, (std::vector<int*>{&a, &b}));
  EXPECT_EQ(indexed.size(), 0u);
  EXPECT_EQ(indexed.find(&a), -1);
  EXPECT_EQ(indexed.find(&b), -1);
}

}  // namespace
