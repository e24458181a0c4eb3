#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "base/math/box.h"
#include "base/math/color.h"
#include "base/math/matrix.h"
#include "base/math/transform.h"
#include "tests/base/math/math_test_util.h"

using namespace ZUtils;
using mathtest::diag;
using mathtest::sameBits;

TEST(MathTypes, MatrixKindConstructors) {
  alignas(Matrix) unsigned char storage[sizeof(Matrix)];
  std::memset(storage, 0x7f, sizeof storage);
  Matrix* m = new (storage) Matrix(2);
  for (int k = 0; k < 9; ++k) {
    unsigned char bytes[4];
    std::memcpy(bytes, &m->element(k), 4);
    EXPECT_EQ(bytes[0], 0x7f) << "Matrix(2) must leave storage as it was";
  }
  new (storage) Matrix(0);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(m->element(k), 0.0f);
  new (storage) Matrix(1);
  EXPECT_TRUE(sameBits(*m, diag(1, 1, 1)));

  m->makeZero();
  EXPECT_TRUE(sameBits(*m, diag(0, 0, 0)));
  m->makeIdentity();
  EXPECT_TRUE(sameBits(*m, diag(1, 1, 1)));
}

TEST(MathTypes, TraceTransformKinds) {
  alignas(TraceTransform) unsigned char storage[sizeof(TraceTransform)];
  std::memset(storage, 0x7f, sizeof storage);
  TraceTransform* t = new (storage) TraceTransform(0);
  EXPECT_TRUE(sameBits(t->m, diag(0, 0, 0)));
  EXPECT_EQ(t->offset.x, 0.0);
  EXPECT_EQ(t->offset.y, 0.0);
  EXPECT_EQ(t->offset.z, 0.0);

  std::memset(storage, 0x7f, sizeof storage);
  new (storage) TraceTransform(1);
  EXPECT_TRUE(sameBits(t->m, diag(1, 1, 1)));
  EXPECT_EQ(t->offset.z, 0.0);

  std::memset(storage, 0x7f, sizeof storage);
  new (storage) TraceTransform(5);
  EXPECT_EQ(storage[0], 0x7f);
  EXPECT_EQ(storage[63], 0x7f);

  t->offset = TracePoint(1, 2, 3);
  t->makeIdentity();
  EXPECT_TRUE(sameBits(t->m, diag(1, 1, 1)));
  EXPECT_EQ(t->offset.x, 0.0);
}

TEST(MathTypes, TransformConversionsNarrowAndWiden) {
  const Matrix m(Vector(1, 2, 3), Vector(4, 5, 6), Vector(7, 8, 9));
  const TraceTransform wide(m, TracePoint(0.1, 1e9 + 0.25, -2.5));
  const Transform narrow(wide);
  EXPECT_TRUE(sameBits(narrow.m, m));
  EXPECT_EQ(narrow.offset.x, 0.1f);
  EXPECT_EQ(narrow.offset.y, 1e9f);
  const TraceTransform back(narrow);
  EXPECT_EQ(back.offset.x, double(0.1f));
  EXPECT_EQ(back.offset.z, -2.5);
}

TEST(MathTypes, ProductsWithPoints) {
  const Matrix m(Vector(1, 2, 3), Vector(4, 5, 6), Vector(7, 8, 9));
  const Vector p = m * Vector(1, 10, 100);
  EXPECT_EQ(p.x, 741.0f);
  EXPECT_EQ(p.y, 852.0f);
  EXPECT_EQ(p.z, 963.0f);

  const Transform t(m, Vector(1, 1, 1));
  const Vector q = t * Vector(1, 0, 0);
  EXPECT_EQ(q.x, 2.0f);
  EXPECT_EQ(q.z, 4.0f);

  const TraceTransform tt(diag(1, 1, 1), TracePoint(1e9 + 0.25, 0, 0));
  EXPECT_EQ((tt * Vector(0.5f, 0, 0)).x, 1e9 + 0.75);
}

TEST(MathTypes, StorageLayoutOfRecords) {
  // Channel records and scene values depend on these byte positions.
  const TraceTransform t(diag(1, 2, 3), TracePoint(4, 5, 6));
  unsigned char bytes[64];
  std::memcpy(bytes, &t, 64);
  float f8;
  double d0;
  std::memcpy(&f8, bytes + 32, 4);
  std::memcpy(&d0, bytes + 40, 8);
  EXPECT_EQ(f8, 3.0f);
  EXPECT_EQ(d0, 4.0);

  const AColor c(Color(0.1f, 0.2f, 0.3f), 0.5f);
  float cf[4];
  std::memcpy(cf, &c, 16);
  EXPECT_EQ(cf[2], 0.3f);
  EXPECT_EQ(cf[3], 0.5f);

  Box b(Vector(-1, -2, -3), Vector(1, 2, 3));
  Box e;
  initEmptyBox(e);
  float bf[6];
  std::memcpy(bf, &e, 24);
  EXPECT_EQ(bf[0], 1e20f);
  EXPECT_EQ(bf[5], -1e20f);
  e = b;
  std::memcpy(bf, &e, 24);
  EXPECT_EQ(bf[1], -2.0f);
  EXPECT_EQ(bf[3], 1.0f);
}
