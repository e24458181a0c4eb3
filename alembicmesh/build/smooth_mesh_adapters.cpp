/*
 * Adapters between ZUtils::computeVertexNormals and MeshChannels. SmoothMeshInfoBuffer exposes raw
 * position and triangle arrays to the computation. MeshVoxelSmoothMeshCreator takes its results in
 * one of two forms: per-vertex sums (allocNormals, then addNormal calls, then normalizeNormals),
 * or split normals with their own index triples (setSmoothedNormals). computeVoxelSmoothNormals
 * sets both up and frees the outputs on failure.
 */
#include "alembicmesh/build/smooth_mesh_adapters.h"

#include <cstring>

#include "base/debug_printf.h"
#include "base/tick_timer.h"

// Only the pointers are stored, so both arrays must outlive the buffer. The smooth value set here
// is overwritten by computeVoxelSmoothNormals.
SmoothMeshInfoBuffer::SmoothMeshInfoBuffer(const float* vertices, int vertexCount, const int32_t* triangles,
                                           int triangleCount, float angle)
    : vertices_(vertices), triangles_(triangles) {
  this->vertexCount = vertexCount;
  this->triangleCount = triangleCount;
  smoothingAngle = angle;
  smooth = 1;
}

void MeshVoxelSmoothMeshCreator::allocNormals(int n) {
  // A negative count becomes an empty channel.
  const uint32_t count = n > 0 ? static_cast<uint32_t>(n) : 0u;
  // Normals are 12 bytes, three floats each, and are indexed by the mesh faces. On failure data is
  // nulled, so addNormal and normalizeNormals do nothing.
  if (!normals_->init(12, count, MCH_NORMALS, MCH_FACES, MCF_PER_VERTEX, 1)) {
    normals_->data = nullptr;
    return;
  }
  // Zeroing is needed because addNormal accumulates into each slot.
  std::memset(normals_->data, 0, static_cast<size_t>(normals_->dataSize()));
}

void MeshVoxelSmoothMeshCreator::addNormal(int i, const ZUtils::Vector& v) {
  // Indices outside the channel are silently dropped.
  if (!normals_->data || i < 0 || static_cast<uint32_t>(i) >= normals_->count) return;
  ZUtils::Vector& n = static_cast<ZUtils::Vector*>(normals_->data)[i];
  n = n + v;
}

void MeshVoxelSmoothMeshCreator::normalizeNormals() {
  if (!normals_->data) return;
  ZUtils::Vector* n = static_cast<ZUtils::Vector*>(normals_->data);
  for (uint32_t i = 0; i < normals_->count; ++i) n[i] = ZUtils::unitOrUnchanged(n[i]);
}

void MeshVoxelSmoothMeshCreator::setSmoothedNormals(Sequence<ZUtils::Vector>& normals,
                                                    Sequence<ZUtils::SmoothedNormalsTriple>& corners) {
  const uint32_t nn = static_cast<uint32_t>(normals.getCount());
  const uint32_t nc = static_cast<uint32_t>(corners.getCount());
  // Here the normals are indexed by their own triangle channel rather than the mesh faces.
  if (!normals_->init(12, nn, MCH_NORMALS, MCH_NORMAL_FACES, MCF_PER_VERTEX, 1)) {
    normals_->data = nullptr;
    return;
  }
  // If the triangles fail, the normals are freed too, so no half result remains.
  if (!triangles_->init(12, nc, MCH_NORMAL_FACES, 0, MCF_INDEX_LIST, 1)) {
    triangles_->data = nullptr;
    normals_->freeMem();
    return;
  }
  Sequence<ZUtils::Vector>::Iterator it;
  normals.begin(it);
  ZUtils::Vector* out = static_cast<ZUtils::Vector*>(normals_->data);
  // Each loop calls next() exactly getCount() times.
  for (uint32_t i = 0; i < nn; ++i) out[i] = ZUtils::unitOrUnchanged(*it.next());
  Sequence<ZUtils::SmoothedNormalsTriple>::Iterator ct;
  corners.begin(ct);
  ZUtils::SmoothedNormalsTriple* tri = static_cast<ZUtils::SmoothedNormalsTriple*>(triangles_->data);
  for (uint32_t i = 0; i < nc; ++i) tri[i] = *ct.next();
}

void computeVoxelSmoothNormals(const MeshChannel& positions, const MeshChannel& triangles, float angle,
                               MeshChannel& normals, MeshChannel& normalTriangles) {
  // Both outputs start empty, so they are defined even on the early return.
  normals.init(12, 0, MCH_NORMALS, MCH_FACES, MCF_PER_VERTEX, 0);
  normalTriangles.init(12, 0, MCH_NORMAL_FACES, 0, MCF_INDEX_LIST, 0);
  if (!positions.data || !triangles.data) return;
  debugPrintf("Start computing smooth normals\n");
  SmoothMeshInfoBuffer info(static_cast<const float*>(positions.data), static_cast<int>(positions.count),
                            static_cast<const int32_t*>(triangles.data), static_cast<int>(triangles.count), angle);
  // Any angle of at least 179.999 clears smooth; for example, 60 leaves it 1.
  info.smooth = angle < 179.999f ? 1 : 0;
  MeshVoxelSmoothMeshCreator creator(&normals, &normalTriangles);
  TickTimer timer;
  timer.start();
  // A failed computation frees whatever was allocated in both outputs.
  if (!ZUtils::computeVertexNormals(creator, info)) {
    normals.freeMem();
    normalTriangles.freeMem();
  }
  debugPrintf("Finished computing smooth normals %.3f\n",
              static_cast<double>(static_cast<float>(timer.lap()) / 1000.0f));
}
