#include "src/render_params/axis_matrix.h"

#include <cmath>

namespace ZarnPipe {

namespace {

ZUtils::Matrix buildAxisFlip() {
  const float angle = 1.5707964f;
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const ZUtils::Matrix ry(ZUtils::Vector(c, 0.0f, s), ZUtils::Vector(0.0f, 1.0f, 0.0f), ZUtils::Vector(-s, 0.0f, c));
  const ZUtils::Matrix rz(ZUtils::Vector(c, -s, 0.0f), ZUtils::Vector(s, c, 0.0f), ZUtils::Vector(0.0f, 0.0f, 1.0f));
  return ZUtils::Matrix(rz * ry[0], rz * ry[1], rz * ry[2]);
}

// Built when the library loads, before any node can ask for it.
const ZUtils::Matrix gAxisFlip = buildAxisFlip();

}  // namespace

const ZUtils::Matrix& axisFlipMatrix() { return gAxisFlip; }

}  // namespace ZarnPipe
