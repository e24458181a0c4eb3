#include "base/containers/ref_array.h"

#include <gtest/gtest.h>

#include "base/char_string.h"
#include "base/math/vector.h"

namespace {

// Counts live elements so that frees are observable (ASan reports the rest).
struct Tracked {
  static int alive;
  int value = 7;
  Tracked() { ++alive; }
  Tracked(const Tracked&) { ++alive; }
  ~Tracked() { --alive; }
};
int Tracked::alive = 0;

}  // namespace

TEST(RefArray, AllocateZeroGivesCounterAndDataThatReleaseFrees) {
  RefArray<int> a;
  EXPECT_TRUE(a.isNull());
  a.allocate(0);
  EXPECT_NE(a.counter, nullptr);
  EXPECT_NE(a.data, nullptr);
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(a.counter->refCount, 1);
  a.release();
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.counter, nullptr);
  EXPECT_EQ(a.count, 0);
}

TEST(RefArray, SharedElementsLiveUntilTheLastHolderReleases) {
  Tracked::alive = 0;
  {
    RefArray<Tracked> a;
    a.allocate(4);
    EXPECT_EQ(Tracked::alive, 4);
    RefArray<Tracked> b(a);
    RefArray<Tracked> c;
    c = b;
    EXPECT_EQ(a.counter->refCount, 3);
    EXPECT_EQ(c.data, a.data);
    EXPECT_EQ(c.count, 4);

    a.release();
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(Tracked::alive, 4);
    EXPECT_EQ(b[3].value, 7);  // still valid for the others
    b.release();
    EXPECT_EQ(c.counter->refCount, 1);
    EXPECT_EQ(c[0].value, 7);
    c.release();
    EXPECT_EQ(Tracked::alive, 0);
  }
  {
    // Going out of scope drops the holder too.
    RefArray<Tracked> a;
    a.allocate(2);
    { RefArray<Tracked> b = a; }
    EXPECT_EQ(Tracked::alive, 2);
  }
  EXPECT_EQ(Tracked::alive, 0);
}

TEST(RefArray, AssignmentToItselfOrToAnotherHolderKeepsTheElements) {
  Tracked::alive = 0;
  RefArray<Tracked> a;
  a.allocate(3);
  RefArray<Tracked>& alias = a;
  a = alias;
  ASSERT_FALSE(a.isNull());
  EXPECT_EQ(a.counter->refCount, 1);
  EXPECT_EQ(a.count, 3);
  EXPECT_EQ(a[2].value, 7);

  RefArray<Tracked> b(a);
  a = b;  // same array through a different handle
  EXPECT_EQ(a.counter->refCount, 2);
  EXPECT_EQ(Tracked::alive, 3);

  RefArray<Tracked> other;
  other.allocate(5);
  EXPECT_EQ(Tracked::alive, 8);
  other = a;  // drops the five, shares the three
  EXPECT_EQ(Tracked::alive, 3);
  EXPECT_EQ(a.counter->refCount, 3);
  a.release();
  b.release();
  other.release();
  EXPECT_EQ(Tracked::alive, 0);
}

TEST(RefArray, WrappedMemoryIsNeverFreed) {
  int owned[3] = {1, 2, 3};
  RefArray<int> w(owned, 3);
  EXPECT_EQ(w.counter, nullptr);
  RefArray<int> c1(w);
  RefArray<int> c2;
  c2 = c1;
  EXPECT_EQ(c2[1], 2);
  c1.release();
  c2.release();
  w.release();
  EXPECT_TRUE(w.isNull());
  EXPECT_EQ(w.count, 0);
  EXPECT_EQ(owned[2], 3);

  // A view taking over from an owning handle drops only the owned array.
  ZUtils::Vector points[1] = {ZUtils::Vector(1, 2, 3)};
  RefArray<ZUtils::Vector> v;
  v.allocate(2);
  RefArray<ZUtils::Vector> view(points, 1);
  v = view;
  EXPECT_EQ(v.counter, nullptr);
  EXPECT_EQ(v[0].y, 2.0f);
  v.release();
  EXPECT_EQ(points[0].z, 3.0f);
}

TEST(RefArray, ElementStrideMatchesTheStoredLayout) {
  RefArray<ZUtils::Vector> v;
  v.allocate(3);
  EXPECT_EQ(reinterpret_cast<char*>(&v[2]) - reinterpret_cast<char*>(&v[0]), 24);
  RefArray<float> f;
  f.allocate(3);
  EXPECT_EQ(reinterpret_cast<char*>(&f[2]) - reinterpret_cast<char*>(&f[0]), 8);
  v.release();
  f.release();
}

TEST(RefArray, StringArraysReleaseEveryString) {
  using ZUtils::CharString;
  CharString survivor;
  {
    RefArray<CharString> s;
    s.allocate(3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s[i].ptr(), nullptr) << "new strings hold no buffer";
    s[0] = "alpha";
    s[1] = "a somewhat longer text that needs its own buffer";
    s[2] = s[0];
    survivor = s[1];
    RefArray<CharString> copy(s);
    s.release();
    EXPECT_STREQ(copy[2].ptr(), "alpha");
    copy.release();  // frees "alpha" and drops one holder of the long text
  }
  EXPECT_STREQ(survivor.ptr(), "a somewhat longer text that needs its own buffer");
}
