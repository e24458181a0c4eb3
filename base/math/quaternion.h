#pragma once

#include "base/math/matrix.h"

namespace ZUtils {

// A rotation as a quaternion of four floats, scalar part first. Used by the
// transform blend; the matrix conversions below pair the quaternion with the
// matrix read in row order, consistently in both directions, so a round trip
// gives the matrix back.
struct Quaternion {
  float w, x, y, z;

  Quaternion() = default;
  Quaternion(float aw, float ax, float ay, float az) : w(aw), x(ax), y(ay), z(az) {}
};

// The quaternion of a rotation matrix (not normalised afterwards).
Quaternion matrixToQuaternion(const Matrix& m);

// The rotation matrix of a unit quaternion; the quaternion is used as given.
Matrix quaternionToMatrix(const Quaternion& q);

// Spherical interpolation along the shorter arc; t <= 0 gives a, t >= 1 gives b.
Quaternion slerpQuaternion(const Quaternion& a, const Quaternion& b, float t);

}  // namespace ZUtils
