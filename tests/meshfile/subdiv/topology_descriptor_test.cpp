// Topology descriptors: the manifold repair and the boundary pins.

#include <gtest/gtest.h>

#include <memory>

#include "meshfile/subdiv/mesh_info_subdivider.h"
#include "meshfile/subdiv/mesh_voxel_mesh_info.h"
#include "meshfile/subdiv/topology_descriptor.h"
#include "subdiv_test_mesh.h"

using namespace subdivtest;

namespace {

struct Described {
  explicit Described(VoxelBuilder& b) : voxel(b.build()) {
    view.initFromVoxel(*voxel);
    geometry = std::make_unique<GeometryDescriptor>(view);
  }
  Polygons polygons() const {
    Polygons out;
    for (int p = 0; p < geometry->getNumPolygons(); ++p) {
      const MeshPolygon& poly = geometry->getPolygons()[p];
      out.emplace_back(poly.vertices, poly.vertices + poly.numVertices);
    }
    return out;
  }
  std::unique_ptr<MeshVoxel> voxel;
  MeshVoxelMeshInfo view;
  std::unique_ptr<GeometryDescriptor> geometry;
};

std::vector<std::pair<int, float>> cornersOf(const TopologyDescriptor& d) {
  std::vector<std::pair<int, float>> out;
  for (size_t i = 0; i < d.corners.indices.size(); ++i) out.push_back({d.corners.indices[i], d.corners.sharpness[i]});
  return out;
}

std::vector<int> flagged(const TopologyDescriptor& d) {
  std::vector<int> out;
  for (size_t v = 0; v < d.splitFlags.size(); ++v)
    if (d.splitFlags[v]) out.push_back(int(v));
  return out;
}

PolyMesh bowTie() {
  PolyMesh m;
  m.vertices = {{0, 0, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {1, -1, 0}};
  m.polygons = {{0, 1, 2}, {0, 4, 3}};
  return m;
}

}  // namespace

TEST(TopologyDescriptor, ClosedManifoldMeshIsNotSplit) {
  VoxelBuilder b;
  b.mesh(cube()).ints(MCH_CORNER_VERTICES, {2}).floats(MCH_CORNER_SHARPNESS, {4});
  Described d(b);
  EXPECT_FALSE(d.geometry->prepareTopology());
  EXPECT_FALSE(d.geometry->wasSplit());
  EXPECT_EQ(d.geometry->getNumVertices(), 8);
  EXPECT_EQ(d.geometry->getVertices(), d.view.getVertices());
  EXPECT_EQ(d.geometry->getPolygons(), d.view.getPolygons());
  EXPECT_EQ(cornersOf(*d.geometry), (std::vector<std::pair<int, float>>{{2, 4.0f}}));
}

TEST(TopologyDescriptor, BowTieVertexBecomesTwoPinnedCopies) {
  VoxelBuilder b;
  b.mesh(bowTie());
  Described d(b);
  ASSERT_TRUE(d.geometry->prepareTopology());
  EXPECT_EQ(d.geometry->boundarySides[0], 4);
  EXPECT_EQ(flagged(*d.geometry), (std::vector<int>{0}));
  EXPECT_EQ(d.geometry->getNumVertices(), 6);
  EXPECT_EQ(d.polygons(), (Polygons{{0, 2, 3}, {1, 5, 4}}));
  const int* t = d.geometry->getFaces();
  EXPECT_EQ(std::vector<int>(t, t + 6), (std::vector<int>{0, 2, 3, 1, 5, 4}));
  EXPECT_EQ(cornersOf(*d.geometry), (std::vector<std::pair<int, float>>{{0, 100.0f}, {1, 100.0f}}));
  // Both copies stand where the vertex stood; the view itself is untouched.
  EXPECT_EQ(d.geometry->getVertices()[1].x, 0.0f);
  EXPECT_EQ(d.geometry->getSourceVertices()[1], 0);
  EXPECT_EQ(d.view.getNumVertices(), 5);
  EXPECT_EQ(d.view.getPolygons()[1].vertices[0], 0);
}

TEST(TopologyDescriptor, ThreePolygonsOnOneEdge) {
  PolyMesh m;
  m.vertices = std::vector<Vector>(5, Vector(0, 0, 0));
  m.polygons = {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}};
  VoxelBuilder b;
  b.mesh(m);
  Described d(b);
  ASSERT_TRUE(d.geometry->prepareTopology());
  EXPECT_EQ(flagged(*d.geometry), (std::vector<int>{0, 1}));
  // Each end split once per using corner: 3 + 3 + 1 + 1 + 1.
  EXPECT_EQ(d.geometry->getNumVertices(), 9);
  EXPECT_EQ(d.polygons(), (Polygons{{0, 3, 6}, {4, 1, 7}, {2, 5, 8}}));
}

TEST(TopologyDescriptor, SplitPropagatesThroughTwoSidedEdges) {
  // A 2 x 2 quad grid (vertex 4 in the middle) with bow-tie triangles on
  // vertices 1 and 3: those split, which gives the middle vertex 2 + 2
  // boundary sides, so it splits too, and in turn vertices 5 and 7.
  PolyMesh m = grid(2, 2);
  m.vertices.resize(13, Vector(0, 0, 0));
  m.polygons.push_back({1, 9, 10});
  m.polygons.push_back({3, 11, 12});
  VoxelBuilder b;
  b.mesh(m);
  Described d(b);
  ASSERT_TRUE(d.geometry->prepareTopology());
  EXPECT_EQ(flagged(*d.geometry), (std::vector<int>{1, 3, 4, 5, 7}));
}

TEST(TopologyDescriptor, CreasesAndCornersFollowTheSplit) {
  // The bow tie with creases (1, 0) (split and unsplit), (0, 0) (both split,
  // a degenerate pair) and (1, 2) (neither), and a corner on the split vertex.
  VoxelBuilder b;
  b.mesh(bowTie()).ints(MCH_CREASE_EDGES, {1, 0, 0, 0, 1, 2, 7, 1}).floats(MCH_CREASE_SHARPNESS, {2, 3, 4, 5});
  b.ints(MCH_CORNER_VERTICES, {0, 3, 9}).floats(MCH_CORNER_SHARPNESS, {7, 8, 9});
  Described d(b);
  ASSERT_TRUE(d.geometry->prepareTopology());
  const EdgeCreaseTable& e = d.geometry->edgeCreases;
  EXPECT_EQ(e.vertices, (std::vector<int>{2, 0, 2, 1, 2, 3}));
  EXPECT_EQ(e.sharpness, (std::vector<float>{2, 2, 4}));
  // The corner on its first copy, the other corner renumbered, the one out
  // of range dropped, then every copy pinned (the first copy twice).
  EXPECT_EQ(cornersOf(*d.geometry),
            (std::vector<std::pair<int, float>>{{0, 7.0f}, {4, 8.0f}, {0, 100.0f}, {1, 100.0f}}));
}

TEST(TopologyDescriptor, MismatchedCreaseCountsAreEmptied) {
  VoxelBuilder b;
  b.mesh(cube()).ints(MCH_CREASE_EDGES, {0, 1, 1, 2, 2, 3}).floats(MCH_CREASE_SHARPNESS, {1, 2});
  b.ints(MCH_CORNER_VERTICES, {5}).floats(MCH_CORNER_SHARPNESS, {1});
  Described d(b);
  EXPECT_TRUE(d.geometry->edgeCreases.empty());
  EXPECT_EQ(d.geometry->corners.indices, (std::vector<int>{5}));
}

TEST(TopologyDescriptor, PinBoundaryVertices) {
  {
    VoxelBuilder b;
    b.mesh(grid(2, 1));
    Described d(b);
    d.geometry->pinBoundaryVertices();
    EXPECT_EQ(d.geometry->corners.indices, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    for (float s : d.geometry->corners.sharpness) EXPECT_EQ(s, 100.0f);
  }
  {
    VoxelBuilder b;
    b.mesh(cube());
    Described d(b);
    d.geometry->pinBoundaryVertices();
    EXPECT_TRUE(d.geometry->corners.empty());
  }
}

// The side, edge and crease-side tables a run builds before its items
// start are read only by smoothed map items: without one they stay empty.
// The grid is manifold, so its repair builds no side table of its own.
TEST(TopologyDescriptor, RunPreparationBuildsMapTablesOnlyForSmoothedMaps) {
  struct Case {
    bool mapItems;
    uint32_t smoothMapChannels, mapBorderMode;
    bool sides, creaseSides;
  };
  const Case cases[] = {
      {false, 1, 1, false, false}, {false, 0, 1, false, false}, {false, 1, 2, false, false},
      {true, 1, 1, true, true},    {true, 1, 2, false, true},   {true, 0, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "maps " << c.mapItems << " smooth " << c.smoothMapChannels << " border "
                                    << c.mapBorderMode);
    VoxelBuilder b;
    b.mesh(grid(3, 3)).ints(MCH_CREASE_EDGES, {0, 1}).floats(MCH_CREASE_SHARPNESS, {2});
    Described d(b);
    SubdivParams p;
    p.smoothMapChannels = c.smoothMapChannels;
    p.mapBorderMode = c.mapBorderMode;
    EXPECT_TRUE(prepareRunGeometry(*d.geometry, p, c.mapItems));
    EXPECT_FALSE(d.geometry->wasSplit());
    EXPECT_EQ(!d.geometry->sides.empty(), c.sides);
    EXPECT_EQ(!d.geometry->edges.empty(), c.sides);
    EXPECT_EQ(!d.geometry->creaseSides().empty(), c.creaseSides);
  }
}

// The quick manifold test decides and counts edges as the side tables do, on meshes that
// pass and on each way a mesh fails: an edge with three sides, and a vertex
// where two fans meet (four boundary sides).
TEST(TopologyDescriptor, QuickManifoldTestAgreesWithTheSideTables) {
  PolyMesh fin = cube();
  fin.vertices.push_back(Vector(0.5f, -1, 0));
  fin.polygons.push_back({0, 1, 8});
  PolyMesh fans = grid(2, 2);
  fans.polygons.erase(fans.polygons.begin() + 1, fans.polygons.begin() + 3);  // corners 0 and 3 meet at vertex 4
  struct Case {
    const char* name;
    PolyMesh mesh;
    bool manifold;
  };
  const Case cases[] = {{"cube", cube(), true},     {"octahedron", octahedron(), true},
                        {"grid", grid(4, 3), true}, {"bow tie", bowTie(), false},
                        {"fin", fin, false},        {"two fans", fans, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoxelBuilder b;
    b.mesh(c.mesh);
    Described d(b);
    int quickEdges = -1;
    EXPECT_EQ(d.geometry->isManifoldQuick(&quickEdges), c.manifold);
    d.geometry->buildHalfEdges();
    d.geometry->countBoundaryEdges();
    EXPECT_EQ(!d.geometry->hasNonManifoldTopology(), c.manifold);
    // Its edge count, which the run's memory estimate takes, is the tables' own.
    d.geometry->buildEdges();
    if (c.manifold) {
      EXPECT_EQ(quickEdges, static_cast<int>(d.geometry->edges.size()));
    }
  }
}
