// Handing a refined table over to a channel: only its sole holder may, and
// only when it was made to be handed over.

#include "meshfile/subdiv/adoptable_array.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(AdoptableArray, SoleHolderHandsItsElementsOver) {
  RefArray<int> a;
  allocateAdoptable(a, 4);
  for (int i = 0; i < 4; ++i) a[i] = i + 1;
  int* taken = takeArray(a);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(taken[3], 4);
  std::free(taken);  // the taker's now; a second free would show under the sanitizers
}

TEST(AdoptableArray, SharedOrOrdinaryArraysStayWithTheirHolders) {
  RefArray<int> shared;
  allocateAdoptable(shared, 3);
  RefArray<int> other = shared;
  EXPECT_EQ(takeArray(shared), nullptr);
  EXPECT_EQ(shared.data, other.data);
  EXPECT_EQ(shared.count, 3);

  RefArray<int> ordinary;
  ordinary.allocate(3);
  EXPECT_EQ(takeArray(ordinary), nullptr);
  EXPECT_NE(ordinary.data, nullptr);

  int wrapped[2] = {1, 2};
  RefArray<int> borrowed(wrapped, 2);
  EXPECT_EQ(takeArray(borrowed), nullptr);
}
