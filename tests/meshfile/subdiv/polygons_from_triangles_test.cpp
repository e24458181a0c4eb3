// Polygons rebuilt from triangles joined by hidden edges.

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "meshfile/subdiv/mesh_voxel_mesh_info.h"
#include "meshfile/subdiv/polygons_from_triangles.h"
#include "subdiv_test_mesh.h"

using namespace subdivtest;

namespace {

// The polygons of a voxel's view as plain lists with their first triangles.
struct Rebuilt {
  Polygons polygons;
  std::vector<int> firstTriangles;
};

Rebuilt rebuild(VoxelBuilder& b) {
  auto voxel = b.build();
  MeshVoxelMeshInfo view;
  view.initFromVoxel(*voxel);
  Rebuilt out;
  for (int p = 0; p < view.getNumPolygons(); ++p) {
    const MeshPolygon& poly = view.getPolygons()[p];
    out.polygons.emplace_back(poly.vertices, poly.vertices + poly.numVertices);
    out.firstTriangles.push_back(poly.firstTriangle);
  }
  return out;
}

std::vector<Vector> points(int n) { return std::vector<Vector>(static_cast<size_t>(n), Vector(0, 0, 0)); }

}  // namespace

TEST(PolygonsFromTriangles, AllEdgesVisibleGivesOneTrianglePerTriangle) {
  VoxelBuilder b;
  b.vertices(points(5)).triangles({0, 1, 2, 2, 1, 3, 3, 4, 2}).faceInfo({7, 7, 7});
  const Rebuilt r = rebuild(b);
  EXPECT_EQ(r.polygons, (Polygons{{0, 1, 2}, {2, 1, 3}, {3, 4, 2}}));
  EXPECT_EQ(r.firstTriangles, (std::vector<int>{0, 1, 2}));
}

TEST(PolygonsFromTriangles, QuadPairs) {
  const struct {
    std::vector<int> triangles;
    std::vector<uint32_t> visibility;
    std::vector<int> quad;
  } cases[] = {
      // (a, b, c) with edge 2 hidden and (a, c, d) with edge 0 hidden: the
      // packing a Catmull-Clark write-back makes.
      {{0, 1, 2, 0, 2, 3}, {3, 6}, {0, 1, 2, 3}},
      // The same quad split along the other diagonal, and a pair across the
      // first triangle's edge 0: the far vertex goes into that edge.
      {{1, 2, 3, 1, 3, 0}, {3, 6}, {1, 2, 3, 0}},
      {{0, 1, 2, 1, 0, 3}, {6, 6}, {0, 3, 1, 2}},
  };
  for (const auto& c : cases) {
    VoxelBuilder b;
    b.vertices(points(4)).triangles(c.triangles).faceInfo(c.visibility);
    const Rebuilt r = rebuild(b);
    ASSERT_EQ(r.polygons.size(), 1u);
    EXPECT_EQ(r.polygons[0], c.quad);
    EXPECT_EQ(r.firstTriangles[0], 0);
  }
}

TEST(PolygonsFromTriangles, PentagonFanWithAndWithoutStartVertex) {
  const Polygons pentagon = {{0, 1, 2, 3, 4}};
  {
    VoxelBuilder b;
    b.vertices(points(5)).triangles(fanTriangles(pentagon)).faceInfo(fanVisibility(pentagon));
    EXPECT_EQ(rebuild(b).polygons, pentagon);
  }
  {
    VoxelBuilder b;
    b.vertices(points(5)).triangles(fanTriangles(pentagon)).faceInfo(fanVisibility(pentagon));
    b.ints(MCH_POLYGON_STARTS, {2});
    EXPECT_EQ(rebuild(b).polygons, (Polygons{{2, 3, 4, 0, 1}}));
  }
}

TEST(PolygonsFromTriangles, StartVerticesAreTakenOnlyByPolygonsOfFiveOrMore) {
  // Quads, a hexagon, a quad: the hexagon takes entry 0.
  const Polygons polygons = {{0, 1, 2, 3}, {4, 5, 6, 7, 8, 9}, {10, 11, 12, 13}};
  VoxelBuilder b;
  b.vertices(points(14)).triangles(fanTriangles(polygons)).faceInfo(fanVisibility(polygons));
  b.ints(MCH_POLYGON_STARTS, {7, 99});
  const Rebuilt r = rebuild(b);
  EXPECT_EQ(r.polygons, (Polygons{{0, 1, 2, 3}, {7, 8, 9, 4, 5, 6}, {10, 11, 12, 13}}));
  EXPECT_EQ(r.firstTriangles, (std::vector<int>{0, 2, 6}));
}

TEST(PolygonsFromTriangles, MalformedHiddenEdgesComeBackAsTriangles) {
  {
    SCOPED_TRACE("hidden edges that never pair up");
    // Every triangle hides an edge nobody shares: one group of all of them,
    // whose visible edges form no loop.
    std::vector<int> t;
    std::vector<uint32_t> bits;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
      t.insert(t.end(), {3 * i, 3 * i + 1, 3 * i + 2});
      bits.push_back(6);
    }
    VoxelBuilder b;
    b.vertices(points(3 * n)).triangles(t).faceInfo(bits);
    const Rebuilt r = rebuild(b);
    ASSERT_EQ(r.polygons.size(), size_t(n));
    EXPECT_EQ(r.polygons[n - 1], (std::vector<int>{3 * n - 3, 3 * n - 2, 3 * n - 1}));
  }
  {
    SCOPED_TRACE("a vertex on three visible edges of one group");
    // Three triangles around vertex 0 with hidden spokes 0-2 and 0-3 but the
    // outline passing twice through vertex 1.
    VoxelBuilder b;
    b.vertices(points(5)).triangles({0, 1, 2, 0, 2, 3, 0, 3, 1}).faceInfo({3, 2, 6});
    const Rebuilt r = rebuild(b);
    EXPECT_EQ(r.polygons, (Polygons{{0, 1, 2}, {0, 2, 3}, {0, 3, 1}}));
  }
  {
    SCOPED_TRACE("a pair that shares no edge");
    VoxelBuilder b;
    b.vertices(points(6)).triangles({0, 1, 2, 0, 1, 2}).faceInfo({3, 6});
    const Rebuilt r = rebuild(b);
    EXPECT_EQ(r.polygons.size(), 2u);
  }
}

TEST(PolygonsFromTriangles, RandomConvexPolygonsRebuildToThemselves) {
  std::mt19937 rng(21);
  Polygons polygons;
  int next = 0;
  for (int p = 0; p < 400; ++p) {
    const int n = 3 + static_cast<int>(rng() % 9);
    std::vector<int> poly;
    for (int i = 0; i < n; ++i) poly.push_back(next++);
    // Shared vertices between neighbours, as in a real mesh.
    if (p > 0 && rng() % 2) poly[0] = polygons.back()[1];
    polygons.push_back(poly);
  }
  VoxelBuilder b;
  b.vertices(points(next)).triangles(fanTriangles(polygons)).faceInfo(fanVisibility(polygons));
  EXPECT_EQ(rebuild(b).polygons, polygons);
}
