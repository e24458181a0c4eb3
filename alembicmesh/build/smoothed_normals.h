#pragma once
// Normals computed from the triangles of a mesh that stores none. Either one
// normal per vertex, the area-weighted average of the faces around it, or,
// with an angle threshold, one normal per group of face corners around a
// vertex that smooth edges join, so that edges sharper than the threshold
// keep their crease.
//
// The computation reads the mesh through SmoothedNormalsMeshInfo and hands
// its result to a SmoothedNormalsMeshCreator; neither knows the other.

#include <cstdint>

#include "base/containers/sequence.h"
#include "base/math/vector.h"

namespace ZUtils {

// The three corners of a triangle: vertex indices, or, in the result of the
// angle-threshold computation, normal indices.
struct SmoothedNormalsTriple {
  int32_t v[3];
};

// A read-only view of a triangle mesh.
class SmoothedNormalsMeshInfo {
 public:
  SmoothedNormalsMeshInfo() : vertexCount(0), triangleCount(0), smoothingAngle(0.0f), smooth(0) {}
  virtual ~SmoothedNormalsMeshInfo() {}

  // The address of vertex i's three floats.
  virtual const float* getVertex(int i) = 0;
  // The three vertex indices of triangle i.
  virtual SmoothedNormalsTriple getFace(int i) = 0;

  int32_t vertexCount;
  int32_t triangleCount;
  float smoothingAngle;  // degrees
  uint8_t smooth;        // 1: angle threshold, 0: plain per-vertex average
};

// The receiver of the normals.
class SmoothedNormalsMeshCreator {
 public:
  virtual ~SmoothedNormalsMeshCreator() {}

  // Plain average: n per-vertex normals, all zero.
  virtual void allocNormals(int n) = 0;
  virtual void addNormal(int i, const Vector& v) = 0;
  // Every normal to unit length; one of zero length stays zero.
  virtual void normalizeNormals() = 0;
  // Angle threshold: the normals as they were made (not yet unit length)
  // and, per triangle, the normal index of each of its corners.
  virtual void setSmoothedNormals(Sequence<Vector>& normals, Sequence<SmoothedNormalsTriple>& corners) = 0;
};

// The plain average (smooth flag 0) or the angle-threshold computation
// (smooth flag 1). False, and nothing handed to the creator, when a
// triangle names a vertex outside the view.
bool computeVertexNormals(SmoothedNormalsMeshCreator& creator, SmoothedNormalsMeshInfo& info);

// The angle-threshold computation alone; the view's faces must name only its
// own vertices.
void computeSmoothedNormals(SmoothedNormalsMeshCreator& creator, SmoothedNormalsMeshInfo& info);

// The unnormalised normal (b - a) x (c - a) of a triangle: differences in
// single precision, the cross product's terms in double, stored as floats.
Vector triangleNormal(const float* a, const float* b, const float* c);

// v scaled to unit length unless its length is negligible beside its largest
// component (1e18 times the length does not exceed it, as for a zero
// vector): then v unchanged.
Vector unitOrUnchanged(const Vector& v);

}  // namespace ZUtils
