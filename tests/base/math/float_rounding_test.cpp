// Rounding to float that no optimisation level may drop.

#include "base/math/float_rounding.h"

#include <gtest/gtest.h>

#include "base/math/trace_point.h"
#include "base/no_inline.h"

using namespace ZUtils;

namespace {

// Three products rounded side by side and widened again: the shape that
// g++ 12 vectorises at -O2 and -O3 and, with plain casts, folds back to the
// unrounded products.
ZARN_NOINLINE TracePoint roundedProducts(const double* a, const double* b) {
  return TracePoint(roundToFloat(a[0] * b[0]), roundToFloat(a[1] * b[1]), roundToFloat(a[2] * b[2]));
}

TEST(FloatRounding, SurvivesWideningSideBySide) {
  // Read at run time, so that nothing is worked out while compiling.
  volatile double operands[6] = {0.1, 0.2, 0.3, 2.9, 0.35, 0.61};
  const double a[3] = {operands[0], operands[1], operands[2]};
  const double b[3] = {operands[3], operands[4], operands[5]};
  const TracePoint p = roundedProducts(a, b);
  EXPECT_EQ(p.x, double(0.29f));
  EXPECT_EQ(p.y, double(0.07f));
  EXPECT_EQ(p.z, double(0.183f));
  EXPECT_NE(p.x, a[0] * b[0]) << "the products themselves are no floats";
}

}  // namespace
