// The module parses a real scene, shows it and unloads without leaving
// anything behind: the scene cache, the parser's pools and the asset search's
// folders go with it, so loading it again starts clean.
#include <gtest/gtest.h>
#include <maya/MFnMesh.h>

#include <sys/stat.h>

#include <string>

#include "tests/scene/scene_test_util.h"
#include "tests/src/plugin_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define ZARN_HAVE_LSAN 1
#endif

using srctest::kModuleName;
using srctest::modulePath;

namespace {

// Frame 1 of the scene file on a new node, then the node is deleted.
// Returns the face count shown.
int showAndDelete(zhost::Host& host, const std::string& path) {
  MObject node = host.createNode("ZarnScene");
  EXPECT_FALSE(node.isNull());
  EXPECT_TRUE(host.setInt(node, "frameStartLimit", 1));
  EXPECT_TRUE(host.setInt(node, "frameCache", 24));
  EXPECT_TRUE(host.setInt(node, "animLength", 24));
  EXPECT_TRUE(host.setString(node, "FilePath", path));
  EXPECT_TRUE(host.setTime(node, "inputTime", MTime(1.0)));
  int faces = -1;
  {
    MObject data = host.plug(node, "outMesh").asMObject();
    if (!data.isNull()) faces = MFnMesh(data).numPolygons();
  }
  EXPECT_TRUE(host.deleteNode(node));
  return faces;
}

}  // namespace

TEST(ModuleUnloadTest, ParsedSceneLeavesNothingBehindAcrossTwoLoads) {
  // A mesh file that is not there: its name goes through the asset search.
  const std::string proxy =
      scenetest::writeFile(scenetest::scratchDir(), "proxy.scn",
                           "GeomMeshFile proxy { file = \"missing.znmesh\"; }\n"
                           "Node n { geometry = proxy; transform = Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
                           "Vector(0, 0, 1)), Vector(0, 0, 0)); }\n");
  zhost::Host host;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(testing::Message() << "load " << round);
    ASSERT_TRUE(host.loadPlugin(modulePath())) << host.lastError();
    EXPECT_EQ(showAndDelete(host, std::string(ZARN_SOURCE_DIR) + "/examples/demo.scn"), 18);
    EXPECT_EQ(showAndDelete(host, proxy), 0);
    ASSERT_TRUE(host.unloadPlugin(kModuleName)) << host.lastError();
    ASSERT_FALSE(zhost::Host::isModuleMapped(modulePath())) << "the module must leave the process";
#ifdef ZARN_HAVE_LSAN
    // The module's code is gone: whatever it allocated for the process and
    // did not give back is now unreachable.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "leak report above";
#endif
  }
}

// Reading an archive leaves nothing that keeps the module mapped (per-thread
// storage with a destructor would, until the reading thread ends): Maya
// unloads and reloads plug-ins while it runs.
TEST(ModuleUnloadTest, ReadingAnAlembicArchiveLetsTheModuleLeave) {
  const std::string archive = std::string(ZARN_FIXTURES_DIR) + "/alembic/cube_static.ogawa.abc";
  struct stat st;
  if (::stat(archive.c_str(), &st) != 0) GTEST_SKIP() << "fixture missing: " << archive;
  const std::string scene = scenetest::writeFile(
      scenetest::scratchDir("abc_unload"), "abc.scn",
      "GeomMeshFile cube { file = \"" + archive +
          "\"; }\n"
          "Node n { geometry = cube; transform = Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
          "Vector(0, 0, 1)), Vector(0, 0, 0)); }\n");
  zhost::Host host;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(testing::Message() << "load " << round);
    ASSERT_TRUE(host.loadPlugin(modulePath())) << host.lastError();
    EXPECT_EQ(showAndDelete(host, scene), 12) << "the cube's preview";
    ASSERT_TRUE(host.unloadPlugin(kModuleName)) << host.lastError();
    ASSERT_FALSE(zhost::Host::isModuleMapped(modulePath())) << "the module must leave the process";
  }
}
