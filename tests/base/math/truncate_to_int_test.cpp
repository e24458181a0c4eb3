// The saturating cut of a double to an int.

#include "base/math/truncate_to_int.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>

using ZUtils::truncateToInt;

namespace {

TEST(TruncateToInt, EdgeCases) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double in;
    int out;
  } cases[] = {
      // Not a number, infinities, huge values.
      {nan, 0},
      {-nan, 0},
      {std::numeric_limits<double>::signaling_NaN(), 0},
      {inf, INT_MAX},
      {-inf, INT_MIN},
      {DBL_MAX, INT_MAX},
      {-DBL_MAX, INT_MIN},
      {1e300, INT_MAX},
      {-1e300, INT_MIN},
      {4294967296.0, INT_MAX},
      {-4294967296.0, INT_MIN},
      // The upper boundary and its neighbours.
      {2147483648.0, INT_MAX},
      {2147483647.5, INT_MAX},
      {2147483647.0, INT_MAX},
      {std::nextafter(2147483647.0, 0.0), 2147483646},
      {2147483646.0, 2147483646},
      // The lower boundary and its neighbours.
      {-2147483649.0, INT_MIN},
      {std::nextafter(-2147483648.0, -inf), INT_MIN},
      {-2147483648.5, INT_MIN},
      {-2147483648.0, INT_MIN},
      {std::nextafter(-2147483648.0, 0.0), -2147483647},
      {-2147483647.0, -2147483647},
      // Zeros and what lies closest to them.
      {0.0, 0},
      {-0.0, 0},
      {DBL_TRUE_MIN, 0},
      {-DBL_TRUE_MIN, 0},
      {DBL_MIN, 0},
      // Fractions are cut toward zero on both sides.
      {0.5, 0},
      {-0.5, 0},
      {std::nextafter(1.0, 0.0), 0},
      {std::nextafter(-1.0, 0.0), 0},
      {1.0, 1},
      {-1.0, -1},
      {1.5, 1},
      {-1.5, -1},
      {2.999999, 2},
      {-2.999999, -2},
      {123456789.75, 123456789},
      {-123456789.75, -123456789},
  };
  for (const Case& c : cases) {
    // Read at run time, so that the conversion itself is what runs.
    volatile double in = c.in;
    EXPECT_EQ(truncateToInt(in), c.out) << "in " << c.in;
  }
}

}  // namespace
