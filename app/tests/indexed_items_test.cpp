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

// Random inserts, appends, erasures and reorders, the positions compared
// with a front search after every `checkEvery`-th step on average, so that
// runs of changes pile up between lookups.
void runMixedChanges(int poolSize, int steps, unsigned checkEvery, unsigned eraseWeight) {
  std::vector<int> pool(static_cast<std::size_t>(poolSize));
  PositionedItems indexed;
  std::vector<int*> model;
  std::mt19937 random(44);
  for (int step = 0; step < steps; ++step) {
    const unsigned what = random() % (10 + eraseWeight);
    int* item = &pool[random() % pool.size()];
    if (what < 4) {
      indexed.insert(model.size(), item);
      model.push_back(item);
    } else if (what < 6) {
      const std::size_t at = random() % (model.size() + 1);
      indexed.insert(at, item);
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), item);
    } else if (what == 6) {
      std::shuffle(model.begin(), model.end(), random);
      indexed.assign(model);
    } else if (!model.empty()) {
      const std::size_t at = random() % model.size();
      indexed.erase(at);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    }
    if (random() % checkEvery != 0) continue;
    ASSERT_EQ(indexed.items(), model) << "step " << step;
    for (int& k : pool) ASSERT_EQ(indexed.find(&k), frontSearch(model, &k)) << "step " << step;
  }
}

TEST(IndexedItemsTest, EveryPositionMatchesAFrontSearchThroughMixedChanges) {
  const struct {
    const char* what;
    int pool, steps;
    unsigned checkEvery, eraseWeight;
  } cases[] = {
      // Few items: copies, removal of a first copy, inserts ahead of a copy.
      {"few items, checked each step", 6, 4000, 1, 3},
      {"few items, changes piling up", 6, 4000, 7, 3},
      // Many items, mostly removed again: stale entries outnumber the items.
      {"many items, long removal runs", 300, 6000, 25, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    runMixedChanges(c.pool, c.steps, c.checkEvery, c.eraseWeight);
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
