// Gradient noise: tables, the zero at lattice points, determinism,
// continuity across cell walls, and saturation far outside the lattice.

#include "parser/noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ZUtils::gradientNoise;
using ZUtils::NoiseTables;
using ZUtils::Vector;

TEST(Noise, TablesHoldThePermutationAndUnitGradients) {
  const NoiseTables& t = NoiseTables::get();
  ASSERT_EQ(t.permutation.size(), 256u);
  ASSERT_EQ(t.gradients.size(), 256u);
  EXPECT_EQ(t.permutation[0], 160);
  EXPECT_EQ(t.permutation[1], 255);
  EXPECT_EQ(t.permutation[255], 128);
  bool seen[256] = {};
  for (int p : t.permutation) {
    ASSERT_GE(p, 0);
    ASSERT_LT(p, 256);
    EXPECT_FALSE(seen[p]) << p;
    seen[p] = true;
  }
  EXPECT_EQ(t.gradients[0].x, -0.21515f);
  EXPECT_EQ(t.gradients[7].z, -0.517519f);
  EXPECT_EQ(t.gradients[254].y, 0.984226f);
  EXPECT_EQ(t.gradients[255].x, 0.707417f);
  for (const Vector& g : t.gradients) EXPECT_NEAR(std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z), 1.0f, 2e-6f);
  // filled once: a second get is the same object with the same content
  EXPECT_EQ(&NoiseTables::get(), &t);
  EXPECT_EQ(t.permutation.size(), 256u);
}

TEST(Noise, ZeroAtLatticePoints) {
  EXPECT_EQ(gradientNoise(Vector(-0.3333f, -0.1111f, 0)), 0.0f);
  EXPECT_EQ(gradientNoise(Vector(-0.3333f + 5, -0.1111f - 17, 3)), 0.0f);
  // between lattice points it is not zero
  EXPECT_NE(gradientNoise(Vector(0.25f, 0.5f, 0)), 0.0f);
}

TEST(Noise, DeterministicAndBounded) {
  float sumAbs = 0;
  for (int i = 0; i < 2000; ++i) {
    const Vector p(i * 0.173f - 100, i * 0.071f, (i % 7) * 0.5f);
    const float a = gradientNoise(p);
    EXPECT_EQ(a, gradientNoise(p));
    EXPECT_LE(std::fabs(a), 1.5f);
    sumAbs += std::fabs(a);
  }
  EXPECT_GT(sumAbs / 2000, 0.01f);  // not flat
}

TEST(Noise, ContinuousAcrossCellWalls) {
  // Steps of 1/1024 in x and y, crossing many cell walls, negative and positive.
  const float h = 1.0f / 1024;
  for (float y : {-2.3f, 0.0f, 0.77f}) {
    float prev = gradientNoise(Vector(-4, y, 0));
    for (int i = 1; i < 8 * 1024; ++i) {
      const float cur = gradientNoise(Vector(-4 + i * h, y, 0));
      ASSERT_LT(std::fabs(cur - prev), 0.02f) << "x " << -4 + i * h;
      prev = cur;
    }
  }
  float prev = gradientNoise(Vector(0.4f, -3, 0));
  for (int i = 1; i < 6 * 1024; ++i) {
    const float cur = gradientNoise(Vector(0.4f, -3 + i * h, 0));
    ASSERT_LT(std::fabs(cur - prev), 0.02f);
    prev = cur;
  }
}

TEST(Noise, SaturatesFarOutsideTheLattice) {
  const float inf = std::numeric_limits<float>::infinity();
  for (float c : {3e9f, -3e9f, 1e30f, -1e30f, 2147483520.0f, -2147483648.0f}) {
    const float n = gradientNoise(Vector(c, c, c));
    EXPECT_TRUE(std::isfinite(n)) << c;
  }
  // no defined value, but no trap either
  (void)gradientNoise(Vector(inf, -inf, 0));
  (void)gradientNoise(Vector(std::nanf(""), 0, 0));
}
