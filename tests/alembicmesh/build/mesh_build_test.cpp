// The mesh voxel build on poly_basic.abc: triangles, face information and
// material ids, stored normals, the channels of the preview build and of
// shared geometry.
#include <gtest/gtest.h>

#include "build_support.h"

using buildtest::Built;
using buildtest::floats;
using buildtest::ints;

namespace {

struct Tri {
  int a, b, c;
  bool operator==(const Tri& o) const { return a == o.a && b == o.b && c == o.c; }
};

std::vector<Tri> triangles(const MeshVoxel* mv, int id = MCH_FACES) {
  std::vector<int> v = ints(mv, id);
  std::vector<Tri> t;
  for (size_t i = 0; i + 2 < v.size(); i += 3) t.push_back(Tri{v[i], v[i + 1], v[i + 2]});
  return t;
}

std::vector<FaceInfo> faceInfo(const MeshVoxel* mv) { return buildtest::values<FaceInfo>(mv, MCH_FACE_INFO); }

}  // namespace

TEST(AlembicMeshBuild, QuadAndPentagonFanAroundTheirLastVertex) {
  struct Case {
    const char* name;
    uint32_t flags;
    std::vector<Tri> tris;
    std::vector<uint32_t> bits;
    std::vector<int> materials;  // -1: the voxel's material base
  };
  const Case cases[] = {
      {"/grp/quad", 0, {{3, 2, 1}, {3, 1, 0}}, {3, 6}, {-1, -1}},
      {"/grp/quad", 4, {{1, 2, 3}, {0, 1, 3}}, {3, 6}, {-1, -1}},
      // Triangle [1,0,5] then pentagon [0,1,2,3,4] with .materialids 7 and 9.
      {"/grp/tri_pent", 0, {{5, 0, 1}, {4, 3, 2}, {4, 2, 1}, {4, 1, 0}}, {7, 3, 2, 6}, {7, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    AlembicMeshFile f;
    MeshFileParams p;
    p.version = 0x101;
    p.flags = c.flags;
    f.exchangeParams(p);
    LOAD_PARTS(f, "poly_basic.abc");
    const int i = buildtest::indexOf(f, c.name);
    ASSERT_GE(i, 0) << c.name;
    Built mv(f, i);
    ASSERT_TRUE(mv.get()) << c.name;
    EXPECT_EQ(triangles(mv.get()), c.tris) << c.name << " flags " << c.flags;
    const std::vector<FaceInfo> info = faceInfo(mv.get());
    ASSERT_EQ(info.size(), c.tris.size()) << c.name;
    for (size_t k = 0; k < info.size(); ++k) {
      EXPECT_EQ(info[k].reserved, 0u);
      EXPECT_EQ(info[k].edgeVisibility, c.bits[k]) << c.name << " triangle " << k;
      const int want = c.materials[k] < 0 ? f.voxelAt(i)->materialBase : c.materials[k];
      EXPECT_EQ(static_cast<int>(info[k].materialId), want) << c.name << " triangle " << k;
    }
    EXPECT_EQ(f.getNumPrimitives(i), static_cast<int>(c.tris.size()));
    // Positions stay local; the transform travels in channel 47.
    const MeshChannel* xf = mv.channel(MCH_TRANSFORMS);
    ASSERT_TRUE(xf);
    EXPECT_EQ(xf->count, 2u);
    EXPECT_EQ(xf->elementSize, 64u);
  }
}

TEST(AlembicMeshBuild, FaceSetsGiveMaterialsInSortedOrderUnlessMaterialIdsFit) {
  struct Case {
    const char* name;
    int useFaceSets;
    std::vector<int> perFace;  // material id - material base, per face
  };
  // badmat: .materialids has one value too many, so its face sets decide:
  // fsA = [0] is set 0, fsB = [1] set 1 (sorted, whatever the creation order).
  // cube: bottom = [3] set 0, sides = [0,1,4,5] set 1, top = [2] set 2.
  const Case cases[] = {
      {"/grp/badmat", 1, {0, 1}},
      {"/grp/badmat", 0, {0, 0}},
      {"/grp/cube", 1, {1, 1, 2, 0, 1, 1}},
      {"/grp/cube", 0, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    AlembicMeshFile f;
    f.setUseFaceSets(c.useFaceSets);
    LOAD_PARTS(f, "poly_basic.abc");
    const int i = buildtest::indexOf(f, c.name);
    ASSERT_GE(i, 0);
    Built mv(f, i);
    ASSERT_TRUE(mv.get());
    const std::vector<FaceInfo> info = faceInfo(mv.get());
    ASSERT_EQ(info.size(), 2 * c.perFace.size()) << c.name;  // quads only
    const int base = f.voxelAt(i)->materialBase;
    for (size_t k = 0; k < info.size(); ++k) {
      EXPECT_EQ(static_cast<int>(info[k].materialId) - base, c.perFace[k / 2]) << c.name << " triangle " << k;
    }
  }
}

TEST(AlembicMeshBuild, StoredNormalsFollowTheFaceCorners) {
  for (uint32_t flags : {0u, 2u}) {
    AlembicMeshFile f;
    MeshFileParams p;
    p.version = 0x101;
    p.flags = flags;
    f.exchangeParams(p);
    LOAD_PARTS(f, "poly_basic.abc");
    Built cube(f, buildtest::indexOf(f, "/grp/cube"));
    ASSERT_TRUE(cube.get());
    const MeshChannel* n = cube.channel(MCH_NORMALS);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->count, 24u);
    EXPECT_EQ(n->dependentId, MCH_NORMAL_FACES);
    // 24 unindexed normals number the face corners, fanned like the faces.
    const std::vector<Tri> nt = triangles(cube.get(), MCH_NORMAL_FACES);
    ASSERT_EQ(nt.size(), 12u);
    EXPECT_EQ(nt[0], (Tri{3, 2, 1}));
    EXPECT_EQ(nt[1], (Tri{3, 1, 0}));
    EXPECT_EQ(nt[11], (Tri{23, 21, 20}));
    // Every normal points away from the centre (inwards when negated).
    const std::vector<float> nv = floats(cube.get(), MCH_NORMALS);
    const std::vector<float> pv = floats(cube.get(), MCH_VERTICES);
    const std::vector<Tri> gt = triangles(cube.get());
    for (size_t t = 0; t < nt.size(); ++t) {
      for (int k = 0; k < 3; ++k) {
        const int corner = k == 0 ? nt[t].a : k == 1 ? nt[t].b : nt[t].c;
        const int vertex = k == 0 ? gt[t].a : k == 1 ? gt[t].b : gt[t].c;
        float dot = 0;
        for (int d = 0; d < 3; ++d) dot += nv[3 * corner + d] * pv[3 * vertex + d];
        EXPECT_EQ(dot > 0, flags == 0) << "triangle " << t;
      }
    }
    // Without stored normals and without smoothing there are none.
    Built plain(f, buildtest::indexOf(f, "/grp/cube_noN"));
    ASSERT_TRUE(plain.get());
    EXPECT_FALSE(plain.channel(MCH_NORMALS));
  }
}

TEST(AlembicMeshBuild, PreviewBuildsCarryOnlyGeometryAndFaceInformation) {
  AlembicMeshFile f;
  LOAD_PARTS(f, "poly_basic.abc");
  const int i = buildtest::indexOf(f, "/grp/cube");
  f.setBuildingPreview(1);
  {
    Built mv(f, i);
    ASSERT_TRUE(mv.get());
    EXPECT_EQ(buildtest::channelIds(mv.get()), (std::vector<int>{0, 1, 6, 47}));
  }
  f.setBuildingPreview(0);
  Built full(f, i);
  ASSERT_TRUE(full.get());
  // uv, uv2 and uvSet are UV sets 0-2; uvw (three floats) is not a UV set.
  EXPECT_EQ(buildtest::channelIds(full.get()), (std::vector<int>{0, 1, 4, 5, 6, 9, 47, 1000, 1001, 1002, 2000, 2002}));
  EXPECT_EQ(ints(full.get(), MCH_OBJECT_ID), (std::vector<int>{f.voxelAt(i)->objectNumber}));
}

TEST(AlembicMeshBuild, SharedGeometryCarriesItsTransformsAndItsSource) {
  AlembicMeshFile f;
  MeshFileParams p;
  p.version = 0x104;
  p.shareGeometry = 1;
  f.exchangeParams(p);
  LOAD_PARTS(f, "instances.abc");
  const int src = buildtest::indexOf(f, "/src/mesh");
  ASSERT_GE(src, 0);
  const AlembicVoxel* sv = f.voxelAt(src);
  ASSERT_GE(sv->sharers.count, 1);
  Built source(f, src);
  ASSERT_TRUE(source.get());
  std::vector<int> sharers(sv->sharers.data, sv->sharers.data + sv->sharers.count);
  EXPECT_EQ(ints(source.get(), MCH_SHARED_BY), sharers);
  Built sharer(f, sharers[0]);
  ASSERT_TRUE(sharer.get());
  EXPECT_EQ(buildtest::channelIds(sharer.get()), (std::vector<int>{47, 48}));
  EXPECT_EQ(ints(sharer.get(), MCH_SHARED_FROM), (std::vector<int>{src}));
}

TEST(AlembicMeshBuild, MalformedTopologyFailsTheBuildOrDropsTheChannel) {
  struct Case {
    const char* file;
    bool builds;
    int triangles;
    bool normals;
  };
  const Case cases[] = {
      {"bad_counts.abc", false, 0, false},  // counts sum to 8, 4 indices
      {"neg_counts.abc", false, 0, false},  // a negative count
      {"bad_index.abc", false, 0, false},   // index 99 of 4 points
      {"small_faces.abc", true, 1, false},  // faces of 1 and 2 vertices give nothing
      {"bad_nidx.abc", true, 12, false},    // a normal index past the values: normals dropped
  };
  for (const Case& c : cases) {
    AlembicMeshFile f;
    LOAD_PARTS(f, c.file);
    const int bad = buildtest::indexOf(f, "/bad");
    ASSERT_GE(bad, 0) << c.file;
    {
      Built mv(f, bad);
      EXPECT_EQ(mv.get() != nullptr, c.builds) << c.file;
      if (mv.get()) {
        EXPECT_EQ(mv->getNumFaces(), c.triangles) << c.file;
        EXPECT_EQ(faceInfo(mv.get()).size(), static_cast<size_t>(c.triangles)) << c.file;
        EXPECT_EQ(f.getNumPrimitives(bad), c.triangles) << c.file;
        EXPECT_EQ(mv.channel(MCH_NORMALS) != nullptr, c.normals) << c.file;
        for (int v : ints(mv.get(), MCH_FACES)) EXPECT_LT(static_cast<uint32_t>(v), mv.channel(0)->count);
      }
    }
    Built ok(f, buildtest::indexOf(f, "/ok"));
    EXPECT_TRUE(ok.get()) << c.file;
    // The preview skips what cannot be built.
    Built preview(f, f.getNumVoxels() - 1);
    ASSERT_TRUE(preview.get()) << c.file;
    EXPECT_GE(preview->getNumFaces(), 2) << c.file;
  }
}

TEST(AlembicMeshBuild, FaceSetEntriesOutsideTheFacesArePassedOver) {
  // /h has face sets far = [5] (no such face) and fs = [0], sorted far, fs.
  for (float frame : {0.0f, 1.0f, 2.0f}) {
    AlembicMeshFile f;
    LOAD_PARTS(f, "poly_hetero.abc");
    f.setCurrentFrame(frame);
    const int i = buildtest::indexOf(f, "/h");
    Built mv(f, i);
    ASSERT_TRUE(mv.get());
    const std::vector<FaceInfo> info = faceInfo(mv.get());
    ASSERT_FALSE(info.empty());
    const int base = f.voxelAt(i)->materialBase;
    // Face 0's triangles (two for a quad, one for a triangle) are in fs.
    const size_t first = frame < 2.0f ? 2 : 1;
    for (size_t k = 0; k < info.size(); ++k) {
      EXPECT_EQ(static_cast<int>(info[k].materialId), k < first ? base + 1 : base)
          << "frame " << frame << " triangle " << k;
    }
  }
}
