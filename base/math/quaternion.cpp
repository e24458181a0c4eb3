#include "base/math/quaternion.h"

#include <cmath>

namespace ZUtils {

Quaternion matrixToQuaternion(const Matrix& mat) {
  const float m0 = mat.m[0].x, m1 = mat.m[0].y, m2 = mat.m[0].z;
  const float m3 = mat.m[1].x, m4 = mat.m[1].y, m5 = mat.m[1].z;
  const float m6 = mat.m[2].x, m7 = mat.m[2].y, m8 = mat.m[2].z;

  Quaternion q;
  // s = 4 w^2. Taking w from it is only well conditioned while s is not
  // small: the float rounding of the diagonal (about 1e-7) is a relative
  // error of 1e-7 / s in k and so in x, y and z. Close to a half turn (s
  // down to 1e-6) that made rotations of 179.9 degrees come back several
  // percent off. The scalar form is used while w^2 > 1/4 (rotations below
  // 120 degrees), the largest-diagonal forms otherwise: then the largest of
  // x^2, y^2, z^2 is at least 1/4, so their divisor S is at least 2.
  const float s = ((1.0f + m0) + m4) + m8;
  if (double(s) > 1.0) {
    const float k = 0.5f / std::sqrt(s);
    q.w = 0.25f / k;
    q.x = (m7 - m5) * k;
    q.y = (m2 - m6) * k;
    q.z = (m3 - m1) * k;
  } else if (m0 > m4 && m0 > m8) {
    const float S = 2.0f * std::sqrt(((1.0f + m0) - m4) - m8);
    q.x = 0.25f * S;
    q.y = (m1 + m3) / S;
    q.z = (m2 + m6) / S;
    q.w = (m7 - m5) / S;
  } else if (m4 > m8) {
    const float S = 2.0f * std::sqrt(((1.0f + m4) - m0) - m8);
    q.x = (m1 + m3) / S;
    q.y = 0.25f * S;
    q.z = (m5 + m7) / S;
    q.w = (m2 - m6) / S;
  } else {
    const float S = 2.0f * std::sqrt(((1.0f + m8) - m0) - m4);
    q.x = (m2 + m6) / S;
    q.y = (m5 + m7) / S;
    q.z = 0.25f * S;
    q.w = (m3 - m1) / S;
  }
  return q;
}

Matrix quaternionToMatrix(const Quaternion& q) {
  const float w = q.w, x = q.x, y = q.y, z = q.z;
  return Matrix(Vector(1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y - 2.0f * w * z, 2.0f * x * z + 2.0f * w * y),
                Vector(2.0f * x * y + 2.0f * w * z, 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * y * z - 2.0f * w * x),
                Vector(2.0f * x * z - 2.0f * w * y, 2.0f * y * z + 2.0f * w * x, 1.0f - 2.0f * x * x - 2.0f * y * y));
}

Quaternion slerpQuaternion(const Quaternion& a, const Quaternion& bIn, float t) {
  if (t <= 0.0f) return a;
  if (t >= 1.0f) return bIn;

  Quaternion b = bIn;
  float d = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
  if (d < 0.0f) {
    // q and -q are the same rotation: take the shorter way round.
    b = Quaternion(-b.w, -b.x, -b.y, -b.z);
    d = -d;
  }

  if (d > 0.99999f) {
    // Nearly equal: sin(theta) would vanish, a normalised lerp is exact enough.
    Quaternion q(a.w + t * (b.w - a.w), a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z));
    const float len = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    return Quaternion(q.w / len, q.x / len, q.y / len, q.z / len);
  }

  const float theta = std::acos(d);
  const float sa = std::sin((1.0f - t) * theta);
  const float sb = std::sin(t * theta);
  const float st = std::sin(theta);
  return Quaternion((sa * a.w + sb * b.w) / st, (sa * a.x + sb * b.x) / st, (sa * a.y + sb * b.y) / st,
                    (sa * a.z + sb * b.z) / st);
}

}  // namespace ZUtils
