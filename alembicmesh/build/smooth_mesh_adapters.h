#pragma once
// The smoothed-normal computation seen from a mesh voxel build: a view over
// the build's position and triangle channels, and a receiver that writes
// the normals into channel 4 and, for the angle-threshold result, their
// corner triples into channel 5.

#include <cstdint>

#include "alembicmesh/build/smoothed_normals.h"
#include "meshfile/mesh_channel.h"

class SmoothMeshInfoBuffer : public ZUtils::SmoothedNormalsMeshInfo {
 public:
  // Vertices: three floats each; triangles: three int32 indices each.
  SmoothMeshInfoBuffer(const float* vertices, int vertexCount, const int32_t* triangles, int triangleCount,
                       float angle);

  const float* getVertex(int i) override { return vertices_ + 3 * static_cast<int64_t>(i); }
  ZUtils::SmoothedNormalsTriple getFace(int i) override {
    const int32_t* t = triangles_ + 3 * static_cast<int64_t>(i);
    return ZUtils::SmoothedNormalsTriple{{t[0], t[1], t[2]}};
  }

 private:
  const float* vertices_;
  const int32_t* triangles_;
};

// Fills two channel records given empty (null data). When storage cannot be
// had both records are left without data, and the build adds neither.
class MeshVoxelSmoothMeshCreator : public ZUtils::SmoothedNormalsMeshCreator {
 public:
  MeshVoxelSmoothMeshCreator(MeshChannel* normals, MeshChannel* normalTriangles)
      : normals_(normals), triangles_(normalTriangles) {}

  void allocNormals(int n) override;
  void addNormal(int i, const ZUtils::Vector& v) override;
  void normalizeNormals() override;
  void setSmoothedNormals(Sequence<ZUtils::Vector>& normals, Sequence<ZUtils::SmoothedNormalsTriple>& corners) override;

 private:
  MeshChannel* normals_;
  MeshChannel* triangles_;
};

// "Start computing smooth normals", then channels 4 and (angle threshold
// below 179.999 degrees) 5 over the build's positions and triangles (after
// the winding flip), then the time taken. The records are left without data
// when nothing was computed.
void computeVoxelSmoothNormals(const MeshChannel& positions, const MeshChannel& triangles, float angle,
                               MeshChannel& normals, MeshChannel& normalTriangles);
