#include "meshfile/subdiv/mesh_info_subdivider.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "base/debug_printf.h"
#include "base/threads/multi_threaded_for.h"
#include "meshfile/subdiv/far_refinement.h"
#include "meshfile/subdiv/map_channel_creases.h"
#include "meshfile/subdiv/subdivision_pool.h"
#include "meshfile/subdiv/topology_descriptor.h"

static_assert(MeshInfoSubdividerImpl::kMaxLevel == kFarMaxLevel, "the level limit is the refiner's own");

uint64_t defaultSubdivisionBudget() {
  static const uint64_t budget = [] {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return kDefaultSubdivisionBudget;
    const uint64_t quarter = static_cast<uint64_t>(pages) / 4 * static_cast<uint64_t>(pageSize);
    return std::min(kDefaultSubdivisionBudget, quarter);
  }();
  return budget;
}

MeshInfoSubdivider* createMeshInfoSubdivider() { return new (std::nothrow) MeshInfoSubdividerImpl(); }

int isSameTopology(const MeshInfoSubdiv* mesh, const MeshInfoSubdiv* second) {
  if (!mesh || !second) return 0;
  if (mesh->getNumFaces() != second->getNumFaces() || mesh->getNumVertices() != second->getNumVertices()) return 0;
  const int n = 3 * mesh->getNumFaces();
  if (n == 0) return 1;
  const int *a = mesh->getFaces(), *b = second->getFaces();
  if (!a || !b) return a == b ? 1 : 0;
  return std::memcmp(a, b, sizeof(int) * static_cast<size_t>(n)) == 0 ? 1 : 0;
}

void MeshInfoSubdividerImpl::init(const SubdivParams& params) {
  params_ = params;
  if (params_.scheme != 1) params_.scheme = 0;
  boundaryInterpolation_ = 1;
  cornerCount_ = 0;
  const MeshPolygon* polygons = params_.mesh ? params_.mesh->getPolygons() : nullptr;
  const int numPolygons = params_.mesh && polygons ? params_.mesh->getNumPolygons() : 0;
  if (params_.scheme == 1) {
    for (int p = 0; p < numPolygons; ++p) {
      if (polygons[p].numVertices == 3) continue;
      if (params_.progress) {
        params_.progress->print(0, 30000,
                                "Loop subdivision is supported only for triangular meshes. Switching %s to "
                                "Catmull-Clark subdivision.",
                                params_.name ? params_.name : "");
      }
      params_.scheme = 0;
      break;
    }
  }
  if (params_.scheme == 0)
    for (int p = 0; p < numPolygons; ++p) cornerCount_ += polygons[p].numVertices;
  sameTopology_ = static_cast<uint32_t>(isSameTopology(params_.mesh, params_.secondMesh));
  hasVelocities_ = params_.mesh && params_.mesh->getVelocities().count > 0 ? 1u : 0u;
}

namespace {

bool indicesBelow(const int* indices, size_t n, int limit) {
  if (n && !indices) return false;
  for (size_t i = 0; i < n; ++i)
    if (indices[i] < 0 || indices[i] >= limit) return false;
  return true;
}

bool polygonsValid(const MeshPolygon* polygons, int numPolygons, int numTriangles, int numVertices) {
  if (!polygons) return false;
  for (int p = 0; p < numPolygons; ++p) {
    const MeshPolygon& poly = polygons[p];
    if (poly.numVertices < 3 || poly.firstTriangle < 0) return false;
    if (static_cast<long long>(poly.firstTriangle) + poly.numVertices - 2 > numTriangles) return false;
    if (!indicesBelow(poly.vertices, static_cast<size_t>(poly.numVertices), numVertices)) return false;
  }
  return true;
}

// The checks the mesh passed, made again on a prepared topology: a split
// of polygons that repeat a vertex can leave corners beyond the vertices,
// and such a topology must not be refined.
bool topologyValid(const TopologyDescriptor& d) {
  return indicesBelow(d.getFaces(), 3 * static_cast<size_t>(d.getNumFaces()), d.getNumVertices()) &&
         (d.getNumPolygons() == 0 ||
          polygonsValid(d.getPolygons(), d.getNumPolygons(), d.getNumFaces(), d.getNumVertices()));
}

// How an item of a run ended.
enum ItemStatus : char { kItemFailed = 0, kItemDone = 1, kItemOutOfMemory = 2 };

ItemStatus itemStatus(FarRefineStatus status) {
  switch (status) {
    case FarRefineStatus::kRefined: return kItemDone;
    case FarRefineStatus::kOutOfMemory: return kItemOutOfMemory;
    default: return kItemFailed;
  }
}

// Everything the items of one run read, prepared before they start; during
// the run it is only read (each item writes its own result).
struct RunContext {
  int scheme = 0;
  int level = 1;
  uint32_t mapBorderMode = 0;
  bool smoothMapChannels = true;
  GeometryDescriptor* geometry = nullptr;
  std::vector<MapChannelBase*> maps;  // null: skipped
  const ZUtils::Vector* secondPositions = nullptr;
  const ZUtils::Vector* velocities = nullptr;
  std::vector<int> polygonMaterials;
  bool hasMaterials = false;
  std::vector<FarRefineResult> results;  // one per map channel, then the geometry
  std::vector<ItemStatus> status;

  void runItem(int item) {
    const int n = static_cast<int>(maps.size());
    if (item == n) {
      status[item] = itemStatus(refineGeometry(&results[item]));
    } else if (!maps[item]) {
      status[item] = kItemDone;
    } else {
      status[item] = itemStatus(refineMap(*maps[item], item, &results[item]));
    }
  }

  FarRefineStatus refineGeometry(FarRefineResult* out) const {
    FarRefineRequest r;
    r.scheme = scheme;
    r.level = level;
    r.topology = geometry;
    r.streams[0] = geometry->getVertices();
    r.numStreams = 1;
    // A split vertex takes the second position and the velocity of the
    // vertex it was copied from, as it takes its position.
    for (const ZUtils::Vector* extra : {secondPositions, velocities}) {
      if (!extra) continue;
      r.streams[r.numStreams] = extra;
      r.streamIndex[r.numStreams] = geometry->getSourceVertices();
      ++r.numStreams;
    }
    r.polygonMaterials = hasMaterials ? polygonMaterials.data() : nullptr;
    return refineWithFar(r, out);
  }

  FarRefineStatus refineMap(MapChannelBase& channel, int position, FarRefineResult* out) const {
    try {
      MapChannelDescriptor map(*geometry, channel, position);
      map.prepareTopology();
      if (!topologyValid(map)) return FarRefineStatus::kInvalid;
      if (!smoothMapChannels) {
        pinAllMapVertices(map);
      } else {
        transferVertexCreasesToMap(map, *geometry);
        transferEdgeCreasesToMap(map, *geometry);
        applyMapBorderMode(map, *geometry, mapBorderMode);
      }
      FarRefineRequest r;
      r.scheme = scheme;
      r.level = level;
      r.topology = &map;
      r.streams[0] = map.getVertices();
      r.numStreams = 1;
      return refineWithFar(r, out);
    } catch (const std::bad_alloc&) {
      return FarRefineStatus::kOutOfMemory;
    } catch (const std::length_error&) {
      return FarRefineStatus::kOutOfMemory;
    } catch (...) {
      return FarRefineStatus::kInvalid;
    }
  }
};

class MultiThreadedSubdivision : public ZUtils::MultiThreadedFor {
 public:
  explicit MultiThreadedSubdivision(RunContext* context) : context_(context) {}
  void process(int item, std::atomic<int>* /*abort*/, int /*threadIndex*/, int /*numThreads*/) override {
    context_->runItem(item);
  }
  const char* getThreadName() override { return nullptr; }

 private:
  RunContext* context_;
};

// Quads split into (q0, q1, q2), (q0, q2, q3): the diagonal hidden and the
// four sides visible, three bits per triangle, ten triangles per int.
const int kQuadPairVisibility = 0x33CF3CF3;

void storeRefinedMesh(MeshInfoSubdiv& mesh, const RefArray<ZUtils::Vector>& positions, const RefArray<int>& triangles,
                      const RefArray<int>& materials, const RefArray<ZUtils::Vector>& velocities,
                      const RefArray<int>& visibility, bool quads) {
  mesh.freePolygons();
  mesh.setVertices(positions);
  mesh.setFaces(triangles);
  mesh.setVelocities(velocities);
  mesh.computeNormals();
  mesh.normalsUpdated();
  if (mesh.getFaceMaterialIds()) mesh.setFaceMaterialIds(materials);
  if (quads)
    mesh.setEdgeVisibility(visibility);
  else
    mesh.freeEdgeVisibility();
  mesh.geometryUpdated();
}

// The scheme a run uses: Loop only while every polygon is a triangle.
int runScheme(uint32_t asked, const MeshPolygon* polygons, int numPolygons) {
  int scheme = static_cast<int>(asked);
  for (int p = 0; p < numPolygons && scheme == 1; ++p)
    if (polygons[p].numVertices != 3) scheme = 0;
  return scheme;
}

// A refused run keeps the cage; the caller only learns that it failed, so
// the reason goes to the debugger output here.
bool withinLimits(uint32_t level, int scheme, const MeshPolygon* polygons, int numPolygons) {
  if (level > MeshInfoSubdividerImpl::kMaxLevel) {
    debugPrintf("Subdivision level %u is deeper than %u, the deepest OpenSubdiv refines; the mesh is not refined\n",
                level, MeshInfoSubdividerImpl::kMaxLevel);
    return false;
  }
  const long long refinedTriangles = refinedTriangleCount(scheme, static_cast<int>(level), polygons, numPolygons);
  if (refinedTriangles > MeshInfoSubdividerImpl::kMaxRefinedTriangles) {
    debugPrintf("Subdivision level %d would make %lld triangles, more than %lld; the mesh is not refined\n",
                static_cast<int>(level), refinedTriangles,
                static_cast<long long>(MeshInfoSubdividerImpl::kMaxRefinedTriangles));
    return false;
  }
  return true;
}

// The geometry's counts as it is refined: the vertices its polygons use,
// its distinct edges, its polygons and their corners. The sides are filed
// by their lower end and each group's distinct far ends counted with one
// stamp per vertex: linear in the corners, where sorting every side's key
// took a fifth of a small run.
FarLevelCounts geometryCage(const TopologyDescriptor& geometry) {
  const int numPolygons = geometry.getNumPolygons(), numVertices = geometry.getNumVertices();
  const MeshPolygon* polygons = geometry.getPolygons();
  if (geometry.quickEdgeCount() >= 0) {
    // The manifold test counted the edges of this very topology.
    std::vector<char> used(static_cast<size_t>(numVertices), 0);
    for (int p = 0; p < numPolygons; ++p)
      for (int c = 0; c < polygons[p].numVertices; ++c) used[polygons[p].vertices[c]] = 1;
    FarLevelCounts cage;
    cage.corners = geometry.cornerTotal();
    cage.faces = numPolygons;
    cage.vertices = static_cast<double>(std::count(used.begin(), used.end(), 1));
    cage.edges = geometry.quickEdgeCount();
    return cage;
  }
  std::vector<int> start(static_cast<size_t>(numVertices) + 1, 0);
  std::vector<char> used(static_cast<size_t>(numVertices), 0);
  size_t corners = 0;
  for (int p = 0; p < numPolygons; ++p) {
    const MeshPolygon& poly = polygons[p];
    for (int c = 0; c < poly.numVertices; ++c) {
      const int a = poly.vertices[c], b = poly.vertices[(c + 1) % poly.numVertices];
      used[a] = 1;
      ++start[std::min(a, b) + 1];
    }
    corners += static_cast<size_t>(poly.numVertices);
  }
  for (int v = 0; v < numVertices; ++v) start[v + 1] += start[v];
  std::vector<int> cursor(start.begin(), start.end() - 1);
  std::vector<int> far(corners);
  for (int p = 0; p < numPolygons; ++p) {
    const MeshPolygon& poly = polygons[p];
    for (int c = 0; c < poly.numVertices; ++c) {
      const int a = poly.vertices[c], b = poly.vertices[(c + 1) % poly.numVertices];
      far[cursor[std::min(a, b)]++] = std::max(a, b);
    }
  }
  std::vector<int> stamp(static_cast<size_t>(numVertices), -1);
  size_t edges = 0;
  for (int v = 0; v < numVertices; ++v)
    for (int i = start[v]; i < start[v + 1]; ++i)
      if (stamp[far[i]] != v) {
        stamp[far[i]] = v;
        ++edges;
      }
  FarLevelCounts cage;
  cage.corners = static_cast<double>(corners);
  cage.faces = numPolygons;
  cage.vertices = static_cast<double>(std::count(used.begin(), used.end(), 1));
  cage.edges = static_cast<double>(edges);
  return cage;
}

// Bytes the run will hold at most: while the items run, every item's peak
// as if all of them ran at once; once they are done, their results and what
// the write-back adds while they are still held (the views' normals and a
// voxel's new channels). A map channel's cage is bounded by the geometry's
// corners (its seams and splits are made inside its item).
double runBytes(const RunContext& run, const GeometryDescriptor& geometry, bool second) {
  const FarLevelCounts cage = geometryCage(geometry);
  const int streams = 1 + (run.secondPositions ? 1 : 0) + (run.velocities ? 1 : 0);
  const FarItemBytes g = farItemBytes(run.scheme, run.level, cage, streams, run.hasMaterials);
  double running = g.peak, done = g.kept;
  const FarLevelCounts finest = farLevelCounts(run.scheme, run.level, cage);
  const double triangles = run.scheme == 1 ? finest.faces : 2 * finest.faces;
  // Normals of the view (and of the second mesh), then the voxel's
  // vertices, normals and velocities, its triangles and face records.
  done += 12 * finest.vertices * (second ? 2 : 1);
  done += 12 * finest.vertices * (run.velocities ? 3 : 2) + 24 * triangles;
  for (const MapChannelBase* m : run.maps) {
    if (!m) continue;
    FarLevelCounts mapCage;
    mapCage.corners = cage.corners;
    mapCage.faces = cage.faces;
    mapCage.edges = cage.corners;
    mapCage.vertices = std::min(static_cast<double>(m->getNumVertices()), cage.corners);
    const FarItemBytes item = farItemBytes(run.scheme, run.level, mapCage, 1, false);
    running += item.peak;
    done += item.kept + 12 * farLevelCounts(run.scheme, run.level, mapCage).vertices + 12 * triangles;
  }
  return std::max(running, done);
}

// A refused run keeps the cage; the caller only learns that it failed, so
// the reason goes to the debugger output here.
bool withinBudget(const RunContext& run, const GeometryDescriptor& geometry, bool second, uint64_t budget) {
  const double bytes = runBytes(run, geometry, second);
  if (bytes <= static_cast<double>(budget)) return true;
  const double mib = 1024.0 * 1024.0;
  debugPrintf(
      "Subdivision level %d would hold %.0f MB, more than the %llu MB one run may take; the mesh is not "
      "refined\n",
      run.level, std::ceil(bytes / mib), static_cast<unsigned long long>(budget >> 20));
  return false;
}

void reportOutOfMemory(int level) {
  debugPrintf("Subdivision level %d ran out of memory; the mesh is not refined\n", level);
}

// The mesh's map channels, one entry each: null for one that does not pair
// with the geometry's triangles (it stays coarse). False when a pairing
// one's data is invalid.
bool collectMaps(MeshInfoSubdiv& mesh, int numTriangles, std::vector<MapChannelBase*>& maps) {
  const int numMaps = mesh.getNumMapChannels();
  for (int i = 0; i < numMaps; ++i) {
    MapChannelBase* m = mesh.getMapChannel(i);
    if (!m || m->getChannelIndex() < 0 || m->getNumFaces() != numTriangles || m->getNumVertices() < 0) {
      maps.push_back(nullptr);
      continue;
    }
    if (!indicesBelow(m->getFaces(), 3 * static_cast<size_t>(numTriangles), m->getNumVertices()) || !m->getVertices())
      return false;
    maps.push_back(m);
  }
  return true;
}

}  // namespace

bool prepareRunGeometry(GeometryDescriptor& geometry, const SubdivParams& params, bool mapItems) {
  if (params.pinBoundary) geometry.pinBoundaryVertices();
  // The map items' seam pins read the geometry's sides as they are before
  // a split, complete before the items start. With no map item to read
  // them, the seam and crease tables would be built for nothing.
  const bool smoothMaps = mapItems && params.smoothMapChannels != 0;
  const bool seamPins = smoothMaps && params.mapBorderMode == 1;
  if (seamPins) geometry.buildHalfEdges();
  // Only a split rewrites the tables the run checked before it came here.
  if (geometry.prepareTopology() && !topologyValid(geometry)) return false;
  if (seamPins) geometry.buildEdges();
  if (smoothMaps && !geometry.edgeCreases.empty()) geometry.buildCreaseSideIndex();
  return true;
}

namespace {

// Refines the map channels and the geometry, on the worker pool when there
// is more than one item: kItemDone when every item is, else how the first
// that did not ended, running out of memory before any other failure.
ItemStatus refineItems(RunContext& run, JobProgress* progress) {
  const int items = static_cast<int>(run.maps.size()) + 1;
  run.results.resize(static_cast<size_t>(items));
  run.status.assign(static_cast<size_t>(items), kItemFailed);
  const int threads = std::min(defaultNumThreads(), items);
  if (threads <= 1) {
    for (int i = 0; i < items; ++i) run.runItem(i);
  } else {
    MultiThreadedSubdivision job(&run);
    job.run(subdivisionPool(), items, threads, progress, 1);
  }
  ItemStatus worst = kItemDone;
  for (ItemStatus status : run.status) {
    if (status == kItemOutOfMemory) return status;
    if (status == kItemFailed) worst = status;
  }
  return worst;
}

// Writes the finest level into the views. Everything the write-back needs
// is made before the first view changes.
void writeRefined(const RunContext& run, MeshInfoSubdiv& mesh, MeshInfoSubdiv* second) {
  const int numMaps = static_cast<int>(run.maps.size());
  const FarRefineResult& g = run.results[numMaps];
  const bool quads = run.scheme != 1;
  const RefArray<ZUtils::Vector>& positions = g.streams[0];
  int stream = 1;
  RefArray<ZUtils::Vector> secondPositions, refinedVelocities;
  if (run.secondPositions) secondPositions = g.streams[stream++];
  if (run.velocities) refinedVelocities = g.streams[stream];
  const RefArray<int>& triangles = g.triangles;
  const RefArray<int>& materials = g.materials;
  RefArray<int> visibility;
  if (quads) {
    visibility.allocate(triangles.count / 3 / 10 + 1);
    for (int i = 0; i < visibility.count; ++i) visibility[i] = kQuadPairVisibility;
  }

  storeRefinedMesh(mesh, positions, triangles, materials, refinedVelocities, visibility, quads);
  if (second) {
    storeRefinedMesh(*second, secondPositions, triangles, materials, refinedVelocities, visibility, quads);
    second->freeMapChannels();
  }
  for (int i = 0; i < numMaps; ++i) {
    if (!run.maps[i]) continue;
    run.maps[i]->setVertices(run.results[i].streams[0]);
    run.maps[i]->setFaces(run.results[i].triangles);
  }
}

}  // namespace

int MeshInfoSubdividerImpl::subdivide() {
  try {
    MeshInfoSubdiv* mesh = params_.mesh;
    if (!mesh || params_.level == 0) return kSubdivUnchanged;
    const int numVertices = mesh->getNumVertices(), numTriangles = mesh->getNumFaces();
    const int numPolygons = mesh->getNumPolygons();
    const MeshPolygon* polygons = mesh->getPolygons();
    if (numPolygons <= 0 || numTriangles <= 0 || numVertices <= 0) return kSubdivUnchanged;

    // The data is checked once here; nothing below reads outside a table.
    if (!indicesBelow(mesh->getFaces(), 3 * static_cast<size_t>(numTriangles), numVertices) || !mesh->getVertices())
      return kSubdivFailed;
    if (!polygonsValid(polygons, numPolygons, numTriangles, numVertices)) return kSubdivFailed;
    const int scheme = runScheme(params_.scheme, polygons, numPolygons);
    if (!withinLimits(params_.level, scheme, polygons, numPolygons)) return kSubdivFailed;

    RunContext run;
    run.scheme = scheme;
    run.level = static_cast<int>(params_.level);
    run.mapBorderMode = params_.mapBorderMode;
    run.smoothMapChannels = params_.smoothMapChannels != 0;
    const RefArray<ZUtils::Vector> velocities = mesh->getVelocities();
    if (hasVelocities_ && velocities.data && velocities.count == numVertices) run.velocities = velocities.data;
    MeshInfoSubdiv* second = sameTopology_ ? params_.secondMesh : nullptr;
    if (second && second->getVertices() && second->getNumVertices() == numVertices)
      run.secondPositions = second->getVertices();
    else
      second = nullptr;
    if (!collectMaps(*mesh, numTriangles, run.maps)) return kSubdivFailed;

    GeometryDescriptor geometry(*mesh);
    const bool mapItems =
        std::any_of(run.maps.begin(), run.maps.end(), [](const MapChannelBase* m) { return m != nullptr; });
    if (!prepareRunGeometry(geometry, params_, mapItems)) return kSubdivFailed;
    run.geometry = &geometry;
    if (const int* materials = mesh->getFaceMaterialIds()) {
      run.hasMaterials = true;
      run.polygonMaterials.resize(static_cast<size_t>(numPolygons));
      for (int p = 0; p < numPolygons; ++p) run.polygonMaterials[p] = materials[polygons[p].firstTriangle];
    }

    const uint64_t budget = params_.memoryBudget ? params_.memoryBudget : defaultSubdivisionBudget();
    if (!withinBudget(run, geometry, second != nullptr, budget)) return kSubdivFailed;

    const ItemStatus status = refineItems(run, params_.progress);
    if (status == kItemOutOfMemory) reportOutOfMemory(run.level);
    if (status != kItemDone) return kSubdivFailed;
    writeRefined(run, *mesh, second);
    return kSubdivRefined;
  } catch (const std::bad_alloc&) {
    reportOutOfMemory(static_cast<int>(params_.level));
    return kSubdivFailed;
  } catch (const std::length_error&) {
    reportOutOfMemory(static_cast<int>(params_.level));
    return kSubdivFailed;
  } catch (...) {
    return kSubdivFailed;
  }
}
