#pragma once

#include "base/math/vector.h"

namespace ZUtils {

// A 3x3 matrix stored as three column vectors (nine floats). Element k in
// storage order is row k % 3 of column k / 3. Applied to a point p it gives
// column 0 * p.x + column 1 * p.y + column 2 * p.z.
struct Matrix {
  Vector m[3];

  Matrix() = default;
  // 1 gives the identity, 0 the zero matrix; any other value leaves the
  // storage as it was (callers use it to skip the initialisation).
  explicit Matrix(int kind);
  Matrix(const Vector& c0, const Vector& c1, const Vector& c2) : m{c0, c1, c2} {}

  void makeIdentity();
  void makeZero();

  Vector& operator[](int column) { return m[column]; }
  const Vector& operator[](int column) const { return m[column]; }

  // Element k in storage order (0..8).
  float& element(int k) { return m[k / 3][k % 3]; }
  float element(int k) const { return m[k / 3][k % 3]; }

  // The product with a point, in single precision.
  Vector operator*(const Vector& p) const {
    return Vector(m[0].x * p.x + m[1].x * p.y + m[2].x * p.z, m[0].y * p.x + m[1].y * p.y + m[2].y * p.z,
                  m[0].z * p.x + m[1].z * p.y + m[2].z * p.z);
  }
};

static_assert(sizeof(Matrix) == 36, "Matrix is stored as nine packed floats");

}  // namespace ZUtils
