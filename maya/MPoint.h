/*
 * A double-precision homogeneous point. Because w defaults to 1, MPoint(1, 2) is (1, 2, 0, 1).
 * Equality compares all four components exactly.
 */
#pragma once
#include "maya/MApiNamespace.h"

class OPENMAYA_EXPORT MPoint {
 public:
  MPoint() = default;
  MPoint(double xx, double yy, double zz = 0.0, double ww = 1.0) : x(xx), y(yy), z(zz), w(ww) {}
  bool operator==(const MPoint& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
  bool operator!=(const MPoint& o) const { return !(*this == o); }
  double x = 0.0, y = 0.0, z = 0.0, w = 1.0;
};
