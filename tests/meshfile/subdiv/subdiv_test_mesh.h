/*
 * Builds small polygon meshes, turns them into voxels, and computes OpenSubdiv reference
 * refinements for the subdivision tests. fanTriangles and fanVisibility split each polygon into a
 * fan of triangles with hidden diagonals, and VoxelBuilder stores the results as channels along
 * with any extra channels. build hands every collected channel to a new MeshVoxel. referenceRefine
 * runs OpenSubdiv on the same PolyMesh. channelData and cornerPositions then turn both results
 * into per-corner position lists that tests compare, whatever the vertex numbering, as long as the
 * triangles come in the same order.
 */
#pragma once
// Meshes for the subdivision tests: polygons fan-triangulated into voxels
// with hidden diagonals, and OpenSubdiv used directly on the same polygons
// as the reference.

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/math/vector.h"
#include "meshfile/mesh_voxel.h"
#include "platform/debug_output.h"
#include "tests/common/debug_lines.h"
#include "tests/meshfile/subdiv/primvar_point.h"

namespace subdivtest {

using ZUtils::Vector;
using Polygons = std::vector<std::vector<int>>;

// Vertex positions plus polygons as lists of vertex indices; both the fan triangulation and
// referenceRefine read the same lists.
struct PolyMesh {
  std::vector<Vector> vertices;
  Polygons polygons;
};

// A closed cube of six quads with 8 vertices and 12 edges, so Catmull-Clark level 1 gives 8 + 12 +
// 6 = 26 vertices.
inline PolyMesh cube() {
  PolyMesh m;
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  m.polygons = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  return m;
}

// A closed octahedron of eight triangles, the mesh the Loop tests refine.
inline PolyMesh octahedron() {
  PolyMesh m;
  m.vertices = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  m.polygons = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  return m;
}

// An open grid of nx x ny quads in the z = 0 plane, vertex (i, j) at j * (nx + 1) + i.
inline PolyMesh grid(int nx, int ny) {
  PolyMesh m;
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) m.vertices.push_back(Vector(float(i), float(j), 0.0f));
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      // Lower-left vertex of quad (i, j); for nx = 2 the quad at a = 0 is {0, 1, 4, 3},
      // counter-clockwise seen from +z.
      const int a = j * (nx + 1) + i;
      m.polygons.push_back({a, a + 1, a + nx + 2, a + nx + 1});
    }
  return m;
}

// Fan triangles (v0, vi, vi+1) of every polygon, in order.
inline std::vector<int> fanTriangles(const Polygons& polygons) {
  std::vector<int> t;
  for (const auto& p : polygons)
    for (size_t i = 1; i + 1 < p.size(); ++i) {
      t.push_back(p[0]);
      t.push_back(p[i]);
      t.push_back(p[i + 1]);
    }
  return t;
}

// Edge-visibility bits of the fan triangles: the inner diagonals hidden.
inline std::vector<uint32_t> fanVisibility(const Polygons& polygons) {
  std::vector<uint32_t> bits;
  for (const auto& p : polygons) {
    const size_t n = p.size();
    // Bit 1 is edge v0-vi, bit 2 is edge vi-vi+1 and bit 4 is edge vi+1-v0. Only the first fan
    // triangle keeps v0-vi and only the last keeps vi+1-v0, so a quad gives 3, 6, a pentagon gives
    // 3, 2, 6 and a triangle gives 7.
    for (size_t i = 1; i + 1 < n; ++i) bits.push_back((i == 1 ? 1u : 0u) | 2u | (i + 2 == n ? 4u : 0u));
  }
  return bits;
}

// Builds a voxel from owned channels.
class VoxelBuilder {
 public:
  VoxelBuilder() = default;
  // Frees only the channels still held here; build empties the list, so channels handed to a voxel
  // are not freed a second time.
  ~VoxelBuilder() {
    for (MeshChannel& c : channels_) c.freeMem();
  }
  // Declaring the move operations removes the implicit copy, so two builders cannot end up freeing
  // the same channels.
  VoxelBuilder(VoxelBuilder&&) = default;
  VoxelBuilder& operator=(VoxelBuilder&&) = default;
  VoxelBuilder& add(uint16_t id, uint16_t dependentId, uint32_t flags, uint32_t elementSize, const void* data,
                    uint32_t count) {
    MeshChannel c;
    c.init(elementSize, count, id, dependentId, flags, 1);
    // A zero count copies nothing, so an empty vector's data pointer is never read.
    if (count) std::memcpy(c.data, data, static_cast<size_t>(elementSize) * count);
    channels_.push_back(c);
    return *this;
  }
  // A channel that points at another channel's data without owning it.
  VoxelBuilder& alias(uint16_t id, uint16_t dependentId, uint16_t of) {
    // The source channel must be added first; if no channel has the id of, nothing is added. The
    // copy shares the source's data pointer, and clearing MCF_OWNS_DATA marks it as not the owner.
    for (const MeshChannel& o : channels_)
      if (o.id == of) {
        MeshChannel c = o;
        c.id = id;
        c.dependentId = dependentId;
        c.flags &= ~static_cast<uint32_t>(MCF_OWNS_DATA);
        channels_.push_back(c);
        break;
      }
    return *this;
  }
  VoxelBuilder& vertices(const std::vector<Vector>& v) {
    return add(MCH_VERTICES, MCH_FACES, MCF_PER_VERTEX, 12, v.data(), uint32_t(v.size()));
  }
  VoxelBuilder& triangles(const std::vector<int>& t) {
    // Twelve bytes per element are three ints; the count is in whole triangles, so indices beyond
    // a multiple of three are dropped.
    return add(MCH_FACES, 0, MCF_INDEX_LIST, 12, t.data(), uint32_t(t.size() / 3));
  }
  VoxelBuilder& faceInfo(const std::vector<uint32_t>& visibility, const std::vector<uint32_t>& materials = {}) {
    std::vector<FaceInfo> info(visibility.size());
    // The first FaceInfo field is always 0, and a triangle past the end of materials gets material
    // 0.
    for (size_t i = 0; i < info.size(); ++i) info[i] = {0u, visibility[i], i < materials.size() ? materials[i] : 0u};
    return add(MCH_FACE_INFO, 0, MCF_FACE_INFO, 12, info.data(), uint32_t(info.size()));
  }
  // Polygons fan-triangulated with hidden diagonals (channels 0, 1, 6).
  VoxelBuilder& mesh(const PolyMesh& m, const std::vector<uint32_t>& triangleMaterials = {}) {
    return vertices(m.vertices)
        .triangles(fanTriangles(m.polygons))
        .faceInfo(fanVisibility(m.polygons), triangleMaterials);
  }
  // Map channel k with its own triangles (2000 + k), or indexed by the
  // geometry's triangles when triangles is empty.
  VoxelBuilder& map(int k, const std::vector<Vector>& v, const std::vector<int>& triangles = {}) {
    // A shared map depends on the geometry's triangles; a map with its own triangles depends on
    // the triangle channel with the same k.
    const uint16_t dep = triangles.empty() ? uint16_t(MCH_FACES) : uint16_t(MCH_MAP_FACES + k);
    add(uint16_t(MCH_MAP_VERTICES + k), dep, MCF_PER_VERTEX, 12, v.data(), uint32_t(v.size()));
    if (!triangles.empty())
      add(uint16_t(MCH_MAP_FACES + k), 0, MCF_INDEX_LIST, 12, triangles.data(), uint32_t(triangles.size() / 3));
    return *this;
  }
  VoxelBuilder& ints(uint16_t id, const std::vector<int>& v) { return add(id, 0, 0, 4, v.data(), uint32_t(v.size())); }
  VoxelBuilder& floats(uint16_t id, const std::vector<float>& v) {
    return add(id, 0, 0, 4, v.data(), uint32_t(v.size()));
  }
  std::unique_ptr<MeshVoxel> build() {
    auto voxel = std::make_unique<MeshVoxel>();
    // At least one element is allocated, so an empty builder still hands over an array;
    // setChannels is given the real count, which may be 0.
    MeshChannel* array = new MeshChannel[channels_.size() ? channels_.size() : 1];
    for (size_t i = 0; i < channels_.size(); ++i) array[i] = channels_[i];
    voxel->setChannels(array, int(channels_.size()));
    // The voxel now holds these channels, so the destructor must not free them.
    channels_.clear();
    return voxel;
  }

 private:
  std::vector<MeshChannel> channels_;
};

template <class T>
std::vector<T> channelData(const MeshVoxel& voxel, int id) {
  const MeshChannel* c = voxel.getChannel(id);
  // A missing channel or null data gives an empty vector instead of a read through null.
  if (!c || !c->data) return {};
  const T* p = static_cast<const T*>(c->data);
  // The element count is the channel's byte size divided by sizeof(T), so a triangle channel reads
  // as single ints and a face-info channel as FaceInfo records.
  return std::vector<T>(p, p + c->dataSize() / sizeof(T));
}

// Positions of every triangle corner, triangle by triangle.
inline std::vector<Vector> cornerPositions(const std::vector<Vector>& vertices, const std::vector<int>& triangles) {
  std::vector<Vector> out;
  // Expanding to corners lets meshes with different vertex numbering compare equal when their
  // triangles come in the same order.
  for (int i : triangles) out.push_back(vertices[i]);
  return out;
}

// Optional sharpness for referenceRefine: creaseVertices holds two vertex indices per crease and
// creaseValues one weight per crease; each corner has one index and one weight.
struct Sharpness {
  std::vector<int> creaseVertices;  // pairs
  std::vector<float> creaseValues;
  std::vector<int> cornerVertices;
  std::vector<float> cornerValues;
};

struct Refined {
  std::vector<Vector> vertices;
  std::vector<int> triangles;
};

// OpenSubdiv used directly: the polygons refined uniformly with edge-only
// boundaries, quads split (q0, q1, q2), (q0, q2, q3).
inline Refined referenceRefine(const PolyMesh& m, int scheme, int level, const Sharpness& sharp = {}) {
  using namespace OpenSubdiv;
  // The descriptor below points into these vectors, so they must outlive the Create call.
  std::vector<int> sizes, indices;
  for (const auto& p : m.polygons) {
    sizes.push_back(int(p.size()));
    indices.insert(indices.end(), p.begin(), p.end());
  }
  Far::TopologyDescriptor desc;
  desc.numVertices = int(m.vertices.size());
  desc.numFaces = int(m.polygons.size());
  desc.numVertsPerFace = sizes.data();
  desc.vertIndicesPerFace = indices.data();
  // Empty sharpness vectors give zero crease and corner counts.
  desc.numCreases = int(sharp.creaseValues.size());
  desc.creaseVertexIndexPairs = sharp.creaseVertices.data();
  desc.creaseWeights = sharp.creaseValues.data();
  desc.numCorners = int(sharp.cornerValues.size());
  desc.cornerVertexIndices = sharp.cornerVertices.data();
  desc.cornerWeights = sharp.cornerValues.data();
  Sdc::Options options;
  options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
  std::unique_ptr<Far::TopologyRefiner> refiner(Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Create(
      desc, Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Options(
                scheme == 1 ? Sdc::SCHEME_LOOP : Sdc::SCHEME_CATMARK, options)));
  refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(level));
  using P = subdivtest::PrimvarPoint;
  std::vector<P> src(m.vertices.size());
  for (size_t i = 0; i < src.size(); ++i) src[i] = {m.vertices[i].x, m.vertices[i].y, m.vertices[i].z};
  Far::PrimvarRefiner primvar(*refiner);
  // Each level is interpolated from the one before; after the swap src holds level l, so after the
  // loop it holds the finest level.
  for (int l = 1; l <= level; ++l) {
    std::vector<P> dst(refiner->GetLevel(l).GetNumVertices());
    P* s = src.data();
    P* d = dst.data();
    primvar.Interpolate(l, s, d);
    src.swap(dst);
  }
  Refined out;
  for (const P& p : src) out.vertices.push_back(Vector(p.x, p.y, p.z));
  const Far::TopologyLevel& last = refiner->GetLevel(level);
  for (int f = 0; f < last.GetNumFaces(); ++f) {
    Far::ConstIndexArray v = last.GetFaceVertices(f);
    // Quads are split (0, 1, 2), (0, 2, 3), the same split fanTriangles makes, so the corner lists
    // line up with the voxel's output; other faces give their first three vertices.
    if (v.size() == 4) {
      for (int i : {0, 1, 2, 0, 2, 3}) out.triangles.push_back(v[i]);
    } else {
      for (int i : {0, 1, 2}) out.triangles.push_back(v[i]);
    }
  }
  return out;
}

using DebugLines = ztest::DebugLines;

}  // namespace subdivtest
