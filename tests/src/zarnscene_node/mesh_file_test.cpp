// "GeomMeshFile" objects: the preview voxel of a znmesh file found beside
// the scene through the asset search, shown by the node.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "meshfile/mesh_file_factory.h"
#include "scene/scene_cache.h"
#include "tests/src/zarnscene_node/scene_host_util.h"
#include "tests/src/zarnscene_node/znmesh_writer.h"

using scenehost::SceneHostTest;

namespace {

fake::Builder meshFileScene(const std::string& fileName) {
  return [fileName](fake::Scene& s) {
    fake::Object& f = s.add("GeomMeshFile", "proxy").prop("file", fake::text(fileName));
    s.add("Node", "n").prop("geometry", fake::objectRef(&f)).prop("transform", fake::transformAt([](double t) {
                                                                    return fake::offsetTransform(0, 0, 100 * t);
                                                                  }));
  };
}

// The element sizes of the one voxel that ChannelFile hands out.
uint32_t g_vertexSize = 12, g_faceSize = 12;

// A mesh file of one voxel of a vertex and a triangle channel whose element
// sizes the test chooses: what a reader that did not check its channels
// would give. The data is allocated to the exact size.
class ChannelFile : public ZUtils::MeshFile {
 public:
  ChannelFile() {
    voxel_.allocChannels(2);
    voxel_.channels[0].init(g_vertexSize, 9, MCH_VERTICES, MCH_FACES, MCF_PER_VERTEX, 1);
    voxel_.channels[1].init(g_faceSize, 3, MCH_FACES, MCH_VERTICES, MCF_INDEX_LIST, 1);
    std::memset(voxel_.channels[0].data, 0, voxel_.channels[0].dataSize());
    int* idx = static_cast<int*>(voxel_.channels[1].data);
    for (uint64_t i = 0; i < voxel_.channels[1].dataSize() / 4; ++i) idx[i] = static_cast<int>(i % 3);
  }
  int getNumVoxels() override { return 1; }
  ZUtils::Box& getVoxelBBox(ZUtils::Box& out, int) override {
    ZUtils::initEmptyBox(out);
    return out;
  }
  uint32_t getVoxelFlags(int) override { return 0; }
  MeshVoxel* getVoxel(int, uint64_t*) override { return &voxel_; }
  void releaseVoxel(MeshVoxel*, uint64_t*) override {}
  int load(const char*, const char*) override { return 1; }
  int loadFile(const char*) override { return 1; }
  void close() override {}
  void updateVoxelDistances(DistanceEvaluator*) override {}

 private:
  MeshVoxel voxel_;
};

ZUtils::MeshFile* newChannelFile() { return new ChannelFile; }

}  // namespace

TEST_F(SceneHostTest, VoxelChannelsOfAnotherElementSizeAreNotRead) {
  unsetenv("ZARN_ASSETS_PATH");
  const std::string path = sceneFile("sizes.scn", meshFileScene("proxy.abc"));
  scenetest::writeFile(path.substr(0, path.rfind('/')), "proxy.abc", "stand-in");
  // The creator and the cache are the process's: both are put back on every
  // way out, so no later test sees this one's reader or scene.
  struct Restore {
    AlembicMeshFileCreator creator;
    std::string path;
    ~Restore() {
      setAlembicMeshFileCreator(creator);
      ZarnPipe::sceneCache().remove(path.c_str());
    }
  } restore{setAlembicMeshFileCreator(newChannelFile), path};
  struct Case {
    uint32_t vertexSize, faceSize;
    int faces;
  } cases[] = {
      {12, 12, 3},  // three triangles over nine points
      {12, 4, 0},   // indices one per element: not triples
      {4, 12, 0},   // floats, not points
      {12, 16, 0},
  };
  for (const Case& c : cases) {
    g_vertexSize = c.vertexSize;
    g_faceSize = c.faceSize;
    ZarnPipe::ZarnSceneData* scene = ZarnPipe::sceneCache().findOrCreate(path.c_str());
    int start = 1, count = 1, sceneFaces = 0;
    ASSERT_EQ(scene->loadFrames(&start, &count, 2000, nullptr), 0);
    for (const ZarnPipe::PreviewMeshRecord* r : scene->getFrameMeshes(1)) sceneFaces += r->previewFaceCount;
    EXPECT_EQ(sceneFaces, c.faces) << c.vertexSize << " / " << c.faceSize;
  }
}

TEST_F(SceneHostTest, AMeshFileBesideTheSceneShowsItsPreviewVoxel) {
  unsetenv("ZARN_ASSETS_PATH");
  const std::string path = sceneFile("proxy.scn", meshFileScene("proxy.znmesh"));
  const std::string dir = path.substr(0, path.rfind('/'));
  // The first voxel is geometry, the last the preview: 10000 triangles keep 666.
  ASSERT_TRUE(
      scenehost::writeZnmesh(dir + "/proxy.znmesh", {scenehost::stripVoxel(5, 500), scenehost::stripVoxel(10000)}));
  MObject node = sceneNode(path, 1, 2);
  ASSERT_TRUE(host.setInt(node, "animStart", 0));
  ASSERT_TRUE(host.setTime(node, "inputTime", MTime(2.0)));
  scenehost::Shown s = scenehost::shown(host, node);
  ASSERT_EQ(s.faces, 666);
  ASSERT_EQ(s.vertices, 3 * 666);
  EXPECT_EQ(s.points[0].x, 14);  // triangle 14 comes first
  EXPECT_EQ(s.points[0].z, 200) << "moved by the Node's transform at frame 2";
  EXPECT_GE(s.points[3 * 665].x, 10000 - 10000 / 15);
}

TEST_F(SceneHostTest, AnAnimatedMeshFileShowsItsFirstFramesPreviewAtEverySceneFrame) {
  unsetenv("ZARN_ASSETS_PATH");
  const std::string path = sceneFile("anim.scn", meshFileScene("anim.znmesh"));
  const std::string dir = path.substr(0, path.rfind('/'));
  ASSERT_TRUE(scenehost::writeZnmeshFrames(dir + "/anim.znmesh",
                                           {{scenehost::stripVoxel(1, 0)}, {scenehost::stripVoxel(1, 50)}}));
  MObject node = sceneNode(path, 1, 3);
  ASSERT_TRUE(host.setInt(node, "animStart", 0));
  for (double t : {1.0, 2.0, 3.0}) {
    ASSERT_TRUE(host.setTime(node, "inputTime", MTime(t)));
    scenehost::Shown s = scenehost::shown(host, node);
    ASSERT_EQ(s.faces, 1) << t;
    EXPECT_EQ(s.points[0].x, 0) << "the mesh file's frame is never changed";
    EXPECT_EQ(s.points[0].z, 100 * t);
  }
}

TEST_F(SceneHostTest, SmallPreviewVoxelsShowEveryTriangle) {
  unsetenv("ZARN_ASSETS_PATH");
  const std::string path = sceneFile("small.scn", meshFileScene("small.znmesh"));
  const std::string dir = path.substr(0, path.rfind('/'));
  ASSERT_TRUE(scenehost::writeZnmesh(dir + "/small.znmesh", {scenehost::stripVoxel(600)}));
  MObject node = sceneNode(path, 1, 1);
  EXPECT_EQ(scenehost::shown(host, node).faces, 600);
}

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
    for (fake::Object* o : {&missing, &junk, &empty, &noName, &tri})
      s.add("Node", o->name).prop("geometry", fake::objectRef(o));
  });
  const std::string dir = path.substr(0, path.rfind('/'));
  scenetest::writeFile(dir, "junk.znmesh", "not a mesh file at all");
  ASSERT_TRUE(scenehost::writeZnmesh(dir + "/empty.znmesh", {}));
  MObject node = sceneNode(path, 1, 1);
  EXPECT_EQ(scenehost::shown(host, node).faces, 1);
  EXPECT_EQ(ZarnPipe::sceneCache().find(path.c_str())->getFrameMeshes(1).size(), 1u);
}

TEST_F(SceneHostTest, AVoxelTriangleNamingAMissingVertexIsLeftOutAlone) {
  unsetenv("ZARN_ASSETS_PATH");
  const std::string path = sceneFile("bad.scn", meshFileScene("bad.znmesh"));
  const std::string dir = path.substr(0, path.rfind('/'));
  scenehost::VoxelGeometry g = scenehost::stripVoxel(3);
  g.triangles[4] = 9;  // triangle 1 names a vertex past the end
  ASSERT_TRUE(scenehost::writeZnmesh(dir + "/bad.znmesh", {g}));
  MObject node = sceneNode(path, 1, 1);
  scenehost::Shown s = scenehost::shown(host, node);
  ASSERT_EQ(s.faces, 2) << "triangles 0 and 2 stay";
  ASSERT_EQ(s.vertices, 6);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(s.points[k].x, 0);
    EXPECT_EQ(s.points[3 + k].x, 2);
  }
}

TEST_F(SceneHostTest, AMeshFileBesideASecondSceneInAnotherFolderIsFound) {
  unsetenv("ZARN_ASSETS_PATH");
  // Each scene names a mesh file by its bare name; only the folder the scene
  // cache put in front of the search path finds it.
  struct {
    const char* folder;
    const char* scene;
    const char* mesh;
    int triangles;
  } scenes[] = {{"one", "first.scn", "first.znmesh", 20}, {"two", "second.scn", "second.znmesh", 30}};
  std::vector<MObject> nodes;
  for (const auto& sc : scenes) {
    const std::string path = sceneFile(sc.scene, meshFileScene(sc.mesh), sc.folder);
    const std::string dir = path.substr(0, path.rfind('/'));
    ASSERT_TRUE(scenehost::writeZnmesh(dir + "/" + sc.mesh, {scenehost::stripVoxel(sc.triangles)}));
    nodes.push_back(sceneNode(path, 1, 1));
    EXPECT_EQ(scenehost::shown(host, nodes.back()).faces, sc.triangles) << sc.scene;
  }
}
