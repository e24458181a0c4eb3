#pragma once

#include <climits>

namespace ZUtils {

// v cut toward zero to an int, as static_cast<int> cuts it, but defined for
// every double: values beyond the int range saturate to INT_MAX or INT_MIN
// and NaN gives 0 (a plain conversion of those is undefined behaviour).
inline int truncateToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace ZUtils
