#include "base/math/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "tests/base/math/math_test_util.h"

using namespace ZUtils;
using mathtest::maxDiff;
using mathtest::rotation;

TEST(Quaternion, RoundTripsIncludingHalfTurns) {
  struct Case {
    double x, y, z, degrees;
  } cases[] = {
      {1, 0, 0, 180},     {0, 1, 0, 180}, {0, 0, 1, 180},  // 1 + trace is 0
      {1, 2, 3, 179.95},                                   // 1 + trace just below the threshold
      {-3, 1, 2, 179.95}, {0, 0, 1, 0},   {1, 1, 0, 90},  {2, -1, 5, 135}, {1, 0, 0, -120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z << " @ " << c.degrees);
    const Matrix m = rotation(c.x, c.y, c.z, c.degrees);
    const Quaternion q = matrixToQuaternion(m);
    EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0f, 4e-6f);
    EXPECT_NEAR(std::fabs(q.w), std::cos(c.degrees * 3.14159265358979323846 / 360.0), 2e-6);
    EXPECT_LT(maxDiff(quaternionToMatrix(q), m), 3e-6);
  }
}

TEST(Quaternion, OffAxisHalfTurnKeepsSmallScalarPart) {
  // 1 + trace is about 7.6e-7 here: the largest-diagonal branch must still
  // recover the tiny scalar part rather than zero it.
  const Quaternion q = matrixToQuaternion(rotation(1, 2, 3, 179.95));
  EXPECT_NE(q.w, 0.0f);
  EXPECT_NEAR(std::fabs(q.w), 4.3633e-4, 2e-6);
}

TEST(Quaternion, RotationsCloseToAHalfTurnRoundTripAccurately) {
  // Taking the scalar part from 1 + trace is badly conditioned here; these
  // came back up to 16 % off when that form was used down to 1e-6.
  for (double degrees : {120.0, 150.0, 170.0, 179.0, 179.5, 179.9, 179.94, 179.99}) {
    for (int k = 0; k < 50; ++k) {
      const Matrix m = rotation(std::sin(k * 1.3), std::cos(k * 0.7), std::sin(k * 2.1 + 0.3), degrees);
      const Quaternion q = matrixToQuaternion(m);
      ASSERT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0f, 5e-7f) << degrees << " " << k;
      ASSERT_LT(maxDiff(quaternionToMatrix(q), m), 1e-6) << degrees << " " << k;
    }
  }
}

TEST(Quaternion, ConventionOfQuarterTurnAboutZ) {
  // The matrix is read in row order: a quarter turn about z (columns
  // (0,1,0), (-1,0,0), (0,0,1)) gives a negative z part. Both conversions
  // share the convention, so blends are unaffected; this pins it.
  const Matrix m(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1));
  const Quaternion q = matrixToQuaternion(m);
  EXPECT_FLOAT_EQ(q.w, std::sqrt(0.5f));
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_FLOAT_EQ(q.z, -std::sqrt(0.5f));
  const Matrix back = quaternionToMatrix(q);
  EXPECT_LT(maxDiff(back, m), 1e-6);
}

TEST(Quaternion, SlerpTakesTheShorterArc) {
  const float h = std::sqrt(0.5f);
  const Quaternion q(0.5f, 0.5f, -h, 0.0f);
  const Quaternion r = slerpQuaternion(q, Quaternion(-q.w, -q.x, -q.y, -q.z), 0.5f);
  EXPECT_FLOAT_EQ(r.w, q.w);
  EXPECT_FLOAT_EQ(r.x, q.x);
  EXPECT_FLOAT_EQ(r.y, q.y);
  EXPECT_FLOAT_EQ(r.z, q.z);
}

TEST(Quaternion, SlerpEndsAndMidpoint) {
  const Quaternion a(1, 0, 0, 0);
  const Quaternion b(0, 0, 0, 1);  // half turn about z
  const Quaternion s0 = slerpQuaternion(a, b, 0.0f);
  const Quaternion s1 = slerpQuaternion(a, b, 1.0f);
  EXPECT_EQ(s0.w, 1.0f);
  EXPECT_EQ(s1.z, 1.0f);
  EXPECT_EQ(slerpQuaternion(a, b, -0.5f).w, 1.0f);
  EXPECT_EQ(slerpQuaternion(a, b, 1.5f).z, 1.0f);
  const Quaternion m = slerpQuaternion(a, b, 0.5f);
  EXPECT_NEAR(m.w, std::sqrt(0.5), 1e-6);
  EXPECT_NEAR(m.z, std::sqrt(0.5), 1e-6);
  // Nearly equal inputs take the normalised linear path and stay unit length.
  const Quaternion c(0.99999994f, 0.0f, 0.0003f, 0.0f);
  const Quaternion n = slerpQuaternion(a, c, 0.5f);
  EXPECT_NEAR(n.w * n.w + n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-6f);
  EXPECT_NEAR(n.y, 0.00015f, 1e-6f);
}
