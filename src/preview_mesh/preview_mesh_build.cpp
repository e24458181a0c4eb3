#include "src/preview_mesh/preview_mesh_build.h"

#include <cstdint>

namespace ZarnPipe {

int buildPreviewMeshArrays(const PreviewRecordList& records, bool flip, MPointArray& points, MIntArray& counts,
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

  const ZUtils::Matrix& f = axisFlipMatrix();
  unsigned int vertexBase = 0, faceBase = 0, connect = 0;
  for (const PreviewMeshRecord* r : records) {
    const ZUtils::Matrix& m = r->transform.m;
    const ZUtils::Vector o(static_cast<float>(r->transform.offset.x), static_cast<float>(r->transform.offset.y),
                           static_cast<float>(r->transform.offset.z));
    const ZUtils::Vector* src = r->previewVertices;
    for (int i = 0; i < r->previewVertexCount; ++i) {
      ZUtils::Vector q = m * src[i] + o;
      if (flip) q = f * q;
      MPoint& p = points[vertexBase + i];
      p.x = q.x;
      p.y = q.y;
      p.z = q.z;
      p.w = 1.0;
    }
    for (int j = 0; j < r->previewFaceCount; ++j) {
      const PreviewTriple& t = r->previewTriples[j];
      connects[connect++] = static_cast<int>(vertexBase) + t.v[0];
      connects[connect++] = static_cast<int>(vertexBase) + t.v[1];
      connects[connect++] = static_cast<int>(vertexBase) + t.v[2];
      counts[faceBase + j] = 3;
    }
    vertexBase += static_cast<unsigned int>(r->previewVertexCount);
    faceBase += static_cast<unsigned int>(r->previewFaceCount);
  }
  return static_cast<int>(faces);
}

}  // namespace ZarnPipe
