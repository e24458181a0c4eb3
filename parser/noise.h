#pragma once
// Three-dimensional gradient noise of period 256 with the quintic fade, the
// noise() of the scene language. The tables are process-wide, filled on the
// first call and never changed afterwards; like the rest of evaluation the
// first call is not guarded by a lock.

#include <vector>

#include "base/math/vector.h"

namespace ZUtils {

struct NoiseTables {
  std::vector<int> permutation;   // a permutation of 0..255
  std::vector<Vector> gradients;  // 256 unit vectors

  // Reserves room for 256 entries in each table and appends both lists.
  void init();

  // The tables, filled on first use.
  static const NoiseTables& get();
};

// The noise at a point; 0 wherever the shifted point is a lattice point.
// Coordinates beyond the 32-bit lattice saturate to its last cell.
float gradientNoise(const Vector& p);

}  // namespace ZUtils
