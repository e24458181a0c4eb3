#pragma once

namespace ZUtils {

// d rounded to the nearest float, as static_cast<float> rounds it.
//
// Many results are taken in double and rounded once to float, then carried
// in a double again (a TracePoint, a number). A plain cast does not always
// survive that: g++ 12 at -O2 and -O3, once its vectoriser has put two such
// roundings side by side, folds the vector pair "double -> float -> double"
// to nothing and the result keeps its double bits. A value read back from a
// volatile float is a float under every compiler and optimisation level.
// Use this wherever a rounded value may be widened again.
inline float roundToFloat(double d) {
  volatile float rounded = static_cast<float>(d);
  return rounded;
}

}  // namespace ZUtils
