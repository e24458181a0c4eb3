#include "base/math/transform_interpolation.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/base/math/math_test_util.h"

using namespace ZUtils;
using mathtest::columnDot;
using mathtest::det;
using mathtest::diag;
using mathtest::maxDiff;
using mathtest::mul;
using mathtest::rotation;
using mathtest::sameBits;

namespace {

void expectOrthonormal(const Matrix& m, double tol) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(columnDot(m, i, j), i == j ? 1.0 : 0.0, tol) << i << "," << j;
}

struct AxisCase {
  double x, y, z;
};

}  // namespace

TEST(InterpolateMatrix, QuarterTurnBlendsToRigidHalfwayRotation) {
  const AxisCase axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}, {-2, 0.5, 1}};
  for (const AxisCase& ax : axes) {
    SCOPED_TRACE(testing::Message() << "axis " << ax.x << " " << ax.y << " " << ax.z);
    const Matrix r = interpolateMatrix(rotation(ax.x, ax.y, ax.z, 0), rotation(ax.x, ax.y, ax.z, 90), 0.5);
    EXPECT_LT(maxDiff(r, rotation(ax.x, ax.y, ax.z, 45)), 2e-6);
    // A linear blend would give columns of length cos(45 deg) ~ 0.707.
    expectOrthonormal(r, 2e-6);
    EXPECT_GT(det(r), 0.0);
  }
}

TEST(InterpolateMatrix, UniformScalesBlendLinearlyWithoutRotation) {
  const Matrix r = interpolateMatrix(diag(2, 2, 2), diag(4, 4, 4), 0.5);
  EXPECT_TRUE(sameBits(r, diag(3, 3, 3)));
}

TEST(InterpolateMatrix, ScaleAndRotationSeparate) {
  // Rotation about z by 0 and 60 degrees, with a scale 1 -> 3 along x.
  const Matrix a = mul(rotation(0, 0, 1, 0), diag(1, 2, 2));
  const Matrix b = mul(rotation(0, 0, 1, 60), diag(3, 2, 2));
  const Matrix r = interpolateMatrix(a, b, 0.5);
  EXPECT_LT(maxDiff(r, mul(rotation(0, 0, 1, 30), diag(2, 2, 2))), 4e-6);
}

TEST(InterpolateMatrix, ParametersNearTheEndsReturnTheEndsExactly) {
  const Matrix a = mul(rotation(1, 1, 0, 30), diag(1.5f, 0.25f, 2));
  const Matrix b = mul(rotation(0, 1, 1, -70), diag(0.5f, 3, 1));
  EXPECT_TRUE(sameBits(interpolateMatrix(a, b, 1e-7), a));
  EXPECT_TRUE(sameBits(interpolateMatrix(a, b, 0.0), a));
  EXPECT_TRUE(sameBits(interpolateMatrix(a, b, -3.0), a));
  EXPECT_TRUE(sameBits(interpolateMatrix(a, b, 0.9999995), b));
  EXPECT_TRUE(sameBits(interpolateMatrix(a, b, 1.0), b));
  EXPECT_TRUE(sameBits(interpolateMatrix(a, b, 7.0), b));
  // Just inside the thresholds the blend runs and differs from both ends.
  EXPECT_FALSE(sameBits(interpolateMatrix(a, b, 2e-6), a));
  EXPECT_FALSE(sameBits(interpolateMatrix(a, b, 0.999998), b));
}

TEST(InterpolateMatrix, DegenerateColumnFallsBackToLinearBlend) {
  const Matrix rot = rotation(1, 2, 3, 40);
  Matrix flat = rot;
  flat.m[2] = Vector(0, 0, 0);  // flattened object
  Matrix tiny = rot;
  tiny.m[0] = Vector(1e-25f, 0, 0);  // squared length underflows in float
  Matrix dependent = rot;
  dependent.m[1] = dependent.m[0] * 2.0f;  // second column parallel to the first

  struct Case {
    const char* name;
    Matrix a, b;
  } cases[] = {{"zero column in a", flat, rot},
               {"zero column in b", rot, flat},
               {"underflowing column", tiny, rot},
               {"parallel columns", dependent, rot}};
  const double t = 0.25;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Matrix r = interpolateMatrix(c.a, c.b, t);
    for (int k = 0; k < 9; ++k) {
      EXPECT_EQ(r.element(k), c.a.element(k) * float(1.0 - t) + c.b.element(k) * float(t)) << k;
    }
  }
}

TEST(InterpolateMatrix, MirroredPairStaysMirrored) {
  const Matrix mirror = diag(1, 1, -1);
  const Matrix a = mirror;
  const Matrix b = mul(rotation(0, 0, 1, 90), mirror);
  for (double t : {0.1, 0.5, 0.9}) {
    SCOPED_TRACE(t);
    const Matrix r = interpolateMatrix(a, b, t);
    EXPECT_LT(det(r), 0.0);
    expectOrthonormal(r, 2e-6);
    EXPECT_LT(maxDiff(r, mul(rotation(0, 0, 1, 90 * t), mirror)), 2e-6);
  }
  // A mirror across an oblique plane combined with a scale.
  const Matrix c = mul(rotation(1, 1, 1, 20), diag(-2, 1, 1));
  const Matrix d = mul(rotation(1, -1, 0, 50), diag(1, 3, -1));
  EXPECT_LT(det(interpolateMatrix(c, d, 0.5)), 0.0);
}

TEST(InterpolateMatrix, RandomRotationPairsGiveRotations) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_real_distribution<double> angle(-179.99, 179.99);
  for (int i = 0; i < 500; ++i) {
    const Matrix a = rotation(u(rng), u(rng), u(rng) + 0.01, angle(rng));
    const Matrix b = rotation(u(rng), u(rng), u(rng) + 0.01, angle(rng));
    const double t = (u(rng) + 1.0) / 2.0;
    const Matrix r = interpolateMatrix(a, b, t);
    SCOPED_TRACE(i);
    expectOrthonormal(r, 3e-6);
    EXPECT_GT(det(r), 0.0);
  }
}

TEST(InterpolateTransform, FloatOffsetBlendAndExtrapolation) {
  const Transform a(rotation(0, 0, 1, 0), Vector(0, 10, -4));
  const Transform b(rotation(0, 0, 1, 90), Vector(2, 20, 4));
  const Transform r = interpolateTransform(a, b, 0.25);
  EXPECT_EQ(r.offset.x, 0.5f);
  EXPECT_EQ(r.offset.y, 12.5f);
  EXPECT_EQ(r.offset.z, -2.0f);
  EXPECT_LT(maxDiff(r.m, rotation(0, 0, 1, 22.5)), 2e-6);

  // Beyond 1 the matrix stops at b while the offset keeps going.
  const Transform e = interpolateTransform(a, b, 1.5);
  EXPECT_TRUE(sameBits(e.m, b.m));
  EXPECT_EQ(e.offset.x, 3.0f);
  EXPECT_EQ(e.offset.y, 25.0f);
}

TEST(InterpolateTransform, DoubleOffsetKeepsLargeCoordinates) {
  const double big = 1e9 + 0.25;
  const TraceTransform a(rotation(1, 0, 0, 10), TracePoint(big, -big, 0.5));
  const TraceTransform b(rotation(1, 0, 0, 30), TracePoint(big, -big, 1.5));
  const TraceTransform r = interpolateTransform(a, b, 0.5);
  EXPECT_EQ(r.offset.x, big);
  EXPECT_EQ(r.offset.y, -big);
  EXPECT_EQ(r.offset.z, 1.0);
  EXPECT_LT(maxDiff(r.m, rotation(1, 0, 0, 20)), 2e-6);

  // The float form cannot hold it: the offset is rounded to 1e9.
  const Transform f = interpolateTransform(Transform(a), Transform(b), 0.5);
  EXPECT_EQ(f.offset.x, 1e9f);
}
