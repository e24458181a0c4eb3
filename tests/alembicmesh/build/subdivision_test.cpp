// Subdivision in the mesh builds: subdivision surfaces refine whenever a
// level is set, poly meshes when the file's switch is on as well; creases
// and corners of subd.abc and of written grids; normals only from the
// subdivider; map channels and velocities refined with the geometry; the
// cage when a run fails; the preview keeps the cages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "alembicmesh/build/alembic_subd_creases.h"
#include "build_support.h"
#include "platform/debug_output.h"
#include "tests/alembicmesh/grid_writer.h"
#include "tests/common/debug_lines.h"
#include "tests/common/temp_dir.h"

using buildtest::Built;
using buildtest::floats;
using buildtest::ints;

namespace {

// Settings through the options record, as the renderer hands them over;
// the map-channel settings keep the file's defaults (seams pinned, map
// channels smoothed).
void setSubdivision(AlembicMeshFile& f, uint32_t subdivide, uint32_t scheme, uint32_t level) {
  MeshFileParams p;
  p.version = 0x103;
  p.subdivide = subdivide;
  p.subdivSettings = SubdivSettings();
  p.subdivSettings.scheme = scheme;
  p.subdivSettings.level = level;
  f.exchangeParams(p);
}

struct Point {
  float x, y, z;
};

std::vector<Point> points(const MeshVoxel* mv, int id = MCH_VERTICES) {
  const std::vector<float> v = floats(mv, id);
  std::vector<Point> out;
  for (size_t i = 0; i + 2 < v.size(); i += 3) out.push_back(Point{v[i], v[i + 1], v[i + 2]});
  return out;
}

bool near(const Point& a, const Point& b, float tolerance = 1e-5f) {
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

bool hasPoint(const std::vector<Point>& ps, const Point& p) {
  for (const Point& q : ps)
    if (near(p, q)) return true;
  return false;
}

using ztest::DebugLines;

// A written archive of grids, removed with the holder.
class WrittenGrids {
 public:
  explicit WrittenGrids(const std::vector<gridtest::Grid>& grids) : dir_("zarn_subd") {
    gridtest::GridArchive a;
    a.grids = grids;
    ok_ = a.write(path());
  }
  std::string path() const { return dir_.file("grids.abc"); }
  bool ok() const { return ok_; }

 private:
  ztest::TempDir dir_;
  bool ok_;
};

}  // namespace

TEST(AlembicSubdivision, LevelSchemeAndSwitchDecideTheRefinement) {
  struct Case {
    const char* name;
    bool setOptions;  // false: the file's defaults (level 1, Catmull-Clark, switch off)
    uint32_t subdivide, scheme, level;
    uint32_t triangles, vertices;
  };
  const Case cases[] = {
      // Six quads refine into 24; the hole of face 5 is not read.
      {"/sd_pairs", false, 0, 0, 0, 48, 26},
      {"/sd_pairs", true, 1, 0, 0, 12, 8},
      {"/sd_pairs", true, 0, 0, 2, 192, 98},
      // The stored scheme is not read: the octahedron gets Catmull-Clark
      // rules unless the file asks for Loop.
      {"/sd_loop", false, 0, 0, 0, 48, 26},
      {"/sd_loop", true, 0, 1, 1, 32, 18},
      // Loop rules need triangles; quads fall back to Catmull-Clark.
      {"/sd_pairs", true, 0, 1, 1, 48, 26},
  };
  for (const Case& c : cases) {
    AlembicMeshFile f;
    if (c.setOptions) setSubdivision(f, c.subdivide, c.scheme, c.level);
    LOAD_PARTS(f, "subd.abc");
    const int i = buildtest::indexOf(f, c.name);
    ASSERT_GE(i, 0) << c.name;
    Built mv(f, i);
    ASSERT_TRUE(mv.get()) << c.name;
    const std::string what = std::string(c.name) + " level " + std::to_string(c.setOptions ? c.level : 1);
    EXPECT_EQ(mv->getNumFaces(), static_cast<int>(c.triangles)) << what;
    EXPECT_EQ(mv.channel(MCH_VERTICES)->count, c.vertices) << what;
    EXPECT_EQ(mv.channel(MCH_FACE_INFO)->count, c.triangles) << what;
    // The primitive count stays the cage's.
    EXPECT_EQ(f.getNumPrimitives(i), std::string(c.name) == "/sd_loop" ? 8 : 12) << what;
    for (int t : ints(mv.get(), MCH_FACES)) ASSERT_LT(static_cast<uint32_t>(t), c.vertices) << what;
    // Channels the cage build wrote survive as single records only.
    EXPECT_TRUE(mv.channel(MCH_TRANSFORMS)) << what;
    EXPECT_TRUE(mv.channel(MCH_OBJECT_ID)) << what;
    const bool refined = c.triangles != 12;
    if (refined) {
      // Normals come from the subdivider, one per refined vertex.
      ASSERT_TRUE(mv.channel(MCH_NORMALS)) << what;
      EXPECT_EQ(mv.channel(MCH_NORMALS)->count, c.vertices) << what;
      EXPECT_FALSE(mv.channel(MCH_NORMAL_FACES)) << what;
      for (int id : {MCH_CREASE_EDGES, MCH_CREASE_SHARPNESS, MCH_CORNER_VERTICES, MCH_CORNER_SHARPNESS})
        EXPECT_FALSE(mv.channel(id)) << what << " channel " << id;
    }
    // Sorted, as every built voxel is.
    EXPECT_TRUE(mv->sorted) << what;
  }
}

TEST(AlembicSubdivision, CageCarriesCreasesAndCornersWithChainsExpanded) {
  struct Case {
    const char* name;
    std::vector<int> edges;
    std::vector<float> edgeSharpness;
    std::vector<int> corners;
    std::vector<float> cornerSharpness;
  };
  const Case cases[] = {
      {"/sd_pairs", {0, 1, 1, 2}, {1.0f, 100.0f}, {0, 7}, {5.0f, 100.0f}},
      // One chain 4-5-6-7 of sharpness 2.5: three edges.
      {"/sd_chain", {4, 5, 5, 6, 6, 7}, {2.5f, 2.5f, 2.5f}, {}, {}},
      // Crease indices without sharpnesses give no crease channels.
      {"/sd_nosharp", {}, {}, {}, {}},
      {"/sd_loop", {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    AlembicMeshFile f;
    setSubdivision(f, 1, 0, 0);
    LOAD_PARTS(f, "subd.abc");
    Built mv(f, buildtest::indexOf(f, c.name));
    ASSERT_TRUE(mv.get()) << c.name;
    EXPECT_EQ(ints(mv.get(), MCH_CREASE_EDGES), c.edges) << c.name;
    EXPECT_EQ(floats(mv.get(), MCH_CREASE_SHARPNESS), c.edgeSharpness) << c.name;
    EXPECT_EQ(ints(mv.get(), MCH_CORNER_VERTICES), c.corners) << c.name;
    EXPECT_EQ(floats(mv.get(), MCH_CORNER_SHARPNESS), c.cornerSharpness) << c.name;
    EXPECT_EQ(mv.channel(MCH_CREASE_EDGES) != nullptr, !c.edges.empty()) << c.name;
    EXPECT_EQ(mv.channel(MCH_CORNER_VERTICES) != nullptr, !c.corners.empty()) << c.name;
    for (int id : {MCH_CREASE_EDGES, MCH_CREASE_SHARPNESS, MCH_CORNER_VERTICES, MCH_CORNER_SHARPNESS}) {
      const MeshChannel* ch = mv.channel(id);
      if (!ch) continue;
      EXPECT_EQ(ch->elementSize, 4u);
      EXPECT_EQ(ch->dependentId, 0);
      EXPECT_EQ(ch->flags & ~static_cast<uint32_t>(MCF_OWNS_DATA), 0u);
    }
  }
  // The preview build reads none of them.
  AlembicMeshFile f;
  LOAD_PARTS(f, "subd.abc");
  f.setBuildingPreview(1);
  MeshVoxel* preview = f.voxelAt(buildtest::indexOf(f, "/sd_pairs"))->buildMeshVoxel(0);
  f.setBuildingPreview(0);
  ASSERT_TRUE(preview);
  EXPECT_EQ(buildtest::channelIds(preview), (std::vector<int>{MCH_VERTICES, MCH_FACES, MCH_FACE_INFO, MCH_TRANSFORMS}));
  EXPECT_EQ(preview->getNumFaces(), 12);
  preview->freeMem();
  delete preview;
}

TEST(AlembicSubdivision, CreasesAndCornersShapeTheRefinedSurface) {
  struct Case {
    const char* name;
    std::vector<Point> present;
    std::vector<Point> absent;
  };
  const Case cases[] = {
      // Corners 7 (100) and 0 (5) stay; edges 0-1 (1) and 1-2 (100) refine
      // to their midpoints; vertex 1 between them follows the crease; the
      // smooth corner 6 moves in to 5/9.
      {"/sd_pairs",
       {{-1, 1, 1}, {-1, -1, -1}, {0, -1, -1}, {1, 0, -1}, {0.75f, -0.75f, -1}, {5 / 9.0f, 5 / 9.0f, 5 / 9.0f}},
       {{1, 1, 1}}},
      // Every edge of the chain is sharp, its middle edge 5-6 too.
      {"/sd_chain", {{0, -1, 1}, {1, 0, 1}, {0, 1, 1}, {0.75f, -0.75f, 1}, {0.75f, 0.75f, 1}}, {{0, 0.75f, 0.75f}}},
      // Without sharpnesses the cube stays smooth.
      {"/sd_nosharp", {{0, -0.75f, -0.75f}, {5 / 9.0f, 5 / 9.0f, 5 / 9.0f}}, {{0, -1, -1}, {-1, -1, -1}}},
  };
  for (const Case& c : cases) {
    AlembicMeshFile f;
    LOAD_PARTS(f, "subd.abc");
    f.setCurrentFrame(0.0f);  // the first sample: the unit cube
    Built mv(f, buildtest::indexOf(f, c.name));
    ASSERT_TRUE(mv.get()) << c.name;
    ASSERT_EQ(mv->getNumFaces(), 48) << c.name;
    const std::vector<Point> ps = points(mv.get());
    for (const Point& p : c.present)
      EXPECT_TRUE(hasPoint(ps, p)) << c.name << " lacks (" << p.x << ", " << p.y << ", " << p.z << ")";
    for (const Point& p : c.absent)
      EXPECT_FALSE(hasPoint(ps, p)) << c.name << " has (" << p.x << ", " << p.y << ", " << p.z << ")";
  }
}

TEST(AlembicSubdivision, CreaseChainsExpandOnlyWhenTheirCountsFit) {
  struct Case {
    const char* what;
    std::vector<int32_t> indices;
    std::vector<int32_t> lengths;  // empty: none stored
    std::vector<float> sharpness;
    bool ok;
    std::vector<int32_t> edges;
    std::vector<float> edgeSharpness;
  };
  const Case cases[] = {
      {"pairs", {0, 1, 1, 2}, {2, 2}, {1, 100}, true, {0, 1, 1, 2}, {1, 100}},
      {"pairs without lengths", {0, 1, 1, 2}, {}, {1, 100}, true, {0, 1, 1, 2}, {1, 100}},
      {"chain of four", {4, 5, 6, 7}, {4}, {2.5f}, true, {4, 5, 5, 6, 6, 7}, {2.5f, 2.5f, 2.5f}},
      {"chains of 3 and 2", {0, 1, 2, 5, 6}, {3, 2}, {1, 2}, true, {0, 1, 1, 2, 5, 6}, {1, 1, 2}},
      {"chains of 1 and 0 give no edge", {3, 0, 1}, {1, 0, 2}, {7, 8, 9}, true, {0, 1}, {9}},
      {"an edge outside the vertices", {0, 99, 1, 2}, {2, 2}, {3, 4}, true, {1, 2}, {4}},
      {"a negative vertex in a chain", {0, 1, -1, 2}, {4}, {3}, true, {0, 1}, {3}},
      {"only edges outside", {0, 99}, {2}, {2}, false, {}, {}},
      {"lengths short of the indices", {0, 1, 2}, {2}, {1}, false, {}, {}},
      {"lengths past the indices", {0, 1}, {2, 2}, {1, 1}, false, {}, {}},
      {"a negative length", {0, 1, 2, 3}, {6, -2}, {1, 1}, false, {}, {}},
      {"one sharpness per edge of a chain", {0, 1, 2}, {3}, {1, 2}, false, {}, {}},
      {"an odd count without lengths", {0, 1, 2}, {}, {1}, false, {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> edges = {42};
    std::vector<float> sharpness = {42};
    const bool ok =
        expandCreaseChains(c.indices.data(), c.indices.size(), c.lengths.empty() ? nullptr : c.lengths.data(),
                           c.lengths.size(), c.sharpness.data(), c.sharpness.size(), 8, edges, sharpness);
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(edges, c.edges) << c.what;
    EXPECT_EQ(sharpness, c.edgeSharpness) << c.what;
  }
}

TEST(AlembicSubdivision, WrittenSurfacesKeepOnlyUsableCreasesAndCorners) {
  // 2 x 2 quads: 9 vertices.
  std::vector<gridtest::Grid> grids(5);
  grids[0].name = "no_lengths";  // read as pairs
  grids[0].creaseIndices = {0, 1, 1, 2};
  grids[0].creaseSharpnesses = {1.5f, 3.0f};
  grids[1].name = "far_vertex";
  grids[1].creaseIndices = {0, 99};
  grids[1].creaseLengths = {2};
  grids[1].creaseSharpnesses = {2.0f};
  grids[1].cornerIndices = {0, -1, 99, 8};
  grids[1].cornerSharpnesses = {1, 2, 3, 4};
  grids[2].name = "corner_counts";  // corners and sharpnesses not as many
  grids[2].cornerIndices = {0, 8};
  grids[2].cornerSharpnesses = {1};
  grids[3].name = "no_sharpness";
  grids[3].creaseIndices = {3, 4, 5};
  grids[3].creaseLengths = {3};
  grids[4].name = "chain";
  grids[4].creaseIndices = {3, 4, 5};
  grids[4].creaseLengths = {3};
  grids[4].creaseSharpnesses = {100};
  const WrittenGrids written(grids);
  ASSERT_TRUE(written.ok());

  struct Want {
    const char* name;
    std::vector<int> edges;
    std::vector<float> edgeSharpness;
    std::vector<int> corners;
    std::vector<float> cornerSharpness;
  };
  const Want wants[] = {
      {"/no_lengths", {0, 1, 1, 2}, {1.5f, 3.0f}, {}, {}},
      {"/far_vertex", {}, {}, {0, 8}, {1, 4}},
      {"/corner_counts", {}, {}, {}, {}},
      {"/no_sharpness", {}, {}, {}, {}},
      {"/chain", {3, 4, 4, 5}, {100, 100}, {}, {}},
  };
  for (uint32_t level : {0u, 1u}) {
    AlembicMeshFile f;
    setSubdivision(f, 0, 0, level);
    ASSERT_EQ(f.loadFile(written.path().c_str()), 1);
    for (const Want& w : wants) {
      Built mv(f, buildtest::indexOf(f, w.name));
      ASSERT_TRUE(mv.get()) << w.name;
      if (level == 0) {
        EXPECT_EQ(mv->getNumFaces(), 8) << w.name;
        EXPECT_EQ(ints(mv.get(), MCH_CREASE_EDGES), w.edges) << w.name;
        EXPECT_EQ(floats(mv.get(), MCH_CREASE_SHARPNESS), w.edgeSharpness) << w.name;
        EXPECT_EQ(ints(mv.get(), MCH_CORNER_VERTICES), w.corners) << w.name;
        EXPECT_EQ(floats(mv.get(), MCH_CORNER_SHARPNESS), w.cornerSharpness) << w.name;
      } else {
        EXPECT_EQ(mv->getNumFaces(), 32) << w.name;
        EXPECT_EQ(mv.channel(MCH_VERTICES)->count, 25u) << w.name;
      }
    }
    // The sharp chain 3-4-5 across the middle of the grid stays straight.
    if (level == 1) {
      Built chain(f, buildtest::indexOf(f, "/chain"));
      float p3[3], p4[3];
      gridtest::Grid::point(0, 1, p3);
      gridtest::Grid::point(1, 1, p4);
      const Point mid{(p3[0] + p4[0]) / 2, (p3[1] + p4[1]) / 2, (p3[2] + p4[2]) / 2};
      EXPECT_TRUE(hasPoint(points(chain.get()), mid));
    }
  }
}

TEST(AlembicSubdivision, DamagedCreaseArchiveFailsCleanly) {
  for (uint32_t level : {0u, 1u}) {
    AlembicMeshFile f;
    setSubdivision(f, 0, 0, level);
    LOAD_PARTS(f, "bad_crease.abc");
    for (int i = 0; i + 1 < f.getNumVoxels(); ++i) {
      Built mv(f, i);
      if (!mv.get()) continue;
      const uint32_t n = mv.channel(MCH_VERTICES)->count;
      for (int v : ints(mv.get(), MCH_FACES)) ASSERT_LT(static_cast<uint32_t>(v), n);
      for (int v : ints(mv.get(), MCH_CREASE_EDGES)) ASSERT_LT(static_cast<uint32_t>(v), n);
    }
    Built preview(f, f.getNumVoxels() - 1);
    EXPECT_TRUE(preview.get());
  }
}

TEST(AlembicSubdivision, NoNormalsAreMadeForACageThatIsSubdivided) {
  struct Case {
    const char* file;
    const char* name;
    uint32_t subdivide, level;
    bool smoothed;  // the build smooths the cage's normals
    bool cageNormals;
  };
  const Case cases[] = {
      {"subd.abc", "/sd_pairs", 0, 1, false, false},
      {"subd.abc", "/sd_pairs", 0, 0, true, true},
      {"poly_basic.abc", "/grp/cube_noN", 1, 1, false, false},
      {"poly_basic.abc", "/grp/cube_noN", 0, 1, true, true},
      {"poly_basic.abc", "/grp/cube_noN", 1, 0, true, true},
      // Stored normals are not read either.
      {"poly_basic.abc", "/grp/cube", 1, 1, false, false},
      {"poly_basic.abc", "/grp/cube", 1, 0, false, true},
  };
  for (const Case& c : cases) {
    const std::string what =
        std::string(c.name) + " switch " + std::to_string(c.subdivide) + " level " + std::to_string(c.level);
    AlembicMeshFile f;
    setSubdivision(f, c.subdivide, 0, c.level);
    f.setSmoothNormals(1, 30.0f);
    LOAD_PARTS(f, c.file);
    DebugLines lines;
    Built mv(f, buildtest::indexOf(f, c.name));
    ASSERT_TRUE(mv.get()) << what;
    EXPECT_EQ(lines.starting("Start computing smooth normals").size(), c.smoothed ? 1u : 0u) << what;
    const MeshChannel* n = mv.channel(MCH_NORMALS);
    ASSERT_TRUE(n) << what;
    if (c.cageNormals) {
      EXPECT_EQ(mv->getNumFaces(), 12) << what;
      EXPECT_TRUE(mv.channel(MCH_NORMAL_FACES)) << what;
    } else {
      EXPECT_EQ(mv->getNumFaces(), 48) << what;
      EXPECT_FALSE(mv.channel(MCH_NORMAL_FACES)) << what;
      ASSERT_EQ(n->count, mv.channel(MCH_VERTICES)->count) << what;
      // Unit normals of the refined surface.
      for (const Point& p : points(mv.get(), MCH_NORMALS))
        ASSERT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0f, 1e-4f) << what;
    }
  }
}

TEST(AlembicSubdivision, PolyMeshRefinesWithItsColourAndVelocities) {
  gridtest::Grid g;
  g.surface = false;
  g.nx = 4;
  g.ny = 3;
  g.colour = true;
  g.velocities = true;
  const WrittenGrids written({g});
  ASSERT_TRUE(written.ok());
  AlembicMeshFile f;
  setSubdivision(f, 1, 0, 1);
  ASSERT_EQ(f.loadFile(written.path().c_str()), 1);
  const int colour = f.getChannelNumber("Cd"), velocity = f.getChannelNumber("velocity");
  ASSERT_GE(colour, 0);
  ASSERT_GE(velocity, 0);
  Built mv(f, 0);
  ASSERT_TRUE(mv.get());
  ASSERT_EQ(mv->getNumFaces(), 2 * 4 * 4 * 3);
  const std::vector<Point> ps = points(mv.get());
  ASSERT_EQ(ps.size(), 9u * 7u);
  // Colours and velocities refine like the points, so they stay the same
  // affine functions of them; velocities per frame.
  const MeshChannel* cd = mv.channel(1000 + colour);
  ASSERT_TRUE(cd);
  EXPECT_EQ(cd->dependentId, MCH_FACES);
  const std::vector<Point> colours = points(mv.get(), 1000 + colour);
  const std::vector<Point> velocities = points(mv.get(), MCH_VELOCITIES);
  ASSERT_EQ(colours.size(), ps.size());
  ASSERT_EQ(velocities.size(), ps.size());
  for (size_t i = 0; i < ps.size(); ++i) {
    const float p[3] = {ps[i].x, ps[i].y, ps[i].z};
    float c[3], v[3];
    gridtest::Grid::colourOf(p, c);
    gridtest::Grid::velocityOf(p, v);
    EXPECT_TRUE(near(colours[i], Point{c[0], c[1], c[2]}, 1e-4f)) << "vertex " << i;
    EXPECT_TRUE(near(velocities[i], Point{v[0] / 24, v[1] / 24, v[2] / 24}, 1e-4f)) << "vertex " << i;
  }
  // The velocity map channel holds the refined velocities too.
  const MeshChannel* vm = mv.channel(1000 + velocity);
  ASSERT_TRUE(vm);
  EXPECT_EQ(vm->count, static_cast<uint32_t>(ps.size()));
  EXPECT_EQ(floats(mv.get(), 1000 + velocity), floats(mv.get(), MCH_VELOCITIES));
}

TEST(AlembicSubdivision, PolyMeshRefinesItsUvSets) {
  AlembicMeshFile f;
  setSubdivision(f, 1, 0, 1);
  LOAD_PARTS(f, "poly_basic.abc");
  Built mv(f, buildtest::indexOf(f, "/grp/cube"));
  ASSERT_TRUE(mv.get());
  ASSERT_EQ(mv->getNumFaces(), 48);
  // "uv" (indexed per corner), "uv2" (per vertex), "uvSet" (per corner), in
  // sorted order ("uvw" holds three components and is no UV set).
  const bool perVertex[3] = {false, true, false};
  for (int k = 0; k < 3; ++k) {
    const MeshChannel* values = mv.channel(1000 + k);
    ASSERT_TRUE(values) << "uv set " << k;
    const MeshChannel* tris = mv.channel(values->dependentId);
    ASSERT_TRUE(tris) << "uv set " << k;
    EXPECT_EQ(tris->count, 48u) << "uv set " << k;
    EXPECT_EQ(values->dependentId == MCH_FACES, perVertex[k]) << "uv set " << k;
    if (perVertex[k]) {
      EXPECT_EQ(values->count, mv.channel(MCH_VERTICES)->count) << "uv set " << k;
    }
    for (int v : ints(mv.get(), values->dependentId)) ASSERT_LT(static_cast<uint32_t>(v), values->count) << k;
  }
}

TEST(AlembicSubdivision, AFailedRunKeepsTheCageAndSaysSo) {
  // 100 x 100 quads at level 6 would make about 82 million triangles, more
  // than one run may make.
  gridtest::Grid g;
  g.nx = 100;
  g.ny = 100;
  g.creaseIndices = {0, 1};
  g.creaseLengths = {2};
  g.creaseSharpnesses = {3};
  const WrittenGrids written({g});
  ASSERT_TRUE(written.ok());
  AlembicMeshFile f;
  setSubdivision(f, 0, 0, 6);
  ASSERT_EQ(f.loadFile(written.path().c_str()), 1);
  DebugLines lines;
  Built mv(f, 0);
  ASSERT_TRUE(mv.get());
  EXPECT_EQ(mv->getNumFaces(), 20000);
  EXPECT_EQ(mv.channel(MCH_VERTICES)->count, 101u * 101u);
  EXPECT_EQ(ints(mv.get(), MCH_CREASE_EDGES), (std::vector<int>{0, 1}));
  EXPECT_TRUE(mv->sorted);
  EXPECT_EQ(lines.starting("Subdivision level"),
            (std::vector<std::string>{
                "Subdivision level 6 would make 81920000 triangles, more than 67108864; the mesh is not refined\n"}));
  EXPECT_EQ(lines.starting("Could not subdivide"),
            (std::vector<std::string>{"Could not subdivide /grid; its control cage is used\n"}));
}

TEST(AlembicSubdivision, ThePreviewShowsTheCages) {
  AlembicMeshFile f;
  LOAD_PARTS(f, "subd.abc");
  // Even while a refined build of a surface is held, the preview takes the
  // cages: 12 triangles for each cube, 8 for the octahedron.
  Built refined(f, buildtest::indexOf(f, "/sd_pairs"));
  ASSERT_TRUE(refined.get());
  ASSERT_EQ(refined->getNumFaces(), 48);
  Built preview(f, f.getNumVoxels() - 1);
  ASSERT_TRUE(preview.get());
  EXPECT_EQ(preview->getNumFaces(), 3 * 12 + 8);
  // The held build is still the refined one.
  EXPECT_EQ(refined->getNumFaces(), 48);
}
