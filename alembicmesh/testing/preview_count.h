#pragma once
// The tests' seam of the preview voxel: what its selections look at, which
// the module's build does not count. Linked by tests only.

#include <cstdint>

class AlembicMeshFile;

namespace alembictesting {

// The source items (triangles, strands, particles) a build of the file's
// preview voxel (its last voxel) at the file's time looks at to choose what
// it shows, counted by the selections of the module's build (the build is
// made as getVoxel makes it, and freed).
uint64_t previewItemsExamined(AlembicMeshFile& file);

}  // namespace alembictesting
