/*
 * Builds preview meshes and keeps them on records. makePreviewMesh walks forEachPreviewTriangle
 * twice over the same indices and budget: the first pass counts the kept triangles that name only
 * existing vertices, and the second fills arrays sized to exactly that count. The result is a
 * shared handle. A record takes it through setPreview, which copies its arrays and counts into
 * plain fields for readers. selectPreview and selectPreviewFrom build a new handle and pass it to
 * setPreview.
 */
#include "scene/preview_mesh_record.h"

#include <new>

#include "base/prefault.h"

namespace ZarnPipe {

PreviewMesh::~PreviewMesh() {
  delete[] vertices;
  delete[] triples;
}

uint64_t PreviewMesh::getMemUsage() const {
  // The counts are widened before multiplying so that a large int count cannot overflow.
  return sizeof(*this) + static_cast<uint64_t>(vertexCount) * sizeof(ZUtils::Vector) +
         static_cast<uint64_t>(faceCount) * sizeof(PreviewTriple);
}

PreviewMeshHandle makePreviewMesh(const ZUtils::Vector* src, int vertexCount, const int* indices, int64_t indexCount,
                                  int budget) {
  // Fewer than three indices make no whole triangle.
  if (!indices || indexCount < 3) return nullptr;
  // Indices come from the scene or mesh file: a triangle naming a vertex
  // that does not exist is left out. The arrays are sized to what is kept.
  auto valid = [&](int64_t i) {
    const int* t = indices + 3 * i;
    for (int c = 0; c < 3; ++c) {
      if (t[c] < 0 || t[c] >= vertexCount) return false;
    }
    return true;
  };
  // This pass only counts. Both passes visit the same indices in the same order, so the second
  // pass writes exactly kept triangles.
  int64_t kept = 0;
  forEachPreviewTriangle(indexCount, budget, [&](int64_t i) {
    if (valid(i)) ++kept;
  });
  // src is checked only after counting. A null source gives no mesh even when the indices are
  // valid.
  if (kept == 0 || !src) return nullptr;
  std::shared_ptr<PreviewMesh> mesh = std::make_shared<PreviewMesh>();
  ZUtils::Vector* vertices = mesh->vertices = new ZUtils::Vector[3 * kept];
  PreviewTriple* triples = mesh->triples = new PreviewTriple[kept];
  // Both are written whole below.
  ZUtils::prefaultForWrite(vertices, sizeof(ZUtils::Vector) * 3 * static_cast<size_t>(kept));
  ZUtils::prefaultForWrite(triples, sizeof(PreviewTriple) * static_cast<size_t>(kept));
  int k = 0;
  forEachPreviewTriangle(indexCount, budget, [&](int64_t i) {
    if (!valid(i)) return;
    const int* t = indices + 3 * i;
    for (int c = 0; c < 3; ++c) {
      // Corners are copied, not shared, so vertexCount is always 3 * faceCount. For example, the
      // second kept triangle (k = 1) gets vertices 3..5 and triple {3, 4, 5}, whichever source
      // vertices it names.
      vertices[3 * k + c] = src[t[c]];
      triples[k].v[c] = 3 * k + c;
    }
    ++k;
  });
  mesh->faceCount = k;
  mesh->vertexCount = 3 * k;
  return mesh;
}

PreviewMeshRecord::PreviewMeshRecord()
    : transform(1), previewVertices(nullptr), previewTriples(nullptr), previewFaceCount(0), previewVertexCount(0) {}

PreviewMeshRecord::~PreviewMeshRecord() = default;

void PreviewMeshRecord::setPreview(PreviewMeshHandle mesh) {
  preview = std::move(mesh);
  const PreviewMesh* p = preview.get();
  previewVertices = p ? p->vertices : nullptr;
  previewTriples = p ? p->triples : nullptr;
  previewFaceCount = p ? p->faceCount : 0;
  previewVertexCount = p ? p->vertexCount : 0;
}

void PreviewMeshRecord::selectPreview(int budget) {
  selectPreviewFrom(vertices.data, vertices.count, faces.data, faces.count, budget);
}

void PreviewMeshRecord::selectPreviewFrom(const ZUtils::Vector* src, int vertexCount, const int* indices,
                                          int64_t indexCount, int budget) {
  // The old handle is released before the new mesh is built. If this record was the last owner,
  // the old mesh is freed first. If building throws, the record shows nothing.
  setPreview(nullptr);
  setPreview(makePreviewMesh(src, vertexCount, indices, indexCount, budget));
}

uint64_t PreviewMeshRecord::getMemUsage() const { return sizeof(*this); }

}  // namespace ZarnPipe
