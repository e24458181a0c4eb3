#pragma once
// AlembicPreview: the last voxel of every loaded Alembic mesh file, a small
// summary of the whole file for viewports.

#include <atomic>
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
  // The source items (triangles, strands, particles) the last build looked
  // at to choose what it shows. Instances must cost what they take: each
  // build of a stored object is looked at once, not once per instance.
  uint64_t itemsExamined() const { return itemsExamined_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> itemsExamined_{0};
};

class AlembicMeshFile;

// The primitives of the visible, unshared voxels of a kind (1, 4 or 16),
// each counted once per instance (itself and its sharers): past 2^31 where
// thousands of instances reach a large object.
int64_t countPreviewPrimitives(AlembicMeshFile* file, uint32_t kind);
