#include "src/preview_mesh/preview_mesh_build.h"

#include <cstdint>

namespace ZarnPipe {

namespace {

typedef float F4 __attribute__((vector_size(16)));

inline F4 lanes(const ZUtils::Vector& v) {
  const F4 r = {v.x, v.y, v.z, 0.0f};
  return r;
}

inline void store(MFloatPoint& p, const F4& q) {
  p.x = q[0];
  p.y = q[1];
  p.z = q[2];
  p.w = 1.0f;
}

}  // namespace

int buildPreviewMeshArrays(const PreviewRecordList& records, bool flip, MFloatPointArray& points, MIntArray& counts,
                           MIntArray& connects, int* vertexTotal) {
  int64_t vertices = 0, faces = 0;
  for (const PreviewMeshRecord* r : records) {
    vertices += r->previewVertexCount;
    faces += r->previewFaceCount;
  }
  // The mesh arrays count in 32 bits; a frame beyond that shows nothing.
  if (vertices > INT32_MAX || 3 * faces > INT32_MAX) vertices = faces = 0;
  points.setLength(static_cast<unsigned int>(vertices));
  counts.setLength(static_cast<unsigned int>(faces));
  connects.setLength(static_cast<unsigned int>(3 * faces));
  if (vertexTotal) *vertexTotal = static_cast<int>(vertices);
  if (faces == 0 && vertices == 0) return 0;

  // Four lanes hold x, y, z (and an unused fourth): each lane runs the same
  // single-precision products and sums in the same order as the scalar form
  // (previewPoint), so the points come out bit for bit the same.
  const ZUtils::Matrix& f = axisFlipMatrix();
  const F4 f0 = lanes(f[0]), f1 = lanes(f[1]), f2 = lanes(f[2]);
  unsigned int vertexBase = 0, faceBase = 0;
  // Written through pointers taken once: the arrays are contiguous and sized.
  int* connect = faces > 0 ? &connects[0] : nullptr;
  int* count = faces > 0 ? &counts[0] : nullptr;
  for (const PreviewMeshRecord* r : records) {
    const ZUtils::Matrix& m = r->transform.m;
    const F4 c0 = lanes(m[0]), c1 = lanes(m[1]), c2 = lanes(m[2]);
    const F4 o =
        lanes(ZUtils::Vector(static_cast<float>(r->transform.offset.x), static_cast<float>(r->transform.offset.y),
                             static_cast<float>(r->transform.offset.z)));
    const ZUtils::Vector* src = r->previewVertices;
    const int n = r->previewVertexCount;
    // A record without points may come last, where vertexBase is the length.
    MFloatPoint* dst = n > 0 ? &points[vertexBase] : nullptr;
    if (flip) {
      for (int i = 0; i < n; ++i) {
        const F4 q = ((c0 * src[i].x + c1 * src[i].y) + c2 * src[i].z) + o;
        store(dst[i], (f0 * q[0] + f1 * q[1]) + f2 * q[2]);
      }
    } else {
      for (int i = 0; i < n; ++i) store(dst[i], ((c0 * src[i].x + c1 * src[i].y) + c2 * src[i].z) + o);
    }
    const int base = static_cast<int>(vertexBase);
    for (int j = 0; j < r->previewFaceCount; ++j) {
      const PreviewTriple& t = r->previewTriples[j];
      *connect++ = base + t.v[0];
      *connect++ = base + t.v[1];
      *connect++ = base + t.v[2];
      count[faceBase + j] = 3;
    }
    vertexBase += static_cast<unsigned int>(r->previewVertexCount);
    faceBase += static_cast<unsigned int>(r->previewFaceCount);
  }
  return static_cast<int>(faces);
}

}  // namespace ZarnPipe
