#pragma once
// One item of a subdivision run refined with OpenSubdiv's Far refiners: a
// topology descriptor's polygons, creases and corners, and up to three
// three-float values per vertex, refined uniformly to a level.

#include "base/containers/ref_array.h"
#include "meshfile/subdiv/topology_descriptor.h"

// The deepest uniform refinement OpenSubdiv's Far refiner holds: it keeps the
// level in four bits, so a deeper request would wrap around to a shallow one.
constexpr int kFarMaxLevel = 15;

struct FarRefineRequest {
  int scheme = 0;  // 0 Catmull-Clark, 1 Loop
  int level = 1;
  const TopologyDescriptor* topology = nullptr;
  // Value streams, three floats per vertex: stream 0 by descriptor vertex;
  // the others by streamIndex[s][vertex] when that is set (a split vertex
  // reads the vertex it was copied from), else by descriptor vertex.
  int numStreams = 1;
  const ZUtils::Vector* streams[3] = {nullptr, nullptr, nullptr};
  const int* streamIndex[3] = {nullptr, nullptr, nullptr};
  // One material id per polygon, or null.
  const int* polygonMaterials = nullptr;
};

// Tables made by the item that refined them and handed to the calling
// thread once the run is over (never shared while items run).
struct FarRefineResult {
  int numVertices = 0;
  RefArray<ZUtils::Vector> streams[3];  // the finest level's values, per stream
  RefArray<int> triangles;              // Catmull-Clark quads q0 q1 q2 q3 as (q0, q1, q2), (q0, q2, q3)
  RefArray<int> materials;              // per triangle, when polygonMaterials was given
};

// Counts of one level of a uniform refinement. Doubles: a cage the size of
// the largest voxel refined to kFarMaxLevel is far beyond 64 bits in some
// sums, and the counts only ever meet a budget.
struct FarLevelCounts {
  double vertices = 0;
  double edges = 0;
  double faces = 0;
  double corners = 0;  // face-vertex slots, the sum of the face sizes
};

// The counts of level `level` of a cage with the counts of level 0, by the
// scheme's own rules (exact for exact cage counts, bounds for bounds).
FarLevelCounts farLevelCounts(int scheme, int level, const FarLevelCounts& cage);

// Bytes an item holds, with numStreams three-float streams and, with
// materials, material ids: at its peak (OpenSubdiv's tables of every level,
// the values of the two finest levels, the result as it is made) and once it
// is done (its result).
struct FarItemBytes {
  double peak = 0;
  double kept = 0;
};
FarItemBytes farItemBytes(int scheme, int level, const FarLevelCounts& cage, int numStreams, bool materials);

// Finest-level triangles an item of this topology gives. 64-bit: the count of
// any valid mesh fits up to kFarMaxLevel, so every level the refiner holds can
// be checked against a budget before anything is allocated.
long long refinedTriangleCount(int scheme, int level, const MeshPolygon* polygons, int numPolygons);

enum class FarRefineStatus {
  kRefined,
  kInvalid,      // no polygons, a face or vertex valence beyond OpenSubdiv's limit, a level outside 1 to kFarMaxLevel
  kOutOfMemory,  // an allocation of OpenSubdiv or of the item failed
};

// Refines the item; nothing is printed in any case. The result holds
// nothing useful unless the status is kRefined.
FarRefineStatus refineWithFar(const FarRefineRequest& request, FarRefineResult* result);
