#include "meshfile/subdiv/far_refinement.h"

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyRefiner.h>
#include <opensubdiv/far/topologyRefinerFactory.h>
#include <opensubdiv/vtr/types.h>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>

#include "meshfile/subdiv/adoptable_array.h"

namespace {

// What the factory below reads: the polygons of the used vertices in dense
// numbering, and the creases and corners that survived filtering.
struct FarTopologyInput {
  int numVertices = 0;
  int numFaces = 0;
  const MeshPolygon* polygons = nullptr;
  const int* renumber = nullptr;
  std::vector<int> creaseVertices;
  std::vector<float> creaseSharpness;
  std::vector<int> cornerVertices;
  std::vector<float> cornerSharpness;
};

}  // namespace

namespace OpenSubdiv {
namespace OPENSUBDIV_VERSION {
namespace Far {

template <>
bool TopologyRefinerFactory<FarTopologyInput>::resizeComponentTopology(TopologyRefiner& refiner,
                                                                       const FarTopologyInput& in) {
  setNumBaseVertices(refiner, in.numVertices);
  setNumBaseFaces(refiner, in.numFaces);
  for (int f = 0; f < in.numFaces; ++f) setNumBaseFaceVertices(refiner, f, in.polygons[f].numVertices);
  return true;
}

template <>
bool TopologyRefinerFactory<FarTopologyInput>::assignComponentTopology(TopologyRefiner& refiner,
                                                                       const FarTopologyInput& in) {
  for (int f = 0; f < in.numFaces; ++f) {
    IndexArray dst = getBaseFaceVertices(refiner, f);
    const MeshPolygon& p = in.polygons[f];
    for (int i = 0; i < p.numVertices; ++i) dst[i] = in.renumber[p.vertices[i]];
  }
  return true;
}

// Creases first, then corners (a corner listed twice ends with its last
// value). A crease that names no edge is skipped without a word: the stock
// descriptor would print a warning for each.
template <>
bool TopologyRefinerFactory<FarTopologyInput>::assignComponentTags(TopologyRefiner& refiner,
                                                                   const FarTopologyInput& in) {
  for (size_t i = 0; i < in.creaseSharpness.size(); ++i) {
    const Index e = findBaseEdge(refiner, in.creaseVertices[2 * i], in.creaseVertices[2 * i + 1]);
    if (e != INDEX_INVALID) setBaseEdgeSharpness(refiner, e, in.creaseSharpness[i]);
  }
  for (size_t i = 0; i < in.cornerSharpness.size(); ++i)
    setBaseVertexSharpness(refiner, in.cornerVertices[i], in.cornerSharpness[i]);
  return true;
}

template <>
void TopologyRefinerFactory<FarTopologyInput>::reportInvalidTopology(TopologyError, const char*,
                                                                     const FarTopologyInput&) {}

}  // namespace Far
}  // namespace OPENSUBDIV_VERSION
}  // namespace OpenSubdiv

namespace {

using OpenSubdiv::Far::PrimvarRefiner;
using OpenSubdiv::Far::TopologyLevel;
using OpenSubdiv::Far::TopologyRefiner;
using OpenSubdiv::Far::TopologyRefinerFactory;

template <int E>
struct Primvar {
  // Left uninitialised: every level's values are written before they are read.
  Primvar() {}
  float v[E];
  void Clear(void* = nullptr) {
    for (int i = 0; i < E; ++i) v[i] = 0.0f;
  }
  void AddWithWeight(const Primvar& src, float weight) {
    for (int i = 0; i < E; ++i) v[i] += weight * src.v[i];
  }
};

// Keeps a sharpness only when it is at least the smallest one that counts
// (a NaN is none).
bool counts(float s) { return s >= kMinSharpness; }

void filterCreases(const TopologyDescriptor& topology, const std::vector<int>& renumber, int usedCount,
                   FarTopologyInput* in) {
  const int n = topology.getNumVertices();
  auto dense = [&](int v) { return v >= 0 && v < n ? renumber[v] : -1; };
  const EdgeCreaseTable& ec = topology.edgeCreases;
  if (ec.consistent()) {
    for (size_t i = 0; i < ec.sharpness.size(); ++i) {
      const float s = ec.sharpness[i];
      const int a = dense(ec.vertices[2 * i]), b = dense(ec.vertices[2 * i + 1]);
      if (!counts(s) || a < 0 || b < 0 || a >= usedCount || b >= usedCount || a == b) continue;
      in->creaseVertices.push_back(a);
      in->creaseVertices.push_back(b);
      in->creaseSharpness.push_back(s);
    }
  }
  const CornerTable& ct = topology.corners;
  if (ct.indices.size() == ct.sharpness.size()) {
    for (size_t i = 0; i < ct.sharpness.size(); ++i) {
      const float s = ct.sharpness[i];
      const int v = dense(ct.indices[i]);
      if (!counts(s) || v < 0 || v >= usedCount) continue;
      in->cornerVertices.push_back(v);
      in->cornerSharpness.push_back(s);
    }
  }
}

// The finest level of a single stream written straight into its output
// vectors, with the arithmetic of Primvar<3>: no level-sized staging table
// to fill and copy over.
struct VectorSink {
  ZUtils::Vector* v;
  struct Element {
    ZUtils::Vector* p;
    void Clear(void* = nullptr) { p->x = p->y = p->z = 0.0f; }
    void AddWithWeight(const Primvar<3>& src, float weight) {
      p->x += weight * src.v[0];
      p->y += weight * src.v[1];
      p->z += weight * src.v[2];
    }
    // Edge and vertex points also add the face points already written.
    void AddWithWeight(const Element& src, float weight) {
      p->x += weight * src.p->x;
      p->y += weight * src.p->y;
      p->z += weight * src.p->z;
    }
  };
  Element operator[](int i) const { return Element{v + i}; }
};

template <int E>
void interpolate(const FarRefineRequest& request, const TopologyRefiner& refiner, const std::vector<int>& used,
                 FarRefineResult* result) {
  std::vector<Primvar<E>> coarse(used.size()), fine;
  for (size_t d = 0; d < used.size(); ++d) {
    const int v = used[d];
    for (int s = 0; s < request.numStreams; ++s) {
      const int at = request.streamIndex[s] ? request.streamIndex[s][v] : v;
      const ZUtils::Vector& x = request.streams[s][at];
      coarse[d].v[3 * s] = x.x;
      coarse[d].v[3 * s + 1] = x.y;
      coarse[d].v[3 * s + 2] = x.z;
    }
  }
  PrimvarRefiner primvar(refiner);
  const int staged = E == 3 ? request.level - 1 : request.level;
  for (int level = 1; level <= staged; ++level) {
    fine.resize(static_cast<size_t>(refiner.GetLevel(level).GetNumVertices()));
    Primvar<E>* src = coarse.data();
    Primvar<E>* dst = fine.data();
    primvar.Interpolate(level, src, dst);
    coarse.swap(fine);
  }
  if constexpr (E == 3) {
    RefArray<ZUtils::Vector>& out = result->streams[0];
    const int n = refiner.GetLevel(request.level).GetNumVertices();
    allocateAdoptable(out, n);
    result->numVertices = n;
    const Primvar<E>* src = coarse.data();
    VectorSink dst{out.data};
    primvar.Interpolate(request.level, src, dst);
    return;
  }
  const int n = static_cast<int>(coarse.size());
  result->numVertices = n;
  for (int s = 0; s < request.numStreams; ++s) {
    RefArray<ZUtils::Vector>& out = result->streams[s];
    allocateAdoptable(out, n);
    for (int i = 0; i < n; ++i)
      out[i] = ZUtils::Vector(coarse[i].v[3 * s], coarse[i].v[3 * s + 1], coarse[i].v[3 * s + 2]);
  }
}

}  // namespace

FarLevelCounts farLevelCounts(int scheme, int level, const FarLevelCounts& cage) {
  FarLevelCounts c = cage;
  for (int l = 0; l < level; ++l) {
    FarLevelCounts n;
    if (scheme == 1) {
      // Every triangle becomes four; every edge two, plus three inside each triangle.
      n.vertices = c.vertices + c.edges;
      n.edges = 2 * c.edges + 3 * c.faces;
      n.faces = 4 * c.faces;
      n.corners = 3 * n.faces;
    } else {
      // A quad per face corner; an edge to each face's centre from each of its sides.
      n.vertices = c.vertices + c.edges + c.faces;
      n.edges = 2 * c.edges + c.corners;
      n.faces = c.corners;
      n.corners = 4 * n.faces;
    }
    c = n;
  }
  return c;
}

namespace {

// What OpenSubdiv's refiner holds per element of a level (its relations,
// tags, sharpness and the parent-child maps between levels), measured at the
// peak of uniform refinements of quad and triangle grids (27.8 bytes per
// face corner over all levels for Catmull-Clark, 28.3 for Loop), rounded up.
constexpr double kRefinerVertexBytes = 20;
constexpr double kRefinerEdgeBytes = 20;
constexpr double kRefinerCornerBytes = 16;
// The cage-sized tables of an item (vertex renumbering, the factory's input,
// level 0's own build tables) per cage corner.
constexpr double kCageCornerBytes = 64;

}  // namespace

FarItemBytes farItemBytes(int scheme, int level, const FarLevelCounts& cage, int numStreams, bool materials) {
  double refiner = 0;
  FarLevelCounts previous = cage, finest = cage;
  for (int l = 0; l <= level; ++l) {
    const FarLevelCounts c = farLevelCounts(scheme, l, cage);
    refiner += kRefinerVertexBytes * c.vertices + kRefinerEdgeBytes * c.edges + kRefinerCornerBytes * c.corners;
    previous = finest;
    finest = c;
  }
  const double valueBytes = 12.0 * numStreams;
  const double triangles = scheme == 1 ? finest.faces : 2 * finest.faces;
  FarItemBytes bytes;
  bytes.kept = valueBytes * finest.vertices + 12 * triangles + (materials ? 4 * triangles : 0);
  // While the values are interpolated the two finest levels are held, and
  // the per-level face materials after them.
  const double values = valueBytes * (finest.vertices + previous.vertices);
  const double faceMaterials = materials ? 4 * (finest.faces + previous.faces) : 0;
  bytes.peak = refiner + kCageCornerBytes * cage.corners + values + faceMaterials + bytes.kept;
  return bytes;
}

long long refinedTriangleCount(int scheme, int level, const MeshPolygon* polygons, int numPolygons) {
  long long perFace = 1;
  for (int i = 1; i < level; ++i) perFace *= 4;
  if (scheme == 1) return static_cast<long long>(numPolygons) * perFace * 4;
  long long corners = 0;
  for (int p = 0; p < numPolygons; ++p) corners += polygons[p].numVertices;
  return 2 * corners * perFace;
}

namespace {

// The vertices some polygon uses, numbered densely in ascending order into
// renumber (-1 for the others) and listed in used: a vertex no polygon uses
// must not enter the refinement. False for a face or vertex valence beyond
// OpenSubdiv's limit.
bool numberUsedVertices(const TopologyDescriptor& topology, std::vector<int>* renumber, std::vector<int>* used) {
  const int numPolygons = topology.getNumPolygons(), numVertices = topology.getNumVertices();
  const MeshPolygon* polygons = topology.getPolygons();
  renumber->assign(static_cast<size_t>(numVertices), -1);
  std::vector<int> uses(static_cast<size_t>(numVertices), 0);
  for (int p = 0; p < numPolygons; ++p) {
    const MeshPolygon& poly = polygons[p];
    if (poly.numVertices < 3 || poly.numVertices > OpenSubdiv::Vtr::VALENCE_LIMIT) return false;
    for (int c = 0; c < poly.numVertices; ++c) ++uses[poly.vertices[c]];
  }
  for (int v = 0; v < numVertices; ++v) {
    if (!uses[v]) continue;
    // A vertex has at most twice as many edges as faces around it.
    if (uses[v] > OpenSubdiv::Vtr::VALENCE_LIMIT / 2) return false;
    (*renumber)[v] = static_cast<int>(used->size());
    used->push_back(v);
  }
  return true;
}

// The refiner of the used vertices' polygons, creases and corners, refined
// uniformly to the request's level; null when OpenSubdiv refuses the
// topology or stops short of the level.
std::unique_ptr<TopologyRefiner> refineTopology(const FarRefineRequest& request, const std::vector<int>& renumber,
                                                int usedCount) {
  const TopologyDescriptor& topology = *request.topology;
  FarTopologyInput in;
  in.numVertices = usedCount;
  in.numFaces = topology.getNumPolygons();
  in.polygons = topology.getPolygons();
  in.renumber = renumber.data();
  filterCreases(topology, renumber, in.numVertices, &in);

  OpenSubdiv::Sdc::Options sdc;
  sdc.SetVtxBoundaryInterpolation(OpenSubdiv::Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
  const OpenSubdiv::Sdc::SchemeType type =
      request.scheme == 1 ? OpenSubdiv::Sdc::SCHEME_LOOP : OpenSubdiv::Sdc::SCHEME_CATMARK;
  std::unique_ptr<TopologyRefiner> refiner(TopologyRefinerFactory<FarTopologyInput>::Create(
      in, TopologyRefinerFactory<FarTopologyInput>::Options(type, sdc)));
  if (!refiner) return nullptr;
  TopologyRefiner::UniformOptions options(request.level);
  options.orderVerticesFromFacesFirst = true;
  options.fullTopologyInLastLevel = false;
  refiner->RefineUniform(options);
  if (refiner->GetMaxLevel() != request.level) return nullptr;
  return refiner;
}

// The finest level's faces as triangles: a Catmull-Clark quad as two, a Loop
// triangle as itself. False when a face is not of the scheme's size.
bool writeTriangles(const TopologyLevel& finest, bool quads, FarRefineResult* result) {
  const int numFaces = finest.GetNumFaces();
  allocateAdoptable(result->triangles, numFaces * (quads ? 6 : 3));
  int* t = result->triangles.data;
  for (int f = 0; f < numFaces; ++f) {
    const OpenSubdiv::Far::ConstIndexArray v = finest.GetFaceVertices(f);
    if (quads) {
      if (v.size() != 4) return false;
      t[0] = v[0], t[1] = v[1], t[2] = v[2];
      t[3] = v[0], t[4] = v[2], t[5] = v[3];
      t += 6;
    } else {
      if (v.size() != 3) return false;
      t[0] = v[0], t[1] = v[1], t[2] = v[2];
      t += 3;
    }
  }
  return true;
}

// Each finest triangle's material: its base polygon's, through the levels.
void writeMaterials(const FarRefineRequest& request, const TopologyRefiner& refiner, bool quads,
                    FarRefineResult* result) {
  const int* materials = request.polygonMaterials;
  const int numPolygons = request.topology->getNumPolygons();
  const int numFaces = refiner.GetLevel(request.level).GetNumFaces();
  const int perFace = quads ? 2 : 1;
  result->materials.allocate(numFaces * perFace);
  int* out = result->materials.data;
  // A face inherits its parent's material, so one material everywhere
  // (the usual case) needs no refinement of its own.
  if (std::all_of(materials, materials + numPolygons, [&](int m) { return m == materials[0]; })) {
    std::fill(out, out + static_cast<size_t>(numFaces) * perFace, materials[0]);
    return;
  }
  std::vector<int> parent(materials, materials + numPolygons), child;
  PrimvarRefiner primvar(refiner);
  for (int level = 1; level <= request.level; ++level) {
    child.resize(static_cast<size_t>(refiner.GetLevel(level).GetNumFaces()));
    int* src = parent.data();
    int* dst = child.data();
    primvar.InterpolateFaceUniform(level, src, dst);
    parent.swap(child);
  }
  for (int f = 0; f < numFaces; ++f)
    for (int k = 0; k < perFace; ++k) out[f * perFace + k] = parent[f];
}

}  // namespace

FarRefineStatus refineWithFar(const FarRefineRequest& request, FarRefineResult* result) {
  try {
    const TopologyDescriptor& topology = *request.topology;
    if (topology.getNumPolygons() <= 0 || topology.getNumVertices() <= 0 || request.level < 1 ||
        request.level > kFarMaxLevel)
      return FarRefineStatus::kInvalid;
    std::vector<int> renumber, used;
    if (!numberUsedVertices(topology, &renumber, &used)) return FarRefineStatus::kInvalid;
    const std::unique_ptr<TopologyRefiner> refiner = refineTopology(request, renumber, static_cast<int>(used.size()));
    if (!refiner) return FarRefineStatus::kInvalid;

    switch (request.numStreams) {
      case 1: interpolate<3>(request, *refiner, used, result); break;
      case 2: interpolate<6>(request, *refiner, used, result); break;
      case 3: interpolate<9>(request, *refiner, used, result); break;
      default: return FarRefineStatus::kInvalid;
    }
    const bool quads = request.scheme != 1;
    if (!writeTriangles(refiner->GetLevel(request.level), quads, result)) return FarRefineStatus::kInvalid;
    if (request.polygonMaterials) writeMaterials(request, *refiner, quads, result);
    return FarRefineStatus::kRefined;
  } catch (const std::bad_alloc&) {
    return FarRefineStatus::kOutOfMemory;
  } catch (const std::length_error&) {
    // A table longer than a vector holds: memory, not the topology, ran out.
    return FarRefineStatus::kOutOfMemory;
  } catch (...) {
    return FarRefineStatus::kInvalid;
  }
}
