#pragma once

#include "base/math/vector.h"

namespace ZUtils {

// An axis-aligned bounding box: the minimum corner, then the maximum corner.
struct Box {
  Vector pmin, pmax;

  Box() = default;
  Box(const Vector& minimum, const Vector& maximum) : pmin(minimum), pmax(maximum) {}
};

static_assert(sizeof(Box) == 24, "Box is stored as six packed floats");

// The empty box: any point added to it becomes the whole box.
inline void initEmptyBox(Box& box) {
  box.pmin = Vector(1e20f, 1e20f, 1e20f);
  box.pmax = Vector(-1e20f, -1e20f, -1e20f);
}

}  // namespace ZUtils
