#pragma once

#include <cmath>
#include <cstring>

#include "base/math/matrix.h"

namespace mathtest {

// Rotation by angle (degrees) about a unit axis, computed in double and
// rounded once: column j is the image of the j-th basis vector.
inline ZUtils::Matrix rotation(double ax, double ay, double az, double degrees) {
  const double n = std::sqrt(ax * ax + ay * ay + az * az);
  ax /= n;
  ay /= n;
  az /= n;
  const double a = degrees * 3.14159265358979323846 / 180.0;
  const double c = std::cos(a), s = std::sin(a), C = 1.0 - c;
  double r[3][3] = {{c + ax * ax * C, ax * ay * C - az * s, ax * az * C + ay * s},
                    {ay * ax * C + az * s, c + ay * ay * C, ay * az * C - ax * s},
                    {az * ax * C - ay * s, az * ay * C + ax * s, c + az * az * C}};
  ZUtils::Matrix m;
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row) m.m[col][row] = float(r[row][col]);
  return m;
}

inline ZUtils::Matrix diag(float x, float y, float z) {
  return ZUtils::Matrix(ZUtils::Vector(x, 0, 0), ZUtils::Vector(0, y, 0), ZUtils::Vector(0, 0, z));
}

// Product a * b (column j of the result is a applied to column j of b), in double.
inline ZUtils::Matrix mul(const ZUtils::Matrix& a, const ZUtils::Matrix& b) {
  ZUtils::Matrix r;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += double(a.m[k][i]) * b.m[j][k];
      r.m[j][i] = float(s);
    }
  return r;
}

inline double det(const ZUtils::Matrix& m) {
  const ZUtils::Vector &c0 = m.m[0], &c1 = m.m[1], &c2 = m.m[2];
  return double(c2.x) * (double(c0.y) * c1.z - double(c0.z) * c1.y) +
         double(c2.y) * (double(c0.z) * c1.x - double(c0.x) * c1.z) +
         double(c2.z) * (double(c0.x) * c1.y - double(c0.y) * c1.x);
}

inline double columnDot(const ZUtils::Matrix& m, int i, int j) {
  return double(m.m[i].x) * m.m[j].x + double(m.m[i].y) * m.m[j].y + double(m.m[i].z) * m.m[j].z;
}

inline double maxDiff(const ZUtils::Matrix& a, const ZUtils::Matrix& b) {
  double d = 0;
  for (int k = 0; k < 9; ++k) d = std::fmax(d, std::fabs(double(a.element(k)) - b.element(k)));
  return d;
}

inline bool sameBits(const ZUtils::Matrix& a, const ZUtils::Matrix& b) {
  return std::memcmp(&a, &b, sizeof(ZUtils::Matrix)) == 0;
}

}  // namespace mathtest
