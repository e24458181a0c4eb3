// Alembic archives named by "GeomMeshFile" objects, shown by a "ZarnScene"
// node of the linked plug-in: the preview voxel's triangles on outMesh,
// moved by the archive's transforms and by the Node's transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

// Only the linked plug-in is used here.
#ifndef ZARN_PLUGIN_MODULE
#define ZARN_PLUGIN_MODULE ""
#endif
#include "tests/alembicmesh/test_support.h"
#include "tests/src/zarnscene_node/scene_host_util.h"

using scenehost::SceneHostTest;

namespace {

fake::Builder alembicScene(const std::string& fileName) {
  return [fileName](fake::Scene& s) {
    fake::Object& f = s.add("GeomMeshFile", "abc").prop("file", fake::text(fileName));
    s.add("Node", "n").prop("geometry", fake::objectRef(&f)).prop("transform", fake::transformAt([](double t) {
                                                                    return fake::offsetTransform(0, 0, 100 * t);
                                                                  }));
  };
}

// p (a row vector) times a 4x4 matrix stored by rows.
void applyRows(double p[3], const double m[4][4]) {
  double q[3];
  for (int c = 0; c < 3; ++c) q[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
  for (int c = 0; c < 3; ++c) p[c] = q[c];
}

std::string fixturesAlembic() { return std::string(ZARN_FIXTURES_DIR) + "/alembic"; }

// Both fixture folders: archives named by their bare name, at the top or in parts/.
void setAssetsPath() {
  setenv("ZARN_ASSETS_PATH", (fixturesAlembic() + ";" + fixturesAlembic() + "/parts").c_str(), 1);
}

}  // namespace

TEST_F(SceneHostTest, AlembicCubeShowsItsPreviewTriangles) {
  REQUIRE_FIXTURE(fixturesAlembic() + "/cube_static.ogawa.abc");
  setAssetsPath();
  const std::string path = sceneFile("abc_cube.scn", alembicScene("cube_static.ogawa.abc"), "abccube");
  MObject node = sceneNode(path, 1, 2);
  ASSERT_TRUE(host.setInt(node, "animStart", 0));
  ASSERT_TRUE(host.setTime(node, "inputTime", MTime(2.0)));
  const scenehost::Shown s = scenehost::shown(host, node);
  ASSERT_EQ(s.faces, 12);
  ASSERT_EQ(s.vertices, 36);
  // The cube's corners through child_xf, then root_xf (the archive's local
  // matrices), then the Node's offset at frame 2.
  const double child[4][4] = {{0.9254165783983234, 0.16317591116653482, 0.3420201433256687, 0},
                              {-0.18047920062504808, 0.3271841690039534, 0.33223151219433733, 0},
                              {-0.1730741899682257, -1.1075402139481967, 0.9966945365830122, 0},
                              {0, 0.5, -1.25, 1}};
  const double root[4][4] = {{1.7320508075688774, 0, -0.9999999999999999, 0},
                             {0, 2, 0, 0},
                             {0.9999999999999999, 0, 1.7320508075688774, 0},
                             {1, 2, 3, 1}};
  std::vector<std::vector<double>> corners;
  for (int i = 0; i < 8; ++i) {
    double p[3] = {(i & 1) ? 1.0 : -1.0, (i & 2) ? 1.0 : -1.0, (i & 4) ? 1.0 : -1.0};
    applyRows(p, child);
    applyRows(p, root);
    corners.push_back({p[0], p[1], p[2] + 200});
  }
  std::vector<int> hits(8, 0);
  for (const MPoint& q : s.points) {
    int found = -1;
    for (int i = 0; i < 8; ++i) {
      if (std::fabs(q.x - corners[i][0]) < 1e-4 && std::fabs(q.y - corners[i][1]) < 1e-4 &&
          std::fabs(q.z - corners[i][2]) < 1e-4) {
        found = i;
      }
    }
    ASSERT_GE(found, 0) << "point " << q.x << " " << q.y << " " << q.z << " is no corner";
    ++hits[found];
  }
  // Each corner is shared by three quads: 3 to 6 triangles.
  for (int h : hits) EXPECT_GE(h, 3);
}

TEST_F(SceneHostTest, AlembicSubdivisionSurfacesShowTheirCages) {
  const std::string abc = alembictest::partsFile("subd.abc");
  REQUIRE_FIXTURE(abc);
  setAssetsPath();
  const std::string path = sceneFile("abc_subd.scn", alembicScene("subd.abc"), "abcsubd");
  MObject node = sceneNode(path, 1, 1);
  const scenehost::Shown s = scenehost::shown(host, node);
  // Three cubes of 12 triangles and an octahedron of 8, not their refined
  // surfaces (which the file's default level would give a renderer).
  ASSERT_EQ(s.faces, 3 * 12 + 8);
  // Every point is a cage corner: of the archive's second sample (scaled by
  // 1.5) at the file's default time, moved by the Node's offset of frame 1.
  for (const MPoint& q : s.points) {
    for (double c : {q.x, q.y, q.z - 100}) {
      const double d = std::min({std::fabs(c + 1.5), std::fabs(c), std::fabs(c - 1.5)});
      ASSERT_LT(d, 1e-4) << "point " << q.x << " " << q.y << " " << q.z << " is no cage corner";
    }
  }
}

TEST_F(SceneHostTest, AlembicInstancesShowEveryPlacement) {
  const std::string abc = alembictest::partsFile("instances.abc");
  REQUIRE_FIXTURE(abc);
  setAssetsPath();
  const std::string path = sceneFile("abc_inst.scn", alembicScene("instances.abc"), "abcinst");
  MObject node = sceneNode(path, 1, 1);
  const scenehost::Shown s = scenehost::shown(host, node);
  // Six placements of 100 triangles, all within the walker's share.
  ASSERT_EQ(s.faces, 600);
  double minY = 1e9, maxX = -1e9;
  for (const MPoint& q : s.points) {
    minY = std::min(minY, q.y);
    maxX = std::max(maxX, q.x);
    EXPECT_NEAR(q.z, 100, 50) << "the Node's offset at frame 1";
  }
  EXPECT_LT(minY, -15) << "/hid's mesh under its translate of -20 in y";
  EXPECT_GT(maxX, 15) << "/inst's mesh under its translate of +15 in x";
}
