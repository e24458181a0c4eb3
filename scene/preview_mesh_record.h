#pragma once
// What the viewport shows of one "Node" object at one frame: its transform
// and an evenly thinned copy of its triangles.

#include <cstdint>

#include "base/containers/ref_array.h"
#include "base/math/transform.h"
#include "base/math/vector.h"

namespace ZarnPipe {

struct PreviewTriple {
  int v[3];
};

class PreviewMeshRecord {
 public:
  PreviewMeshRecord();
  ~PreviewMeshRecord();
  PreviewMeshRecord(const PreviewMeshRecord&) = delete;
  PreviewMeshRecord& operator=(const PreviewMeshRecord&) = delete;

  // Selects preview triangles from the record's own vertex and face lists.
  void selectPreview(int budget);

  // Selects preview triangles of a source that the record does not keep
  // (a mesh file's preview voxel). indices holds indexCount ints, three per
  // triangle; vertices holds vertexCount points. Replaces any earlier
  // selection.
  void selectPreviewFrom(const ZUtils::Vector* vertices, int vertexCount, const int* indices, int64_t indexCount,
                         int budget);

  // Bytes the record holds of its own (the shared source lists not counted).
  uint64_t getMemUsage() const;

  ZUtils::TraceTransform transform;
  // The source lists, shared with the scene's values; held while the preview
  // is selected and released once the record is complete.
  RefArray<ZUtils::Vector> vertices;
  RefArray<int> faces;
  ZUtils::Vector* previewVertices;
  PreviewTriple* previewTriples;
  int previewFaceCount;
  int previewVertexCount;

 private:
  void freePreview();
};

// The source triangles a selection keeps: triangle i of the indexCount / 3
// whole ones is taken when (i * budget) / indexCount differs from
// ((i + 1) * budget) / indexCount, at most budget of them. Calls take(i) for
// each in ascending order and returns how many there are. The divisor is the
// number of indices, so a mesh keeps at most a third of the budget.
template <class Take>
int64_t forEachPreviewTriangle(int64_t indexCount, int budget, Take take) {
  const int64_t triangles = indexCount / 3;
  if (triangles < 1 || budget < 1) return 0;
  const int64_t n = indexCount;
  const int64_t N = budget;
  int64_t taken = 0;
  if (N >= n) {
    // Every step of the ratio crosses an integer: all triangles are kept.
    for (int64_t i = 0; i < triangles && taken < N; ++i, ++taken) take(i);
    return taken;
  }
  // Below one step per triangle the k-th kept triangle is the first i with
  // (i + 1) * N / n reaching k, that is ceil(k * n / N) - 1: no need to visit
  // the triangles in between.
  for (int64_t k = 1; taken < N; ++k) {
    const int64_t i = (k * n + N - 1) / N - 1;
    if (i >= triangles) break;
    take(i);
    ++taken;
  }
  return taken;
}

}  // namespace ZarnPipe
