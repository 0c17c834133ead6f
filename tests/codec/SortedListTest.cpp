#include "codec/SortedList.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// Model: a sorted array where a new entry goes directly behind the last entry
// whose weight is less than or equal to its own.
struct ModelEntry {
  uint32_t weight;
  int32_t node;
};

TEST(SortedList, YieldsTheOrderOfInsertionBehindEqualWeights) {
  const uint32_t seed = 12345;
  SCOPED_TRACE("seed=" + std::to_string(seed));
  std::mt19937 rng(seed);
  auto list = std::make_unique<SortedList<512>>();
  for (int round = 0; round < 50; ++round) {
    list->clear();
    std::vector<ModelEntry> model;
    int32_t nextNode = 0;
    // Insert a batch with many ties (and the largest weights), then merge as
    // the builders do: take two, insert their sum.
    const uint32_t leaves = 1 + rng() % 300;
    for (uint32_t i = 0; i < leaves; ++i) {
      const uint32_t weight = (rng() % 4 == 0) ? 0xFFFFFFFFu - rng() % 2 : rng() % 6;
      ASSERT_TRUE(list->insert(weight, nextNode));
      auto at = model.begin();
      while (at != model.end() && at->weight <= weight) ++at;
      model.insert(at, ModelEntry{weight, nextNode++});
    }
    while (list->size() >= 2) {
      ASSERT_EQ(list->size(), model.size());
      const auto a = list->takeFirst();
      const auto b = list->takeFirst();
      ASSERT_EQ(a.node, model[0].node);
      ASSERT_EQ(b.node, model[1].node);
      ASSERT_EQ(a.weight, model[0].weight);
      model.erase(model.begin(), model.begin() + 2);
      const uint32_t sum = a.weight + b.weight;  // wraps as in the builders
      ASSERT_TRUE(list->insert(sum, nextNode));
      auto at = model.begin();
      while (at != model.end() && at->weight <= sum) ++at;
      model.insert(at, ModelEntry{sum, nextNode++});
    }
    EXPECT_EQ(list->takeFirst().node, model[0].node);
  }
}

TEST(SortedList, RefusesEntriesBeyondItsCapacityAndRestartsSequences) {
  SortedList<3> list;
  EXPECT_TRUE(list.insert(5, 0));
  EXPECT_TRUE(list.insert(5, 1));
  EXPECT_TRUE(list.insert(1, 2));
  EXPECT_FALSE(list.insert(0, 3));
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(list.first().sequence, 2u);
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(list.insert(7, 9));
  EXPECT_EQ(list.first().sequence, 0u);
}

}  // namespace
