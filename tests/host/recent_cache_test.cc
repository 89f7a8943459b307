// SPDX-License-Identifier: MIT
#include "host/recent_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace irtall::host {
namespace {

// What is used again stays; what has gone longest unused goes first.
TEST(RecentCache, KeepsTheMostRecentlyUsedWithinItsRoom) {
  RecentCache<int> cache(3);
  cache.Insert("A", 1);
  cache.Insert("B", 2);
  cache.Insert("C", 3);
  ASSERT_NE(nullptr, cache.Find("A"));  // A is now the most recent
  cache.Insert("D", 4);                 // B goes
  EXPECT_EQ(nullptr, cache.Find("B"));
  for (auto [key, value] : {std::pair{"A", 1}, {"C", 3}, {"D", 4}}) {
    ASSERT_NE(nullptr, cache.Find(key)) << key;
    EXPECT_EQ(value, *cache.Find(key)) << key;
  }
  EXPECT_EQ(3u, cache.size());
  // A long run of new keys leaves the room as it was.
  for (int i = 0; i < 1000; ++i)
    cache.Insert("K" + std::to_string(i), i);
  EXPECT_EQ(3u, cache.size());
  EXPECT_EQ(999, *cache.Find("K999"));
  cache.Clear();
  EXPECT_EQ(nullptr, cache.Find("K999"));
}

}  // namespace
}  // namespace irtall::host
