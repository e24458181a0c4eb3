// "GeomMeshFile" objects: the preview voxel of a znmesh file found beside
// the scene through the asset search, shown by the node.
#include <gtest/gtest.h>

#include <cstdlib>

#include "src/scene_cache/scene_cache.h"
#include "tests/src/scene_host/scene_host_util.h"
#include "tests/src/scene_host/znmesh_writer.h"

using scenehost::SceneHostTest;

namespace {

// Builds a scene with one GeomMeshFile object whose "file" text is a bare name, so it resolves
// against the scene's own folder, and one Node placing it. The Node's transform offsets z by 100
// per frame, so frame 2 lands the preview at z = 200.
fake::Builder meshFileScene(const std::string& fileName) {
  return [fileName](fake::Scene& s) {
    fake::Object& f = s.add("GeomMeshFile", "proxy").prop("file", fake::text(fileName));
    s.add("Node", "n")
        .prop("geometry", fake::objectRef(&f))
        .prop("transform", fake::transformAt([](double t) { return fake::offsetTransform(0, 0, 100 * t); }));
  };
}

}  // namespace

TEST_F(SceneHostTest, AMeshFileBesideTheSceneShowsItsPreviewVoxel) {
  // Clears the asset search variable so the only place the znmesh can be found is the scene's
  // folder.
  unsetenv("ZARN_ASSETS_PATH");
  const std::string path = sceneFile("proxy.scn", meshFileScene("proxy.znmesh"));
  // Takes everything before the last '/' of the scene path, so the znmesh written next is beside
  // the scene file.
  const std::string dir = path.substr(0, path.rfind('/'));
  // The first voxel is geometry, the last the preview: 10000 triangles keep 666.
  ASSERT_TRUE(scenehost::writeZnmesh(dir + "/proxy.znmesh", {scenehost::stripVoxel(5, 500), scenehost::stripVoxel(10000)}));
  // Start limit 1 and cache 2 load frames 1 and 2, so frame 2 is in memory when the node is shown
  // below.
  MObject node = sceneNode(path, 1, 2);
  // With animStart 0 and inputTime 2, the node shows frame 2, as the z = 200 check confirms.
  ASSERT_TRUE(host.setInt(node, "animStart", 0));
  ASSERT_TRUE(host.setTime(node, "inputTime", MTime(2.0)));
  scenehost::Shown s = scenehost::shown(host, node);
  ASSERT_EQ(s.faces, 666);
  // Every shown face is a triangle with three vertices of its own, none shared, so 666 faces give
  // 1998 vertices.
  ASSERT_EQ(s.vertices, 3 * 666);
  EXPECT_EQ(s.points[0].x, 14);  // triangle 14 comes first
  EXPECT_EQ(s.points[0].z, 200) << "moved by the Node's transform at frame 2";
  // Index 3 × 665 is the first vertex of the 666th and last triangle. Keeping every 15th triangle
  // from 14 ends at 14 + 15 × 665 = 9989, which passes this bound of 9334.
  EXPECT_GE(s.points[3 * 665].x, 10000 - 10000 / 15);
}

// A 600-triangle preview is shown whole, with no thinning, unlike the 10000-triangle one above.
TEST_F(SceneHostTest, SmallPreviewVoxelsShowEveryTriangle) {
  unsetenv("ZARN_ASSETS_PATH");
  const std::string path = sceneFile("small.scn", meshFileScene("small.znmesh"));
  const std::string dir = path.substr(0, path.rfind('/'));
  ASSERT_TRUE(scenehost::writeZnmesh(dir + "/small.znmesh", {scenehost::stripVoxel(600)}));
  MObject node = sceneNode(path, 1, 1);
  EXPECT_EQ(scenehost::shown(host, node).faces, 600);
}

// Each unreadable case is placed by its own Node: a missing file, a text file that is no znmesh, a
// znmesh with no voxels, and a "file" property holding a number. Only the static triangle may give
// a record, so frame 1 has one record with one face.
TEST_F(SceneHostTest, MeshFilesThatCannotBeReadAddNoRecord) {
  unsetenv("ZARN_ASSETS_PATH");
  const std::string path = sceneFile("broken.scn", [](fake::Scene& s) {
    fake::Object& missing = s.add("GeomMeshFile", "missing").prop("file", fake::text("nowhere.znmesh"));
    fake::Object& junk = s.add("GeomMeshFile", "junk").prop("file", fake::text("junk.znmesh"));
    fake::Object& empty = s.add("GeomMeshFile", "empty").prop("file", fake::text("empty.znmesh"));
    fake::Object& noName = s.add("GeomMeshFile", "noname").prop("file", fake::number(3));
    fake::Object& tri = s.add("GeomStaticMesh", "tri")
                            .prop("vertices", fake::vectors({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}))
                            .prop("faces", fake::ints({0, 1, 2}));
    // Each Node is named after the object it places.
    for (fake::Object* o : {&missing, &junk, &empty, &noName, &tri}) s.add("Node", o->name).prop("geometry", fake::objectRef(o));
  });
  const std::string dir = path.substr(0, path.rfind('/'));
  scenetest::writeFile(dir, "junk.znmesh", "not a mesh file at all");
  ASSERT_TRUE(scenehost::writeZnmesh(dir + "/empty.znmesh", {}));
  MObject node = sceneNode(path, 1, 1);
  EXPECT_EQ(scenehost::shown(host, node).faces, 1);
  // Reads the cache directly to prove the failed files left no empty records, not just no faces.
  EXPECT_EQ(ZarnPipe::sceneCache().find(path.c_str())->getFrameMeshes(1).size(), 1u);
}

TEST_F(SceneHostTest, OutOfRangeVoxelIndicesAreSkipped) {
  unsetenv("ZARN_ASSETS_PATH");
  const std::string path = sceneFile("bad.scn", meshFileScene("bad.znmesh"));
  const std::string dir = path.substr(0, path.rfind('/'));
  scenehost::VoxelGeometry g = scenehost::stripVoxel(3);
  // Slot 4 is the middle index of triangle 1, which spans slots 3–5.
  g.triangles[4] = 9;  // triangle 1 names a vertex past the end
  ASSERT_TRUE(scenehost::writeZnmesh(dir + "/bad.znmesh", {g}));
  MObject node = sceneNode(path, 1, 1);
  scenehost::Shown s = scenehost::shown(host, node);
  // The reader may drop the whole channel of a bad index list; either way nothing past the end is shown.
  EXPECT_LE(s.faces, 2);
  // A strip triangle's first x equals its index, as triangle 14 showed at x = 14. So no point at x
  // = 1 means triangle 1 was not shown.
  for (const MPoint& p : s.points) EXPECT_NE(p.x, 1);
}
