// Refining voxels end to end, against OpenSubdiv used directly on the same
// polygons.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/testing/num_threads.h"
#include "base/threads/thread_manager.h"
#include "meshfile/subdiv/mesh_voxel_mesh_info.h"
#include "subdiv_test_mesh.h"
#include "tests/common/debug_lines.h"

using namespace subdivtest;

namespace {

// Absolute tolerance for each coordinate when positions are compared with OpenSubdiv's.
constexpr float kTolerance = 1e-5f;

void expectNear(const std::vector<Vector>& a, const std::vector<Vector>& b, const char* what) {
  // An ASSERT in this helper returns only from the helper; the calling test goes on.
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_NEAR(a[i].x, b[i].x, kTolerance) << what << " " << i;
    ASSERT_NEAR(a[i].y, b[i].y, kTolerance) << what << " " << i;
    ASSERT_NEAR(a[i].z, b[i].z, kTolerance) << what << " " << i;
  }
}

void expectMatchesReference(const PolyMesh& m, int scheme, int level, const MeshVoxel& voxel,
                            const Sharpness& sharp = {}) {
  // The voxel's triangles must come in the same order as referenceRefine's, because corners are
  // compared one by one.
  const Refined ref = referenceRefine(m, scheme, level, sharp);
  const auto v = channelData<Vector>(voxel, MCH_VERTICES);
  const auto t = channelData<int>(voxel, MCH_FACES);
  EXPECT_EQ(v.size(), ref.vertices.size());
  expectNear(cornerPositions(v, t), cornerPositions(ref.vertices, ref.triangles), "corners");
}

std::unique_ptr<MeshVoxel> refined(VoxelBuilder& b, uint32_t scheme, uint32_t level, uint32_t mapBorderMode = 1,
                                   uint32_t pinBoundary = 0, uint32_t smoothMaps = 1) {
  auto voxel = b.build();
  // Arguments are given in the order the settings aggregate lists its fields. EXPECT rather than
  // ASSERT lets the voxel come back even when refinement fails.
  const SubdivSettings settings = {scheme, level, mapBorderMode, pinBoundary, smoothMaps};
  EXPECT_EQ(subdivideVoxel(voxel.get(), settings), 1);
  return voxel;
}
}  // namespace

TEST(SubdivideVoxel, CubeCatmullClarkMatchesOpenSubdiv) {
  const struct {
    int level;
    size_t triangles, vertices;
  } cases[] = {{1, 48, 26}, {2, 192, 98}, {3, 768, 386}};
  for (const auto& c : cases) {
    VoxelBuilder b;
    b.mesh(cube());
    auto voxel = refined(b, 0, uint32_t(c.level));
    EXPECT_EQ(channelData<int>(*voxel, MCH_FACES).size(), 3 * c.triangles) << c.level;
    EXPECT_EQ(channelData<Vector>(*voxel, MCH_VERTICES).size(), c.vertices) << c.level;
    expectMatchesReference(cube(), 0, c.level, *voxel);
  }
}

TEST(SubdivideVoxel, OctahedronLoopMatchesOpenSubdiv) {
  for (int level : {1, 2}) {
    VoxelBuilder b;
    b.mesh(octahedron());
    auto voxel = refined(b, 1, uint32_t(level));
    // Loop keeps triangles: 8 x 4^L, each its own output triangle.
    EXPECT_EQ(channelData<int>(*voxel, MCH_FACES).size(), 3u * 8u << (2 * level));
    expectMatchesReference(octahedron(), 1, level, *voxel);
    // No edge-visibility table after Loop: every edge is written visible.
    for (const FaceInfo& f : channelData<FaceInfo>(*voxel, MCH_FACE_INFO)) ASSERT_EQ(f.edgeVisibility, 7u);
  }
}

TEST(SubdivideVoxel, MixedPolygonsMatchOpenSubdiv) {
  // A triangle, a quad, a pentagon and a hexagon around one vertex, open.
  PolyMesh m;
  m.vertices = {{0, 0, 0}, {2, 0, 0}, {1, 2, 0}, {-1, 2, 0.5f}, {-2, 0, 0}, {-1, -2, 0.3f}, {1, -2, 0}, {2, -1, 1}};
  // Polygons of three, four and five sides share vertex 0, so the fan rebuild and the refinement
  // each see several polygon sizes.
  m.polygons = {{0, 1, 2}, {0, 2, 3, 4}, {0, 4, 5, 6, 7}, {0, 7, 1}};
  for (int level : {1, 2}) {
    VoxelBuilder b;
    b.mesh(m);
    auto voxel = refined(b, 0, uint32_t(level));
    expectMatchesReference(m, 0, level, *voxel);
  }
}

TEST(SubdivideVoxel, CatmullClarkWritesQuadDiagonalsHidden) {
  VoxelBuilder b;
  b.mesh(cube());
  auto voxel = refined(b, 0, 1);
  const auto info = channelData<FaceInfo>(*voxel, MCH_FACE_INFO);
  ASSERT_EQ(info.size(), 48u);
  // Even triangles carry 3 and odd ones 6: each output quad is written as the pair (a, b, c), (a,
  // c, d) that the polygon rebuild turns back into one quad.
  for (size_t i = 0; i < info.size(); ++i) ASSERT_EQ(info[i].edgeVisibility, i % 2 ? 6u : 3u) << i;
}

TEST(SubdivideVoxel, UnusedVertexIsLeftOut) {
  PolyMesh m = cube();
  // The new vertex at index 3, with every index from 3 up shifted by one, is named by no polygon;
  // 26 vertices and no x near 50 show it was left out.
  m.vertices.insert(m.vertices.begin() + 3, Vector(50, 50, 50));
  for (auto& p : m.polygons)
    for (int& v : p)
      if (v >= 3) ++v;
  VoxelBuilder b;
  b.mesh(m);
  auto voxel = refined(b, 0, 1);
  const auto v = channelData<Vector>(*voxel, MCH_VERTICES);
  EXPECT_EQ(v.size(), 26u);
  for (const Vector& p : v) ASSERT_LT(p.x, 10.0f);
  expectMatchesReference(cube(), 0, 1, *voxel);
}

TEST(SubdivideVoxel, MaterialIdsFollowTheirParentPolygon) {
  PolyMesh m = grid(2, 1);
  for (uint32_t level : {1u, 2u}) {
    VoxelBuilder bb;
    // grid(2, 1) fans into four triangles, two per quad: quad 0 spans x from 0 to 1 with material
    // 7, and quad 1 spans x from 1 to 2 with material 9.
    bb.mesh(m, {7, 7, 9, 9});
    auto voxel = refined(bb, 0, level);
    const auto info = channelData<FaceInfo>(*voxel, MCH_FACE_INFO);
    const auto v = channelData<Vector>(*voxel, MCH_VERTICES);
    const auto t = channelData<int>(*voxel, MCH_FACES);
    ASSERT_EQ(info.size(), t.size() / 3);
    for (size_t i = 0; i < info.size(); ++i) {
      // A centroid x below 1 places a refined triangle inside quad 0.
      const float cx = (v[t[3 * i]].x + v[t[3 * i + 1]].x + v[t[3 * i + 2]].x) / 3;
      ASSERT_EQ(info[i].materialId, cx < 1.0f ? 7u : 9u) << i;
    }
  }
}

TEST(SubdivideVoxel, VelocitiesAreRefinedLikePositions) {
  // Velocities that are a linear function of the position refine to the same
  // function of the refined position (the rules are affine).
  const PolyMesh m = cube();
  std::vector<Vector> vel;
  for (const Vector& p : m.vertices) vel.push_back(Vector(2 * p.x + 1, -p.y, 3 * p.z));
  VoxelBuilder b;
  b.mesh(m).add(MCH_VELOCITIES, MCH_FACES, MCF_PER_VERTEX, 12, vel.data(), uint32_t(vel.size()));
  auto voxel = refined(b, 0, 2);
  const auto v = channelData<Vector>(*voxel, MCH_VERTICES);
  const auto rv = channelData<Vector>(*voxel, MCH_VELOCITIES);
  ASSERT_EQ(rv.size(), v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    ASSERT_NEAR(rv[i].x, 2 * v[i].x + 1, kTolerance);
    ASSERT_NEAR(rv[i].y, -v[i].y, kTolerance);
    ASSERT_NEAR(rv[i].z, 3 * v[i].z, kTolerance);
  }
}

TEST(SubdivideVoxel, VelocityMapChannelComesOutEqualToTheVelocities) {
  const PolyMesh m = cube();
  std::vector<Vector> vel;
  for (const Vector& p : m.vertices) vel.push_back(Vector(p.y, p.z, p.x));
  VoxelBuilder b;
  b.mesh(m).add(MCH_VELOCITIES, MCH_FACES, MCF_PER_VERTEX, 12, vel.data(), uint32_t(vel.size()));
  // Map channel 3 shares the velocity data without owning it.
  b.alias(MCH_MAP_VERTICES + 3, MCH_FACES, MCH_VELOCITIES);
  // Unsmoothed map channels pin every map vertex: the velocity map channel
  // must still follow the velocities.
  auto voxel = refined(b, 0, 2, 1, 0, 0);
  const MeshChannel* velocity = voxel->getChannel(MCH_VELOCITIES);
  const MeshChannel* map = voxel->getChannel(MCH_MAP_VERTICES + 3);
  ASSERT_TRUE(velocity && map);
  EXPECT_EQ(map->count, velocity->count);
  EXPECT_EQ(map->dependentId, MCH_FACES);
  // The same pointer after refinement shows the map still aliases the refined velocities instead
  // of holding data of its own.
  EXPECT_EQ(map->data, velocity->data);
  EXPECT_EQ(map->flags & MCF_OWNS_DATA, 0u);
  // A map that aliases a per-vertex channel gets no triangle channel of its own.
  EXPECT_EQ(voxel->getChannel(MCH_MAP_FACES + 3), nullptr);
  voxel->sortChannels();
  voxel->freeMem();  // under ASan: nothing freed twice
}

TEST(SubdivideVoxel, SharedMapChannelWritesNoTrianglesOwnMapChannelDoes) {
  const PolyMesh m = grid(2, 2);
  std::vector<Vector> uv;
  for (const Vector& p : m.vertices) uv.push_back(Vector(p.x / 2, p.y / 2, 0));
  VoxelBuilder b;
  // Map 0 shares the geometry's triangles; map 1 has its own copy of them.
  b.mesh(m).map(0, uv).map(1, uv, fanTriangles(m.polygons));
  auto voxel = refined(b, 0, 1);
  const MeshChannel* shared = voxel->getChannel(MCH_MAP_VERTICES);
  const MeshChannel* own = voxel->getChannel(MCH_MAP_VERTICES + 1);
  ASSERT_TRUE(shared && own);
  EXPECT_EQ(shared->dependentId, MCH_FACES);
  EXPECT_EQ(voxel->getChannel(MCH_MAP_FACES), nullptr);
  EXPECT_EQ(own->dependentId, MCH_MAP_FACES + 1);
  ASSERT_NE(voxel->getChannel(MCH_MAP_FACES + 1), nullptr);
  // A map with its own triangles gets exactly one triangle per refined geometry triangle.
  EXPECT_EQ(voxel->getChannel(MCH_MAP_FACES + 1)->count, voxel->getChannel(MCH_FACES)->count);
  // The map is the geometry's own (x, y) / 2 on a flat grid: a refined map
  // vertex is half the refined geometry vertex at each triangle corner.
  const auto v = channelData<Vector>(*voxel, MCH_VERTICES);
  const auto t = channelData<int>(*voxel, MCH_FACES);
  const auto mv = channelData<Vector>(*voxel, MCH_MAP_VERTICES + 1);
  const auto mt = channelData<int>(*voxel, MCH_MAP_FACES + 1);
  for (size_t i = 0; i < t.size(); ++i) {
    // Corner i of the map triangles pairs with corner i of the geometry triangles.
    ASSERT_NEAR(mv[mt[i]].x, v[t[i]].x / 2, kTolerance) << i;
    ASSERT_NEAR(mv[mt[i]].y, v[t[i]].y / 2, kTolerance) << i;
  }
}

TEST(SubdivideVoxel, MapChannelThatDoesNotPairWithTheTrianglesIsDropped) {
  const PolyMesh m = grid(1, 1);
  std::vector<Vector> uv = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  VoxelBuilder b;
  b.mesh(m).map(2, uv, {0, 1, 2});  // one triangle for a mesh of two
  auto voxel = refined(b, 0, 1);
  // Both channels of the mismatched map are removed, while refinement itself still succeeds, since
  // refined() expects 1.
  EXPECT_EQ(voxel->getChannel(MCH_MAP_VERTICES + 2), nullptr);
  EXPECT_EQ(voxel->getChannel(MCH_MAP_FACES + 2), nullptr);
}

TEST(SubdivideVoxel, InvalidDataLeavesTheVoxelUnchanged) {
  const PolyMesh m = grid(1, 1);
  // Default settings; each case below must return 0 and leave the channels as built.
  const SubdivSettings settings;
  {
    SCOPED_TRACE("triangle naming a missing vertex");
    VoxelBuilder b;
    // Index 9 is past the grid's four vertices.
    b.vertices(m.vertices).triangles({0, 1, 2, 0, 2, 9});
    auto voxel = b.build();
    EXPECT_EQ(subdivideVoxel(voxel.get(), settings), 0);
    EXPECT_EQ(voxel->getChannel(MCH_FACES)->count, 2u);
    // Failing input must not even add normals.
    EXPECT_EQ(voxel->getChannel(MCH_NORMALS), nullptr);
  }
  {
    SCOPED_TRACE("map triangle naming a missing map vertex");
    VoxelBuilder b;
    // Map index 3 is past the three map vertices.
    b.mesh(m).map(0, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 1, 2, 0, 2, 3});
    auto voxel = b.build();
    EXPECT_EQ(subdivideVoxel(voxel.get(), settings), 0);
    EXPECT_EQ(voxel->getChannel(MCH_FACES)->count, 2u);
  }
  {
    SCOPED_TRACE("no channel 1");
    VoxelBuilder b;
    b.vertices(m.vertices);
    auto voxel = b.build();
    EXPECT_EQ(subdivideVoxel(voxel.get(), settings), 0);
    EXPECT_EQ(voxel->numChannels, 1);
  }
  {
    SCOPED_TRACE("no triangles");
    VoxelBuilder b;
    b.vertices(m.vertices).triangles({});
    auto voxel = b.build();
    EXPECT_EQ(subdivideVoxel(voxel.get(), settings), 0);
    EXPECT_EQ(voxel->numChannels, 2);
  }
}

TEST(SubdivideVoxel, DeepLevelsAreRefinedOrRefusedWithAMessage) {
  // Refused requests are refused before anything is allocated, so their
  // cages may ask for runs far beyond memory.
  PolyMesh triangle;
  triangle.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  triangle.polygons = {{0, 1, 2}};
  // The octahedron under Loop has 8 x 4^L triangles: 131072 at level 7 and 134217728 at level 12.
  // One quad under Catmull-Clark has 2 x 4^L: 32768 at level 7. 128 x 128 quads at level 6 give 2
  // x 16384 x 4096 = 134217728, and one triangle at level 15 gives 4^15 = 1073741824. The budget
  // in the messages is 2^26 = 67108864, and levels past 15 are refused before any count is made.
  const struct {
    const char* name;
    PolyMesh mesh;
    uint32_t scheme, level;
    uint32_t triangles;   // refined triangle count; 0: refused
    const char* message;  // the line on the debugger output, or null
  } cases[] = {
      {"Loop level 7 on the octahedron", octahedron(), 1, 7, 131072, nullptr},
      {"Catmull-Clark level 7 on a quad", grid(1, 1), 0, 7, 32768, nullptr},
      {"level 12 on the octahedron, over the triangle budget", octahedron(), 1, 12, 0,
       "Subdivision level 12 would make 134217728 triangles, more than 67108864; the mesh is not refined\n"},
      {"128 x 128 quads at level 6, over the triangle budget", grid(128, 128), 0, 6, 0,
       "Subdivision level 6 would make 134217728 triangles, more than 67108864; the mesh is not refined\n"},
      {"level 15, OpenSubdiv's deepest, on one triangle", triangle, 1, 15, 0,
       "Subdivision level 15 would make 1073741824 triangles, more than 67108864; the mesh is not refined\n"},
      {"level 16 on one triangle", triangle, 1, 16, 0,
       "Subdivision level 16 is deeper than 15, the deepest OpenSubdiv refines; the mesh is not refined\n"},
      {"the largest level word on the octahedron", octahedron(), 0, 0xFFFFFFFFu, 0,
       "Subdivision level 4294967295 is deeper than 15, the deepest OpenSubdiv refines; the mesh is not refined\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VoxelBuilder b;
    b.mesh(c.mesh);
    auto voxel = b.build();
    // The cage counts are kept to check that a refused request leaves them as built.
    const uint32_t cageTriangles = voxel->getChannel(MCH_FACES)->count;
    const uint32_t cageVertices = voxel->getChannel(MCH_VERTICES)->count;
    SubdivSettings settings;
    settings.scheme = c.scheme;
    settings.level = c.level;
    // Created before the call, so it collects the debugger output the refusal writes.
    DebugLines lines;
    const int refinedNow = subdivideVoxel(voxel.get(), settings);
    // Only lines beginning "Subdivision level" are compared; a case that gets refined must write
    // none.
    EXPECT_EQ(lines.starting("Subdivision level"),
              c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    if (c.triangles) {
      EXPECT_EQ(refinedNow, 1);
      EXPECT_EQ(voxel->getChannel(MCH_FACES)->count, c.triangles);
      expectMatchesReference(c.mesh, int(c.scheme), int(c.level), *voxel);
    } else {
      // The cage as it was built: nothing rewritten, no normals made.
      EXPECT_EQ(refinedNow, 0);
      EXPECT_EQ(voxel->getChannel(MCH_FACES)->count, cageTriangles);
      EXPECT_EQ(voxel->getChannel(MCH_VERTICES)->count, cageVertices);
      EXPECT_EQ(voxel->getChannel(MCH_NORMALS), nullptr);
    }
  }
}

TEST(SubdivideVoxel, AnySchemeButLoopIsCatmullClark) {
  VoxelBuilder b;
  b.mesh(cube());
  // Scheme 7 is checked against a scheme 0 reference.
  auto voxel = refined(b, 7, 1);
  expectMatchesReference(cube(), 0, 1, *voxel);
}

TEST(SubdivideVoxel, ManifoldRepairCopiesArePinnedInTheOutput) {
  // Two triangles sharing one vertex (a bow tie): the vertex becomes two
  // pinned copies, so every refined point at it stays on it.
  PolyMesh m;
  m.vertices = {{0, 0, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {1, -1, 0}};
  m.polygons = {{0, 1, 2}, {0, 4, 3}};
  VoxelBuilder b;
  b.mesh(m);
  auto voxel = refined(b, 0, 2);
  const auto v = channelData<Vector>(*voxel, MCH_VERTICES);
  int atOrigin = 0;
  for (const Vector& p : v)
    if (p.x == 0.0f && p.y == 0.0f) ++atOrigin;
  // Exactly two refined points at the origin: one per copy, each held in place.
  EXPECT_EQ(atOrigin, 2);
  // The reference on the split mesh: vertex 0 copied for the second triangle.
  PolyMesh split = m;
  split.vertices.push_back(m.vertices[0]);
  // Vertex 5 is the copy of vertex 0 that the second triangle uses.
  split.polygons[1][0] = 5;
  Sharpness pins;
  pins.cornerVertices = {0, 5};
  // Sharpness 100 on both copies keeps each of them at the origin in the reference.
  pins.cornerValues = {100, 100};
  const Refined ref = referenceRefine(split, 0, 2, pins);
  expectNear(cornerPositions(v, channelData<int>(*voxel, MCH_FACES)), cornerPositions(ref.vertices, ref.triangles),
             "split");
}

TEST(SubdivideVoxel, VelocitiesFollowTheManifoldSplit) {
  // The bow tie's shared vertex is split; each copy takes the velocity of
  // the vertex it was copied from, so velocities linear in the position stay
  // linear in the refined position.
  PolyMesh m;
  m.vertices = {{0, 0, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {1, -1, 0}};
  m.polygons = {{0, 1, 2}, {0, 4, 3}};
  std::vector<Vector> vel;
  // Linear in x and y and constant in z, so both copies of vertex 0 start with its velocity (5, 0,
  // 1).
  for (const Vector& p : m.vertices) vel.push_back(Vector(p.x + 5, 2 * p.y, 1));
  VoxelBuilder b;
  b.mesh(m).add(MCH_VELOCITIES, MCH_FACES, MCF_PER_VERTEX, 12, vel.data(), uint32_t(vel.size()));
  auto voxel = refined(b, 0, 1);
  const auto v = channelData<Vector>(*voxel, MCH_VERTICES);
  const auto rv = channelData<Vector>(*voxel, MCH_VELOCITIES);
  ASSERT_EQ(rv.size(), v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    ASSERT_NEAR(rv[i].x, v[i].x + 5, kTolerance) << i;
    ASSERT_NEAR(rv[i].y, 2 * v[i].y, kTolerance) << i;
    ASSERT_NEAR(rv[i].z, 1.0f, kTolerance) << i;
  }
}

// Refines the same grid with the same five map channels on 1, 2 and 8 threads; the outputs must
// match byte for byte.
TEST(SubdivideVoxel, SameOutputForOneTwoAndEightThreads) {
  const PolyMesh m = grid(6, 5);
  auto build = [&] {
    VoxelBuilder b;
    b.mesh(m);
    for (int k = 0; k < 5; ++k) {
      std::vector<Vector> uv;
      for (const Vector& p : m.vertices) uv.push_back(Vector(p.x * (k + 1), p.y - k, float(k)));
      // Odd k share the geometry's triangles and even k have their own, so both kinds of map run
      // at each thread count.
      if (k % 2)
        b.map(k, uv);
      else
        b.map(k, uv, fanTriangles(m.polygons));
    }
    return b;
  };
  std::vector<std::vector<char>> outputs;
  for (const char* threads : {"1", "2", "8"}) {
    // Sets the thread count, and the reset makes the next refinement use it.
    setenv("ZARN_NUM_THREADS", threads, 1);
    resetDefaultNumThreadsForTests();
    auto b = build();
    auto voxel = refined(b, 0, 2);
    // Sorting by id makes the byte stream independent of the order in which the channels were
    // written.
    voxel->sortChannels();
    std::vector<char> bytes;
    for (int i = 0; i < voxel->numChannels; ++i) {
      const MeshChannel& c = voxel->channels[i];
      const char* p = static_cast<const char*>(c.data);
      // Two id bytes come before the data, so the same data under a different id also makes the
      // outputs differ.
      bytes.insert(bytes.end(), reinterpret_cast<const char*>(&c.id), reinterpret_cast<const char*>(&c.id) + 2);
      bytes.insert(bytes.end(), p, p + c.dataSize());
    }
    outputs.push_back(bytes);
  }
  // Restores the default so later tests run with the usual thread count.
  unsetenv("ZARN_NUM_THREADS");
  resetDefaultNumThreadsForTests();
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_EQ(outputs[0], outputs[2]);
}

TEST(SubdivideVoxel, SixteenMapChannelsOnEightThreads) {
  // Run under ThreadSanitizer too: the map items read the geometry's tables
  // at the same time and must share nothing they write.
  setenv("ZARN_NUM_THREADS", "8", 1);
  resetDefaultNumThreadsForTests();
  PolyMesh m = grid(8, 8);
  VoxelBuilder b;
  // Crease pairs (0, 1), (1, 2) and (10, 19) have sharpness 2, 2 and 1; corner 40 is the grid
  // centre (4, 4) with sharpness 3.
  std::vector<int> creases = {0, 1, 1, 2, 10, 19};
  b.mesh(m).ints(MCH_CREASE_EDGES, creases).floats(MCH_CREASE_SHARPNESS, {2.0f, 2.0f, 1.0f});
  b.ints(MCH_CORNER_VERTICES, {40}).floats(MCH_CORNER_SHARPNESS, {3.0f});
  for (int k = 0; k < 16; ++k) {
    std::vector<Vector> uv;
    for (const Vector& p : m.vertices) uv.push_back(Vector(p.x + k, p.y, 0));
    b.map(k, uv, fanTriangles(m.polygons));
  }
  auto voxel = refined(b, 0, 2);
  for (int k = 0; k < 16; ++k) {
    const auto uv = channelData<Vector>(*voxel, MCH_MAP_VERTICES + k);
    const auto first = channelData<Vector>(*voxel, MCH_MAP_VERTICES);
    ASSERT_EQ(uv.size(), first.size());
    // Map k is map 0 moved by k in x, and refinement is affine, so the shift carries through
    // unchanged.
    for (size_t i = 0; i < uv.size(); ++i) ASSERT_NEAR(uv[i].x, first[i].x + k, 1e-4f) << k;
  }
  unsetenv("ZARN_NUM_THREADS");
  resetDefaultNumThreadsForTests();
}

TEST(SubdivideVoxel, PrintsNothing) {
  // Creases that name no edge, a corner outside the mesh, Loop asked for
  // quads: nothing may reach standard output.
  testing::internal::CaptureStdout();
  VoxelBuilder b;
  // On the 4 x 4 vertex grid, 0-15 and 1-14 join vertices that share no edge; only 0-1 is an edge.
  // Corner 99 is past the 16 vertices.
  b.mesh(grid(3, 3)).ints(MCH_CREASE_EDGES, {0, 15, 1, 14, 0, 1}).floats(MCH_CREASE_SHARPNESS, {1, 2, 3});
  b.ints(MCH_CORNER_VERTICES, {99}).floats(MCH_CORNER_SHARPNESS, {2});
  // Scheme 1 runs Loop on a cage of quads.
  auto voxel = refined(b, 1, 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
