#include "scene/preview_mesh_record.h"

#include <new>

#include "base/prefault.h"

namespace ZarnPipe {

PreviewMeshRecord::PreviewMeshRecord()
    : transform(1), previewVertices(nullptr), previewTriples(nullptr), previewFaceCount(0), previewVertexCount(0) {}

PreviewMeshRecord::~PreviewMeshRecord() { freePreview(); }

void PreviewMeshRecord::freePreview() {
  delete[] previewVertices;
  delete[] previewTriples;
  previewVertices = nullptr;
  previewTriples = nullptr;
  previewFaceCount = 0;
  previewVertexCount = 0;
}

void PreviewMeshRecord::selectPreview(int budget) {
  selectPreviewFrom(vertices.data, vertices.count, faces.data, faces.count, budget);
}

void PreviewMeshRecord::selectPreviewFrom(const ZUtils::Vector* src, int vertexCount, const int* indices,
                                          int64_t indexCount, int budget) {
  freePreview();
  if (!indices || indexCount < 3) return;
  // Indices come from the scene or mesh file: a triangle naming a vertex
  // that does not exist is left out. The arrays are sized to what is kept.
  auto valid = [&](int64_t i) {
    const int* t = indices + 3 * i;
    for (int c = 0; c < 3; ++c) {
      if (t[c] < 0 || t[c] >= vertexCount) return false;
    }
    return true;
  };
  int64_t kept = 0;
  forEachPreviewTriangle(indexCount, budget, [&](int64_t i) {
    if (valid(i)) ++kept;
  });
  if (kept == 0 || !src) return;
  previewVertices = new ZUtils::Vector[3 * kept];
  previewTriples = new PreviewTriple[kept];
  // Both are written whole below, for every mesh of every frame loaded.
  ZUtils::prefaultForWrite(previewVertices, sizeof(ZUtils::Vector) * 3 * static_cast<size_t>(kept));
  ZUtils::prefaultForWrite(previewTriples, sizeof(PreviewTriple) * static_cast<size_t>(kept));
  int k = 0;
  forEachPreviewTriangle(indexCount, budget, [&](int64_t i) {
    if (!valid(i)) return;
    const int* t = indices + 3 * i;
    for (int c = 0; c < 3; ++c) {
      previewVertices[3 * k + c] = src[t[c]];
      previewTriples[k].v[c] = 3 * k + c;
    }
    ++k;
  });
  previewFaceCount = k;
  previewVertexCount = 3 * k;
}

uint64_t PreviewMeshRecord::getMemUsage() const {
  return sizeof(*this) + static_cast<uint64_t>(previewVertexCount) * sizeof(ZUtils::Vector) +
         static_cast<uint64_t>(previewFaceCount) * sizeof(PreviewTriple);
}

}  // namespace ZarnPipe
