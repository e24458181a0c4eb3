#include "base/counted_ptr.h"

#include <gtest/gtest.h>

namespace {

int g_baseDeleted = 0;
int g_derivedDeleted = 0;

struct Sampler {
  virtual ~Sampler() { ++g_baseDeleted; }
  virtual int sample() const { return 1; }
};
struct VectorSampler : Sampler {
  ~VectorSampler() override { ++g_derivedDeleted; }
  int sample() const override { return 3; }
};

class CountedPtrTest : public ::testing::Test {
 protected:
  void SetUp() override { g_baseDeleted = g_derivedDeleted = 0; }
};

TEST_F(CountedPtrTest, LastHolderDeletesThroughVirtualDestructor) {
  CountedPtr<Sampler> a;
  a.reset(new VectorSampler);
  {
    CountedPtr<Sampler> b(a);
    EXPECT_EQ(a.getCount(), 2);
    EXPECT_EQ(b->sample(), 3);
    a.release();
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(b.getCount(), 1);
    EXPECT_EQ(g_derivedDeleted, 0);
  }
  EXPECT_EQ(g_derivedDeleted, 1);
  EXPECT_EQ(g_baseDeleted, 1);
}

TEST_F(CountedPtrTest, AssignmentDeletesTheOldObjectOfTheLastHolder) {
  CountedPtr<Sampler> a(new Sampler), b(new VectorSampler);
  a = b;
  EXPECT_EQ(g_baseDeleted, 1);  // a's old object
  EXPECT_EQ(g_derivedDeleted, 0);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a.getCount(), 2);
}

TEST_F(CountedPtrTest, ResetOfASharedHolderStartsANewCount) {
  CountedPtr<Sampler> a(new Sampler);
  CountedPtr<Sampler> b(a);
  b.reset(new VectorSampler);
  EXPECT_EQ(a.getCount(), 1);
  EXPECT_EQ(b.getCount(), 1);
  EXPECT_EQ(a->sample(), 1);
  EXPECT_EQ(g_baseDeleted, 0);
  b.reset(nullptr);  // a count for no object: released without deleting anything
  EXPECT_EQ(b.getCount(), 1);
  EXPECT_EQ(g_derivedDeleted, 1);
  b.release();
  EXPECT_EQ(b.count, nullptr);
}

TEST_F(CountedPtrTest, SelfAssignmentKeepsTheObject) {
  CountedPtr<Sampler> a(new Sampler);
  CountedPtr<Sampler>& same = a;
  a = same;
  EXPECT_EQ(g_baseDeleted, 0);
  EXPECT_EQ(a.getCount(), 1);
  EXPECT_EQ(a->sample(), 1);
  CountedPtr<Sampler> b(a);
  a = b;  // same object through another holder
  EXPECT_EQ(a.getCount(), 2);
}

TEST_F(CountedPtrTest, EmptyCopiesStayEmpty) {
  CountedPtr<Sampler> a;
  CountedPtr<Sampler> b(a);
  EXPECT_EQ(b.count, nullptr);
  EXPECT_EQ(b.ptr, nullptr);
  b = a;
  EXPECT_EQ(b.count, nullptr);
  CountedPtr<VectorSampler> d(new VectorSampler);
  CountedPtr<Sampler> base(d);  // shared through the base class
  EXPECT_EQ(d.getCount(), 2);
}

}  // namespace
