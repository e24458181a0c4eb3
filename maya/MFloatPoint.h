/*
 * A single-precision homogeneous point. Because w defaults to 1, MFloatPoint(1, 2) is (1, 2, 0,
 * 1). Equality compares all four components exactly.
 */
#pragma once
#include "maya/MApiNamespace.h"

class OPENMAYA_EXPORT MFloatPoint {
 public:
  MFloatPoint() = default;
  MFloatPoint(float xx, float yy, float zz = 0.0f, float ww = 1.0f) : x(xx), y(yy), z(zz), w(ww) {}
  bool operator==(const MFloatPoint& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
  bool operator!=(const MFloatPoint& o) const { return !(*this == o); }
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};
