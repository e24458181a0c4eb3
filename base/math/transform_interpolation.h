#pragma once

#include "base/math/matrix.h"
#include "base/math/transform.h"

namespace ZUtils {

// Blends two matrices at t (meant to lie in 0..1) keeping rotations rigid:
// each matrix is split into a rotation and an upper-triangular scale/shear
// part; rotations are slerped as quaternions, scale/shear blended linearly.
// t below 1e-6 gives a exactly, above 0.999999 gives b exactly. A matrix that
// cannot be split (a zero or degenerate column) makes the whole blend linear.
Matrix interpolateMatrix(const Matrix& a, const Matrix& b, double t);

// The matrix as above; the offset (1 - t) * a + t * b in float arithmetic
// (1 - t formed in double, then rounded). t outside 0..1 extrapolates the offset.
Transform interpolateTransform(const Transform& a, const Transform& b, double t);

// The same with the offset blended in double precision.
TraceTransform interpolateTransform(const TraceTransform& a, const TraceTransform& b, double t);

}  // namespace ZUtils
