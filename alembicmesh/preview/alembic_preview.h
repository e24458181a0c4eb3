#pragma once
// AlembicPreview: the last voxel of every loaded Alembic mesh file, a small
// summary of the whole file for viewports.

#include <cstdint>

#include "alembicmesh/file/alembic_voxel.h"

class AlembicPreview : public AlembicVoxel {
 public:
  explicit AlembicPreview(AlembicMeshFile* ownerFile) : AlembicVoxel(ownerFile) {}
  ~AlembicPreview() override {}

  // Always the preview kind alone, whatever the flags word holds.
  uint32_t getFlags() override { return kAlembicKindPreview; }
  // The union of the boxes of every object voxel, hidden and shared ones included.
  ZUtils::Box& getBBox(ZUtils::Box& out) override;
  MeshVoxel* buildMeshVoxel(int index) override;
};

class AlembicMeshFile;

// The primitives of the visible, unshared voxels of a kind (1, 4 or 16),
// each counted once per instance (itself and its sharers): past 2^31 where
// thousands of instances reach a large object.
int64_t countPreviewPrimitives(AlembicMeshFile* file, uint32_t kind);
