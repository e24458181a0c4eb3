#include "base/math/transform_interpolation.h"

#include <cmath>

#include "base/math/quaternion.h"

namespace ZUtils {

namespace {

// Dot products are summed in double from the float inputs and stored as
// float; the blend's results depend on this exact mixture.
inline float dot3(const float* a, const float* b) {
  return float(double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2]);
}

inline float maxAbs3(const float* v) {
  float m = std::fabs(v[0]);
  if (std::fabs(v[1]) > m) m = std::fabs(v[1]);
  if (std::fabs(v[2]) > m) m = std::fabs(v[2]);
  return m;
}

// A length is usable when it is not negligible against the vector's own
// components: false for a zero vector, for one whose squared length
// underflows, and for NaN.
inline bool usableLength(float len, const float* v) { return 1e18f * len > maxAbs3(v); }

inline void toArray(const Matrix& m, float* out) {
  for (int k = 0; k < 9; ++k) out[k] = m.element(k);
}

inline Matrix fromArray(const float* a) {
  return Matrix(Vector(a[0], a[1], a[2]), Vector(a[3], a[4], a[5]), Vector(a[6], a[7], a[8]));
}

// Gram-Schmidt: M = Q * R with Q a proper rotation and R upper triangular
// (storage order, columns of three). A mirrored M keeps its mirroring in the
// last element of R. Returns false when a column is degenerate.
bool separate(const float* M, float* Q, float* R) {
  const float* c0 = M;
  const float* c1 = M + 3;
  const float* c2 = M + 6;
  float* q0 = Q;
  float* q1 = Q + 3;
  float* q2 = Q + 6;

  const float l0 = std::sqrt(dot3(c0, c0));
  if (!usableLength(l0, c0)) return false;
  const float inv0 = 1.0f / l0;
  for (int i = 0; i < 3; ++i) q0[i] = c0[i] * inv0;

  const float d01 = dot3(q0, c1);
  float u1[3];
  for (int i = 0; i < 3; ++i) u1[i] = c1[i] - d01 * q0[i];
  const float l1 = std::sqrt(dot3(u1, u1));
  if (!usableLength(l1, u1)) return false;
  const float inv1 = 1.0f / l1;
  for (int i = 0; i < 3; ++i) q1[i] = u1[i] * inv1;

  const float d02 = dot3(q0, c2);
  const float d12 = dot3(q1, c2);
  float u2[3];
  for (int i = 0; i < 3; ++i) u2[i] = c2[i] - d02 * q0[i] - d12 * q1[i];
  const float l2 = std::sqrt(dot3(u2, u2));
  if (!usableLength(l2, u2)) return false;
  const float inv2 = 1.0f / l2;
  for (int i = 0; i < 3; ++i) q2[i] = u2[i] * inv2;

  R[0] = dot3(q0, c0);
  R[1] = 0.0f;
  R[2] = 0.0f;
  R[3] = d01;
  R[4] = dot3(q1, c1);
  R[5] = 0.0f;
  R[6] = d02;
  R[7] = d12;
  R[8] = dot3(q2, c2);

  // det(M) = c2 . (c0 x c1); only its sign is used.
  const double det = double(c2[0]) * (double(c0[1]) * c1[2] - double(c0[2]) * c1[1]) +
                     double(c2[1]) * (double(c0[2]) * c1[0] - double(c0[0]) * c1[2]) +
                     double(c2[2]) * (double(c0[0]) * c1[1] - double(c0[1]) * c1[0]);
  if (det < 0.0) {
    // Keep Q a proper rotation (quaternions cannot hold a mirror) and move
    // the mirroring into R, so Q * R is still M.
    for (int i = 0; i < 3; ++i) q2[i] = -q2[i];
    R[8] = -R[8];
  }
  return true;
}

}  // namespace

Matrix interpolateMatrix(const Matrix& a, const Matrix& b, double t) {
  if (t < double(1e-6f)) return a;
  if (t > double(0.999999f)) return b;

  float A[9], B[9];
  toArray(a, A);
  toArray(b, B);
  const float omt = float(1.0 - t);
  const float tf = float(t);

  float Qa[9], Ra[9], Qb[9], Rb[9];
  float out[9];
  if (separate(A, Qa, Ra) && separate(B, Qb, Rb)) {
    const Quaternion q = slerpQuaternion(matrixToQuaternion(fromArray(Qa)), matrixToQuaternion(fromArray(Qb)), tf);
    float Q[9];
    toArray(quaternionToMatrix(q), Q);
    float R[9];
    for (int k = 0; k < 9; ++k) R[k] = Ra[k] * omt + Rb[k] * tf;
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 3; ++i) {
        out[3 * j + i] = Q[i] * R[3 * j] + Q[3 + i] * R[3 * j + 1] + Q[6 + i] * R[3 * j + 2];
      }
    }
  } else {
    for (int k = 0; k < 9; ++k) out[k] = A[k] * omt + B[k] * tf;
  }
  return fromArray(out);
}

Transform interpolateTransform(const Transform& a, const Transform& b, double t) {
  const float omt = float(1.0 - t);
  const float tf = float(t);
  return Transform(interpolateMatrix(a.m, b.m, t),
                   Vector(a.offset.x * omt + b.offset.x * tf, a.offset.y * omt + b.offset.y * tf,
                          a.offset.z * omt + b.offset.z * tf));
}

TraceTransform interpolateTransform(const TraceTransform& a, const TraceTransform& b, double t) {
  const double omt = 1.0 - t;
  return TraceTransform(interpolateMatrix(a.m, b.m, t),
                        TracePoint(a.offset.x * omt + b.offset.x * t, a.offset.y * omt + b.offset.y * t,
                                   a.offset.z * omt + b.offset.z * t));
}

}  // namespace ZUtils
