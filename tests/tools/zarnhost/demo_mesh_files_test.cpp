// "zarnhost demo" on a scene whose Nodes place mesh files that cannot all be
// shown: each file that is missing or does not load is named once with its
// reason, however many Nodes and frames name it, and the closing line counts
// those files, for znmesh files as for Alembic archives.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/zarnhost_run.h"
#include "tests/scene/scene_test_util.h"
#include "tests/src/plugin_fixture.h"
#include "tests/src/zarnscene_node/znmesh_writer.h"

namespace {

// The lines of text that begin with prefix.
std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

}  // namespace

TEST(DemoMeshFilesTest, FilesNotShownAreNamedOnceAndCounted) {
  const std::string dir = scenetest::scratchDir("mesh_files");
  ASSERT_TRUE(scenehost::writeZnmesh(dir + "/good.znmesh", {scenehost::stripVoxel(30)}));
  ASSERT_TRUE(ztest::writeFile(dir + "/junk.znmesh", "not a mesh file at all"));
  ASSERT_TRUE(ztest::writeFile(dir + "/junk.abc", "not an archive either"));
  // Twenty Nodes per file, each at a place of its own, named by bare names
  // found beside the scene.
  std::string scene;
  int n = 0;
  for (const char* file : {"good.znmesh", "nowhere.znmesh", "junk.znmesh", "nowhere.abc", "junk.abc"}) {
    const std::string object = "f" + std::to_string(n);
    scene += "GeomMeshFile " + object + " { file = \"" + file + "\"; }\n";
    for (int k = 0; k < 20; ++k, ++n)
      scene += "Node n" + std::to_string(n) + " { geometry = " + object +
               "; transform = Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(" +
               std::to_string(n) + ", 0, 0)); }\n";
  }
  const std::string path = scenetest::writeFile(dir, "s.scn", scene);
  const ztest::ProgramRun r = ztest::runZarnhost(
      {"--plugin", srctest::modulePath(), "demo", "--scene", path, "--length", "3", "--frame", "1", "--frame", "3"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("time 3  frame 3  vertices 1800  faces 600"), std::string::npos) << r.out;
  const std::vector<std::string> want = {
      "Mesh file \"nowhere.znmesh\" was not found: neither at that path nor in a folder of ZARN_ASSETS_PATH",
      "Mesh file \"" + dir + "/junk.znmesh\" did not load: it is not a znmesh file, or it is damaged",
      "Mesh file \"nowhere.abc\" was not found: neither at that path nor in a folder of ZARN_ASSETS_PATH",
  };
  EXPECT_EQ(linesStarting(r.out, "Mesh file \""), want) << r.out;
  // The archive's reader says why it did not open, once.
  EXPECT_EQ(linesStarting(r.out, "Alembic archive \"" + dir + "/junk.abc\" could not be opened: ").size(), 1u) << r.out;
  const size_t last = r.out.rfind('\n', r.out.size() - 2);
  EXPECT_EQ(r.out.substr(last + 1),
            "zarnhost demo: the preview is incomplete: 4 mesh files of the scene were not loaded, in whole or in part "
            "(the reasons are above)\n")
      << r.out;
}
