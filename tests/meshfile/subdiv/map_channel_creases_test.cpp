// How map channels obtain their corners and creases before refinement.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "meshfile/subdiv/map_channel_creases.h"
#include "meshfile/subdiv/mesh_info_subdivider.h"
#include "meshfile/subdiv/mesh_voxel_mesh_info.h"
#include "subdiv_test_mesh.h"

using namespace subdivtest;

namespace {

struct Described {
  explicit Described(VoxelBuilder& b) : voxel(b.build()) {
    view.initFromVoxel(*voxel);
    geometry = std::make_unique<GeometryDescriptor>(view);
  }
  std::unique_ptr<MapChannelDescriptor> map(int position) {
    return std::make_unique<MapChannelDescriptor>(*geometry, *view.getMapChannel(position), position);
  }
  std::unique_ptr<MeshVoxel> voxel;
  MeshVoxelMeshInfo view;
  std::unique_ptr<GeometryDescriptor> geometry;
};

std::vector<int> pinned(const TopologyDescriptor& d) {
  std::vector<int> out;
  for (size_t i = 0; i < d.corners.indices.size(); ++i)
    if (d.corners.sharpness[i] == 100.0f) out.push_back(d.corners.indices[i]);
  return out;
}

// A strip of three quads, 0-1-2-3 along the bottom and 4-5-6-7 along the
// top, whose map has a seam between the first two quads: the first quad's
// map vertices are its own (0, 1, 5, 4 -> 0..3), the others share 4..9.
struct SeamStrip {
  PolyMesh mesh;
  std::vector<Vector> uv;
  std::vector<int> uvTriangles;
  SeamStrip() {
    mesh = grid(3, 1);
    uv = std::vector<Vector>(10, Vector(0, 0, 0));
    const Polygons mapPolygons = {{0, 1, 3, 2}, {4, 5, 8, 7}, {5, 6, 9, 8}};
    uvTriangles = fanTriangles(mapPolygons);
  }
};

}  // namespace

TEST(MapChannelCreases, UnsmoothedMapChannelPinsEveryMapVertex) {
  const PolyMesh m = grid(2, 2);
  std::vector<Vector> uv;
  for (const Vector& p : m.vertices) uv.push_back(Vector(p.x * p.x, p.y, 0));
  VoxelBuilder b;
  b.mesh(m).map(0, uv, fanTriangles(m.polygons));
  auto voxel = b.build();
  SubdivSettings settings;
  settings.smoothMapChannels = 0;
  ASSERT_EQ(subdivideVoxel(voxel.get(), settings), 1);
  // Every coarse map value is still there exactly.
  const auto refined = channelData<Vector>(*voxel, MCH_MAP_VERTICES);
  for (const Vector& c : uv) {
    EXPECT_TRUE(std::any_of(refined.begin(), refined.end(),
                            [&](const Vector& r) { return r.x == c.x && r.y == c.y && r.z == c.z; }))
        << c.x << " " << c.y;
  }
  // The rest is the rules' refinement with every map vertex a sharp corner.
  PolyMesh map{uv, m.polygons};
  Sharpness pins;
  for (int i = 0; i < int(uv.size()); ++i) {
    pins.cornerVertices.push_back(i);
    pins.cornerValues.push_back(100.0f);
  }
  const Refined ref = referenceRefine(map, 0, 1, pins);
  const auto got = cornerPositions(refined, channelData<int>(*voxel, MCH_MAP_FACES));
  const auto want = cornerPositions(ref.vertices, ref.triangles);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_NEAR(got[i].x, want[i].x, 1e-5f) << i;
    ASSERT_NEAR(got[i].y, want[i].y, 1e-5f) << i;
  }
}

TEST(MapChannelCreases, GeometryCornerGoesToEveryMapVertexAtIt) {
  SeamStrip s;
  VoxelBuilder b;
  // Vertex 1 sits on the seam: map vertices 1 (first quad) and 4 (second).
  b.mesh(s.mesh).map(0, s.uv, s.uvTriangles);
  b.ints(MCH_CORNER_VERTICES, {1}).floats(MCH_CORNER_SHARPNESS, {3.0f});
  Described d(b);
  auto map = d.map(0);
  map->corners.add(4, 5.0f);
  transferVertexCreasesToMap(*map, *d.geometry);
  EXPECT_EQ(map->corners.indices, (std::vector<int>{1, 4}));
  EXPECT_EQ(map->corners.sharpness, (std::vector<float>{3.0f, 5.0f}));
}

TEST(MapChannelCreases, GeometryEdgeCreaseBecomesMapEdgeCreases) {
  SeamStrip s;
  VoxelBuilder b;
  // Edge (2, 6) lies inside the map island, edge (1, 5) on the seam.
  b.mesh(s.mesh).map(0, s.uv, s.uvTriangles);
  b.ints(MCH_CREASE_EDGES, {2, 6, 1, 5}).floats(MCH_CREASE_SHARPNESS, {2.0f, 4.0f});
  Described d(b);
  d.geometry->buildCreaseSideIndex();
  auto map = d.map(0);
  transferEdgeCreasesToMap(*map, *d.geometry);
  // Inside: the same map edge twice, in opposite directions; across the
  // seam: two different map edges.
  EXPECT_EQ(map->edgeCreases.vertices, (std::vector<int>{5, 8, 8, 5, 1, 3, 7, 4}));
  EXPECT_EQ(map->edgeCreases.sharpness, (std::vector<float>{2, 2, 4, 4}));
}

TEST(MapChannelCreases, ModeOnePinsExactlyTheSeam) {
  SeamStrip s;
  VoxelBuilder b;
  b.mesh(s.mesh).map(0, s.uv, s.uvTriangles);
  Described d(b);
  d.geometry->buildHalfEdges();
  d.geometry->buildEdges();
  auto map = d.map(0);
  map->prepareTopology();
  applyMapBorderMode(*map, *d.geometry, 1);
  EXPECT_EQ(pinned(*map), (std::vector<int>{1, 3, 4, 7}));
}

TEST(MapChannelCreases, ModeTwoPinsTheMapBoundary) {
  const PolyMesh m = grid(2, 2);
  VoxelBuilder b;
  b.mesh(m).map(0, m.vertices, fanTriangles(m.polygons));
  Described d(b);
  auto map = d.map(0);
  map->prepareTopology();
  applyMapBorderMode(*map, *d.geometry, 2);
  std::vector<int> p = pinned(*map);
  std::sort(p.begin(), p.end());
  // Every border vertex lies on two border edges and is listed once for each.
  EXPECT_EQ(p, (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3, 5, 5, 6, 6, 7, 7, 8, 8}));
}

TEST(MapChannelCreases, ModeTwoAfterASplitPinsTheCopies) {
  // A map bow tie: two map triangles sharing only map vertex 0. The split
  // gives map vertex 0 two copies; the boundary pins must name the copies
  // as they are after the split.
  PolyMesh m;
  m.vertices = std::vector<Vector>(6, Vector(0, 0, 0));
  m.polygons = {{0, 1, 2}, {3, 4, 5}};
  VoxelBuilder b;
  b.mesh(m).map(0, std::vector<Vector>(5, Vector(0, 0, 0)), {0, 1, 2, 0, 3, 4});
  Described d(b);
  auto map = d.map(0);
  ASSERT_TRUE(map->prepareTopology());
  EXPECT_EQ(map->getNumVertices(), 6);
  map->corners.clear();
  applyMapBorderMode(*map, *d.geometry, 2);
  std::vector<int> p = pinned(*map);
  std::sort(p.begin(), p.end());
  EXPECT_EQ(p, (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}));
}
