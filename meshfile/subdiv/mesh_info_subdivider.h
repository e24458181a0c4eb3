#pragma once
// Uniform Catmull-Clark or Loop subdivision of a mesh view and its map
// channels, honouring edge creases and corner sharpness.

#include <cstdint>

#include "base/threads/job_progress.h"
#include "meshfile/subdiv/mesh_info.h"
#include "meshfile/subdiv_settings.h"

// The memory one subdivision run may hold when its parameters name no
// budget: 1 GiB, or a quarter of the machine's physical memory where that is
// smaller, so that a host keeps room for everything else it holds while a
// few runs go on at once on its threads.
constexpr uint64_t kDefaultSubdivisionBudget = uint64_t(1) << 30;
uint64_t defaultSubdivisionBudget();

// The block init takes: the mesh (and a second one) with the caller's
// SubdivSettings, field by field as they are named there, and the run's
// memory budget.
struct SubdivParams {
  MeshInfoSubdiv* mesh = nullptr;
  // Refined along with mesh when its topology is the same; may be null.
  MeshInfoSubdiv* secondMesh = nullptr;
  uint32_t scheme = 0;
  uint32_t level = 1;
  uint32_t mapBorderMode = 1;
  uint32_t pinBoundary = 0;
  // The object's name for the Loop fallback message; may be null.
  const char* name = nullptr;
  // Receives the Loop fallback message and is handed to the worker pool; may be null.
  JobProgress* progress = nullptr;
  uint32_t smoothMapChannels = 1;
  // Bytes the whole run may hold, every item together, OpenSubdiv's tables
  // and the write-back into a voxel included; 0: defaultSubdivisionBudget().
  // A run estimated beyond it is refused before anything is allocated.
  uint64_t memoryBudget = 0;
};

// What subdivide did.
enum SubdivOutcome : int {
  kSubdivFailed = -1,    // invalid data, or too deep, too large or out of memory (these three said
                         // on the debugger output): nothing was written
  kSubdivUnchanged = 0,  // nothing to refine (no polygons): nothing was written
  kSubdivRefined = 1,    // the refined mesh was written into the views
};

class MeshInfoSubdivider {
 public:
  virtual ~MeshInfoSubdivider() = default;
  // Refines the mesh of the parameters and writes the finest level back into
  // its view, its map channels and the second mesh. Writes nothing unless it
  // returns kSubdivRefined.
  virtual int subdivide() = 0;
  virtual void init(const SubdivParams& params) = 0;
};

class GeometryDescriptor;

// The geometry's preparation before a run's items start: its pinned
// boundary (pinBoundary), its manifold repair, and, when map channels are
// refined beside it (mapItems) and smoothed, the side, edge and crease-side
// tables their items read. The geometry's indices must already be checked
// against its vertices; false when the repair left corners beyond them
// (polygons that repeat a vertex can), which must not be refined.
bool prepareRunGeometry(GeometryDescriptor& geometry, const SubdivParams& params, bool mapItems);

// A new MeshInfoSubdividerImpl, or null when it cannot be allocated.
MeshInfoSubdivider* createMeshInfoSubdivider();

// 1 when second is present and has mesh's vertex and triangle counts and the
// same triangle indices, position by position; else 0.
int isSameTopology(const MeshInfoSubdiv* mesh, const MeshInfoSubdiv* second);

class MeshInfoSubdividerImpl : public MeshInfoSubdivider {
 public:
  // The deepest level refined, OpenSubdiv's own limit (kFarMaxLevel). A
  // deeper request is refused, not lowered: a shallower mesh than the one
  // asked for would pass for the real result.
  static constexpr uint32_t kMaxLevel = 15;
  // Largest number of refined triangles one item (the geometry or a map
  // channel) may produce, whatever the budget: it keeps every refined
  // table's index count far inside an int. The memory budget of the
  // parameters is what bounds a run's memory.
  static constexpr int64_t kMaxRefinedTriangles = int64_t(1) << 26;

  int subdivide() override;
  void init(const SubdivParams& params) override;

  const SubdivParams& params() const { return params_; }
  uint32_t sameTopology() const { return sameTopology_; }
  uint32_t hasVelocities() const { return hasVelocities_; }
  uint32_t boundaryInterpolation() const { return boundaryInterpolation_; }
  int cornerCount() const { return cornerCount_; }

 private:
  SubdivParams params_;
  uint32_t sameTopology_ = 0;
  uint32_t hasVelocities_ = 0;
  uint32_t boundaryInterpolation_ = 1;  // edge only
  int cornerCount_ = 0;
};
