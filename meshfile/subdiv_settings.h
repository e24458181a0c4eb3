#pragma once
// The five subdivision settings a mesh file is given (MeshFileParams) and
// hands to the subdivider with every build it refines. They live here, below
// the subdivider, because the options record of every mesh file carries them.

#include <cstdint>

// Defaults are those an Alembic mesh file starts with.
struct SubdivSettings {
  uint32_t scheme = 0;             // 0 Catmull-Clark, 1 Loop
  uint32_t level = 1;              // refinement steps
  uint32_t mapBorderMode = 1;      // 0 none, 1 pin map seam vertices, 2 pin vertices of map boundary edges
  uint32_t pinBoundary = 0;        // non-zero: every geometry boundary vertex becomes a sharp corner
  uint32_t smoothMapChannels = 1;  // zero: every map vertex is pinned
};
