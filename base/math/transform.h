#pragma once

#include <cstddef>

#include "base/math/float_rounding.h"
#include "base/math/matrix.h"
#include "base/math/trace_point.h"
#include "base/math/vector.h"

namespace ZUtils {

struct TraceTransform;

// An affine transform in single precision: p -> m * p + offset.
struct Transform {
  Matrix m;
  Vector offset;

  Transform() = default;
  Transform(const Matrix& matrix, const Vector& off) : m(matrix), offset(off) {}
  // Rounds the offset to floats.
  explicit Transform(const TraceTransform& t);

  Vector operator*(const Vector& p) const { return m * p + offset; }
};

// An affine transform whose offset is kept in double precision. Its bytes
// (nine floats, four unused bytes, three doubles: 64 in all) are also a file
// record, hence the layout checks below.
struct TraceTransform {
  Matrix m;
  TracePoint offset;

  TraceTransform() = default;
  // 1 gives the identity, 0 the zero matrix, both with a zero offset; any
  // other value leaves the storage as it was.
  explicit TraceTransform(int kind);
  TraceTransform(const Matrix& matrix, const TracePoint& off) : m(matrix), offset(off) {}
  // Widens the offset to doubles (exact).
  TraceTransform(const Transform& t) : m(t.m), offset(t.offset.x, t.offset.y, t.offset.z) {}

  void makeIdentity();

  // The matrix product in single precision, then the offset added in double.
  TracePoint operator*(const Vector& p) const {
    Vector q = m * p;
    return TracePoint(double(q.x) + offset.x, double(q.y) + offset.y, double(q.z) + offset.z);
  }
};

inline Transform::Transform(const TraceTransform& t)
    : m(t.m), offset(roundToFloat(t.offset.x), roundToFloat(t.offset.y), roundToFloat(t.offset.z)) {}

static_assert(sizeof(Transform) == 48, "Transform is a matrix and a float offset");
static_assert(sizeof(TraceTransform) == 64, "TraceTransform record is 64 bytes");
static_assert(offsetof(TraceTransform, offset) == 40, "TraceTransform offset starts at byte 40");

}  // namespace ZUtils
