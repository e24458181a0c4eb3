#include "base/containers/table.h"

#include <gtest/gtest.h>

#include "base/char_string.h"

using ZUtils::CharString;

namespace {

TEST(Table, StepGrowthOnAppend) {
  Table<int> t(1000);
  t.append(0);
  EXPECT_EQ(t.capacity, 1000);
  for (int i = 1; i < 1000; ++i) t.append(i);
  EXPECT_EQ(t.capacity, 1000);
  t.append(1000);  // the 1001st element
  EXPECT_EQ(t.capacity, 2000);
  EXPECT_EQ(t.count, 1001);
  for (int i = 0; i < 1001; ++i) ASSERT_EQ(t[i], i);
}

TEST(Table, GrowthRuleCases) {
  struct Case {
    int step;
    int startCapacity;  // reached with an exact resize first (0: none)
    int n;
    int exact;
    int expect;
  } cases[] = {
      {1000, 0, 1000, 0, 2000},  // next multiple strictly above
      {1000, 0, 1000, 1, 1000}, {1000, 0, 1001, 0, 2000}, {1000, 0, 999, 0, 1000}, {0, 3, 10, 0, 12},  // 3, 6, 12
      {0, 0, 10, 0, 10},        {0, 3, 10, 1, 10},        {100, 0, 1, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.step << " cap " << c.startCapacity << " n " << c.n);
    Table<int> t(c.step);
    if (c.startCapacity) t.resize(c.startCapacity, 1);
    t.resize(c.n, c.exact);
    EXPECT_EQ(t.capacity, c.expect);
    EXPECT_EQ(t.count, c.n);
  }
}

TEST(Table, DoublingFromEmpty) {
  Table<int> t;
  int expect[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
  for (int i = 0; i < 9; ++i) {
    t.append(i);
    EXPECT_EQ(t.capacity, expect[i]) << "after " << (i + 1) << " appends";
  }
}

TEST(Table, FreeMemKeepsTheStep) {
  Table<int> t(100);
  for (int i = 0; i < 150; ++i) t.append(i);
  EXPECT_EQ(t.capacity, 200);
  t.freeMem();
  EXPECT_EQ(t.count, 0);
  EXPECT_EQ(t.capacity, 0);
  EXPECT_EQ(t.data, nullptr);
  EXPECT_EQ(t.step, 100);
  t.append(1);
  EXPECT_EQ(t.capacity, 100);
}

TEST(Table, SwapExchangesTheStep) {
  Table<int> a(1000), b(0);
  a.append(7);
  b.swap(a);
  EXPECT_EQ(a.step, 0);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(b.step, 1000);
  EXPECT_EQ(b[0], 7);
  for (int i = 0; i < 3; ++i) a.append(i);
  EXPECT_EQ(a.capacity, 4);  // doubling after the swap
}

TEST(Table, ShrinkingKeepsStringsAlive) {
  Table<CharString> t(0);
  const char* words[] = {"zero", "one", "two", "three", "four"};
  for (const char* w : words) t.append(CharString(w));
  CharString kept(t[3]);
  EXPECT_EQ(kept.refCount(), 2);
  t.resize(2);
  EXPECT_EQ(kept.refCount(), 2);  // not released by the shrink
  t.resize(5);
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(t[i].ptr(), words[i]);
  t.freeMem();
  EXPECT_EQ(kept.refCount(), 1);
}

TEST(Table, GrowthMovesStringsBySharing) {
  Table<CharString> t(0);
  CharString a("alpha");
  t.append(a);
  EXPECT_EQ(a.refCount(), 2);
  for (int i = 0; i < 20; ++i) t.append(CharString("x"));
  EXPECT_EQ(t[0].ptr(), a.ptr());
  EXPECT_EQ(a.refCount(), 2);
}

TEST(Table, AppendOwnElementAcrossGrowth) {
  Table<CharString> s(0);
  s.append(CharString("a"));
  s.append(s[0]);  // capacity 1 -> 2: the source lives in the old array
  s.append(s[1]);
  EXPECT_STREQ(s[2].ptr(), "a");
  Table<int> t(0);
  t.append(5);
  t.append(t[0]);
  EXPECT_EQ(t[1], 5);
}

TEST(Table, AppendTable) {
  Table<int> a(10), b(0), empty(0);
  for (int i = 0; i < 3; ++i) a.append(i);
  for (int i = 0; i < 12; ++i) b.append(100 + i);
  a.appendTable(empty);
  EXPECT_EQ(a.count, 3);
  EXPECT_EQ(a.capacity, 10);
  a.appendTable(b);
  ASSERT_EQ(a.count, 15);
  EXPECT_EQ(a.capacity, 20);
  EXPECT_EQ(a[2], 2);
  EXPECT_EQ(a[3], 100);
  EXPECT_EQ(a[14], 111);
  a.appendTable(a);  // onto itself
  ASSERT_EQ(a.count, 30);
  EXPECT_EQ(a[15], 0);
  EXPECT_EQ(a[29], 111);
}

}  // namespace
