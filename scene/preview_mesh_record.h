#pragma once
// What the viewport shows of one "Node" object at one frame: its transform
// and an evenly thinned copy of its triangles. The thinned copy (a preview
// mesh) is made once and never changed, so that every record that shows the
// same selection shares it: the Nodes that place one mesh file, at every
// frame of a load.

#include <cstdint>
#include <memory>

#include "base/containers/ref_array.h"
#include "base/math/transform.h"
#include "base/math/vector.h"

namespace ZarnPipe {

struct PreviewTriple {
  int v[3];
};

// The selected triangles of one source: their corners, three per triangle
// in selection order, and per triangle the indices of its corners. The
// arrays hold exactly what was selected. Made whole by makePreviewMesh and
// never changed after; shared through PreviewMeshHandle.
class PreviewMesh {
 public:
  PreviewMesh() : vertices(nullptr), triples(nullptr), faceCount(0), vertexCount(0) {}
  ~PreviewMesh();
  PreviewMesh(const PreviewMesh&) = delete;
  PreviewMesh& operator=(const PreviewMesh&) = delete;

  // Bytes of the mesh and its arrays.
  uint64_t getMemUsage() const;

  ZUtils::Vector* vertices;
  PreviewTriple* triples;
  int faceCount;
  int vertexCount;
};

// A counted handle to an immutable preview mesh; null for a selection that
// kept no triangle.
typedef std::shared_ptr<const PreviewMesh> PreviewMeshHandle;

// Selects the preview triangles of a source (the rule of
// forEachPreviewTriangle below): indices holds indexCount ints, three per
// triangle; vertices holds vertexCount points. A triangle that names a
// vertex outside them is left out. Null when no triangle is kept.
PreviewMeshHandle makePreviewMesh(const ZUtils::Vector* vertices, int vertexCount, const int* indices,
                                  int64_t indexCount, int budget);

class PreviewMeshRecord {
 public:
  PreviewMeshRecord();
  ~PreviewMeshRecord();
  PreviewMeshRecord(const PreviewMeshRecord&) = delete;
  PreviewMeshRecord& operator=(const PreviewMeshRecord&) = delete;

  // Selects preview triangles from the record's own vertex and face lists.
  void selectPreview(int budget);

  // Selects preview triangles of a source that the record does not keep.
  // indices holds indexCount ints, three per triangle; vertices holds
  // vertexCount points. Replaces any earlier selection.
  void selectPreviewFrom(const ZUtils::Vector* vertices, int vertexCount, const int* indices, int64_t indexCount,
                         int budget);

  // Shows a preview selected elsewhere (a mesh file's, shared by the records
  // of every Node and frame that place the file). Replaces any earlier one.
  void setPreview(PreviewMeshHandle mesh);

  // Bytes the record holds of its own: neither the preview mesh, which may
  // be shared (PreviewMesh::getMemUsage), nor the shared source lists.
  uint64_t getMemUsage() const;

  ZUtils::TraceTransform transform;
  // The source lists, shared with the scene's values; held while the preview
  // is selected and released once the record is complete.
  RefArray<ZUtils::Vector> vertices;
  RefArray<int> faces;
  // What the record shows. The four fields below repeat the preview mesh's
  // (null and 0 without one) for the readers of records.
  PreviewMeshHandle preview;
  const ZUtils::Vector* previewVertices;
  const PreviewTriple* previewTriples;
  int previewFaceCount;
  int previewVertexCount;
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
