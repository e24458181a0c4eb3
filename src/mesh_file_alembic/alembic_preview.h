#pragma once
// AlembicPreview: the last voxel of every loaded Alembic mesh file, a small
// summary of the whole file for viewports.

#include "src/mesh_file_alembic/alembic_voxel.h"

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
