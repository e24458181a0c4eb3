// The mesh view over a voxel's channels and the write-back into the voxel.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "meshfile/subdiv/mesh_voxel_mesh_info.h"
#include "subdiv_test_mesh.h"

using namespace subdivtest;

// Without a face-info channel each triangle has material 0, and edge k reports its own bit 1 << k,
// giving 1, 2 and 4. With every edge visible, no two triangles merge, so each triangle is its own
// polygon.
TEST(MeshVoxelMeshInfo, WithoutFaceInfoMaterialsAreZeroAndEdgesVisible) {
  VoxelBuilder b;
  b.vertices(grid(1, 1).vertices).triangles({0, 1, 3, 0, 3, 2});
  auto voxel = b.build();
  MeshVoxelMeshInfo view;
  view.initFromVoxel(*voxel);
  ASSERT_EQ(view.getNumFaces(), 2);
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(view.getFaceMaterialIds()[t], 0);
    EXPECT_EQ(view.getEdgeVisibility(t, 0), 1);
    EXPECT_EQ(view.getEdgeVisibility(t, 1), 2);
    EXPECT_EQ(view.getEdgeVisibility(t, 2), 4);
  }
  // All edges visible: two triangle polygons.
  EXPECT_EQ(view.getNumPolygons(), 2);
}

// One face-info record for two triangles does not match the triangle count. The whole channel is
// ignored and the defaults apply.
TEST(MeshVoxelMeshInfo, FaceInfoWithAnotherCountIsIgnored) {
  VoxelBuilder b;
  b.vertices(grid(1, 1).vertices).triangles({0, 1, 3, 0, 3, 2}).faceInfo({4}, {5});
  auto voxel = b.build();
  MeshVoxelMeshInfo view;
  view.initFromVoxel(*voxel);
  EXPECT_EQ(view.getFaceMaterialIds()[0], 0);
  EXPECT_EQ(view.getEdgeVisibility(0, 0), 1);
  EXPECT_EQ(view.getEdgeVisibility(1, 2), 4);
}

// Visibility is packed three bits per triangle. Triangle 13 lands in int 1 at shift 9, consistent
// with ten triangles per int: 13 / 10 = 1 and 3 * (13 % 10) = 9. Its bits 5 give edge 0 as 1, edge
// 1 as 0 and edge 2 as 4.
TEST(MeshVoxelMeshInfo, EdgeVisibilityPacking) {
  std::vector<Vector> v(3, Vector(0, 0, 0));
  std::vector<int> t;
  std::vector<uint32_t> bits(20, 7), materials(20, 2);
  for (int i = 0; i < 20; ++i) t.insert(t.end(), {0, 1, 2});
  bits[13] = 5;
  materials[13] = 11;
  VoxelBuilder b;
  b.vertices(v).triangles(t).faceInfo(bits, materials);
  auto voxel = b.build();
  MeshVoxelMeshInfo view;
  view.initFromVoxel(*voxel);
  const RefArray<int>& packed = view.getEdgeVisibilityTable();
  ASSERT_EQ(packed.count, 3);
  EXPECT_EQ((packed[1] >> 9) & 7, 5);
  EXPECT_EQ(view.getEdgeVisibility(13, 0), 1);
  EXPECT_EQ(view.getEdgeVisibility(13, 1), 0);
  EXPECT_EQ(view.getEdgeVisibility(13, 2), 4);
  EXPECT_EQ(view.getFaceMaterialIds()[13], 11);
  EXPECT_EQ(view.getFaceMaterialIds()[12], 2);
}

// Map 0 has no triangles of its own, so it shares the geometry faces. Map 4 owns two triangles. On
// write-back, map 0 depends on MCH_FACES with no map-face channel of its own, map 4 keeps its
// triangles, and the lone map 6 is dropped from the voxel.
TEST(MeshVoxelMeshInfo, MapChannelsShareOrOwnTheirTriangles) {
  const PolyMesh m = grid(1, 1);
  VoxelBuilder b;
  b.mesh(m).map(0, m.vertices).map(4, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3});
  // A map channel whose triangle channel is missing is left out.
  const std::vector<Vector> lone(4, Vector(0, 0, 0));
  b.add(MCH_MAP_VERTICES + 6, MCH_MAP_FACES + 6, MCF_PER_VERTEX, 12, lone.data(), 4);
  auto voxel = b.build();
  MeshVoxelMeshInfo view;
  view.initFromVoxel(*voxel);
  ASSERT_EQ(view.getNumMapChannels(), 2);
  auto* shared = static_cast<MeshVoxelMapChannel*>(view.getMapChannel(0));
  auto* own = static_cast<MeshVoxelMapChannel*>(view.getMapChannel(1));
  EXPECT_EQ(shared->getChannelIndex(), 0);
  EXPECT_EQ(shared->sharesGeometryFaces, 1u);
  EXPECT_EQ(shared->getFaces(), view.getFaces());
  EXPECT_EQ(own->getChannelIndex(), 4);
  EXPECT_EQ(own->sharesGeometryFaces, 0u);
  EXPECT_EQ(own->getNumFaces(), 2);

  ASSERT_TRUE(storeSubdividedVoxel(view, *voxel));
  EXPECT_EQ(voxel->getChannel(MCH_MAP_VERTICES)->dependentId, MCH_FACES);
  EXPECT_EQ(voxel->getChannel(MCH_MAP_FACES), nullptr);
  EXPECT_EQ(voxel->getChannel(MCH_MAP_VERTICES + 4)->dependentId, MCH_MAP_FACES + 4);
  EXPECT_EQ(channelData<int>(*voxel, MCH_MAP_FACES + 4), (std::vector<int>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(voxel->getChannel(MCH_MAP_VERTICES + 6), nullptr);
}

// In the first block, crease edges without sharpness give no creases, while complete corners still
// load. In the second block, corner sharpness without corner vertices gives no corners, while
// complete creases load.
TEST(MeshVoxelMeshInfo, CreasesNeedBothChannelsCornersBoth) {
  const PolyMesh m = grid(1, 1);
  {
    VoxelBuilder b;
    b.mesh(m).ints(MCH_CREASE_EDGES, {0, 1}).ints(MCH_CORNER_VERTICES, {2}).floats(MCH_CORNER_SHARPNESS, {3});
    auto voxel = b.build();
    MeshVoxelMeshInfo view;
    view.initFromVoxel(*voxel);
    EXPECT_EQ(view.getEdgeCreaseVertices().count, 0);
    EXPECT_EQ(view.getEdgeCreaseSharpness().count, 0);
    EXPECT_EQ(view.getCornerIndices().count, 1);
    EXPECT_EQ(view.getCornerSharpness()[0], 3.0f);
  }
  {
    VoxelBuilder b;
    b.mesh(m).ints(MCH_CREASE_EDGES, {0, 1}).floats(MCH_CREASE_SHARPNESS, {2}).floats(MCH_CORNER_SHARPNESS, {3});
    auto voxel = b.build();
    MeshVoxelMeshInfo view;
    view.initFromVoxel(*voxel);
    EXPECT_EQ(view.getEdgeCreaseVertices().count, 2);
    EXPECT_EQ(view.getEdgeCreaseSharpness()[0], 2.0f);
    EXPECT_EQ(view.getCornerIndices().count, 0);
  }
}

// The three triangle vertices get the unit normal (0, 0, 1). Vertex 3 lies on no triangle and gets
// a zero normal instead of a normalised zero sum.
TEST(MeshVoxelMeshInfo, Normals) {
  VoxelBuilder b;
  // A unit right triangle, and a vertex no triangle touches.
  b.vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}).triangles({0, 1, 2});
  auto voxel = b.build();
  MeshVoxelMeshInfo view;
  view.initFromVoxel(*voxel);
  view.computeNormals();
  ASSERT_EQ(view.getNumNormals(), 4);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(view.getNormals()[i].x, 0.0f);
    EXPECT_EQ(view.getNormals()[i].y, 0.0f);
    EXPECT_EQ(view.getNormals()[i].z, 1.0f);
  }
  EXPECT_EQ(view.getNormals()[3].x, 0.0f);
  EXPECT_EQ(view.getNormals()[3].y, 0.0f);
  EXPECT_EQ(view.getNormals()[3].z, 0.0f);
}

// The expected sum skips any triangle with an index of 12 or more, then normalises once. The
// memcmp needs bit-identical results, so computeNormals must add each vertex's cross products in
// this same triangle order.
TEST(MeshVoxelMeshInfo, NormalsAddEachVertexsTrianglesInTriangleOrder) {
  // Quads split as (a, b, c), (a, c, d) next to other triangles, with
  // shared and repeated vertices and one out of range: every normal must be
  // bit for bit the sum of its triangles' cross products taken in triangle
  // order, then normalised.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f);
  std::vector<Vector> v(12);
  for (Vector& p : v) p = Vector(coordinate(rng), coordinate(rng), coordinate(rng));
  const std::vector<int> t = {
      0, 1,  2,  0, 2,  3,   // a quad
      2, 1,  4,  2, 4,  5,   // a quad sharing two of its vertices
      6, 7,  8,              // a lone triangle
      3, 6,  5,  3, 5,  6,   // a pair whose fourth vertex repeats its second
      8, 9,  10, 8, 10, 12,  // a pair whose fourth vertex is out of range
      9, 11, 10, 9, 10, 4,   // a last quad
  };
  VoxelBuilder b;
  b.vertices(v).triangles(t);
  auto voxel = b.build();
  MeshVoxelMeshInfo view;
  view.initFromVoxel(*voxel);
  view.computeNormals();
  std::vector<Vector> expected(v.size(), Vector(0, 0, 0));
  for (size_t i = 0; i + 2 < t.size(); i += 3) {
    const int a = t[i], c1 = t[i + 1], c2 = t[i + 2];
    if (a >= 12 || c1 >= 12 || c2 >= 12) continue;
    const Vector u = v[c1] - v[a], w = v[c2] - v[a];
    const Vector n(u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x);
    for (int k : {a, c1, c2}) expected[k] = expected[k] + n;
  }
  for (Vector& n : expected) n = n * (1.0f / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z));
  ASSERT_EQ(view.getNumNormals(), 12);
  EXPECT_EQ(0, std::memcmp(view.getNormals(), expected.data(), sizeof(Vector) * expected.size()));
}

// Write-back must keep the voxel unsorted and lay out channel ids in the order listed. The
// single-record attributes keep their text, and every other channel must own its data afterwards.
TEST(MeshVoxelMeshInfo, WriteBackOrderAndSingleRecordsSurvive) {
  const PolyMesh m = grid(1, 1);
  std::vector<Vector> vel(4, Vector(1, 2, 3));
  const char text[] = "attributes";
  VoxelBuilder b;
  b.add(MCH_USER_ATTRIBUTES, 0, MCF_SINGLE_RECORD, sizeof(text), text, 1);
  b.mesh(m, {3, 3}).map(1, m.vertices, {0, 1, 2, 0, 2, 3});
  b.add(MCH_VELOCITIES, MCH_FACES, MCF_PER_VERTEX, 12, vel.data(), 4);
  b.ints(MCH_CREASE_EDGES, {0, 1}).floats(MCH_CREASE_SHARPNESS, {2});
  auto voxel = b.build();
  MeshVoxelMeshInfo view;
  view.initFromVoxel(*voxel);
  view.computeNormals();
  ASSERT_TRUE(storeSubdividedVoxel(view, *voxel));
  std::vector<int> ids;
  for (int i = 0; i < voxel->numChannels; ++i) ids.push_back(voxel->channels[i].id);
  EXPECT_EQ(ids, (std::vector<int>{0, 1, 6, 4, 1001, 2001, 7, 13}));
  EXPECT_EQ(voxel->sorted, 0);
  const MeshChannel* attributes = voxel->getChannel(MCH_USER_ATTRIBUTES);
  ASSERT_NE(attributes, nullptr);
  EXPECT_STREQ(static_cast<const char*>(attributes->data), "attributes");
  for (int i = 0; i < voxel->numChannels; ++i) {
    if (voxel->channels[i].id == MCH_USER_ATTRIBUTES) continue;
    EXPECT_NE(voxel->channels[i].flags & MCF_OWNS_DATA, 0u) << voxel->channels[i].id;
  }
  const auto info = channelData<FaceInfo>(*voxel, MCH_FACE_INFO);
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(info[0].materialId, 3u);
  EXPECT_EQ(info[0].edgeVisibility, 3u);
  // Materials 3 and 3 pass through unchanged. Visibility 3 and 6 each clear one edge bit in a
  // triangle.
  EXPECT_EQ(info[1].edgeVisibility, 6u);
  EXPECT_EQ(channelData<Vector>(*voxel, MCH_NORMALS)[0].z, 1.0f);
}

// A voxel sorted before the view was built is sorted again after write-back, which puts the
// normals channel at position 2.
TEST(MeshVoxelMeshInfo, SortedVoxelIsSortedAgain) {
  VoxelBuilder b;
  b.mesh(grid(1, 1));
  auto voxel = b.build();
  voxel->sortChannels();
  MeshVoxelMeshInfo view;
  view.initFromVoxel(*voxel);
  ASSERT_TRUE(storeSubdividedVoxel(view, *voxel));
  EXPECT_EQ(voxel->sorted, 1);
  EXPECT_EQ(voxel->channels[2].id, MCH_NORMALS);
}
