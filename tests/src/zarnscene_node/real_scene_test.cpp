// Scene files read by the scene parser, shown by the node through the host:
// frame mapping against a Node whose offset x equals the frame, the example
// scene with its encoded lists, mesh files and files with syntax errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "parser/parser_impl.h"
#include "scene/scene_cache.h"
#include "scene/testing/scene_parser_factory.h"
#include "tests/src/zarnscene_node/scene_host_util.h"
#include "tests/src/zarnscene_node/znmesh_writer.h"

namespace {

const char* kIdentity = "Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1))";

// The triangle sits at x = 0 and its Node's offset x equals the time: the
// keys 0 and 1024 interpolate exactly at whole frames.
std::string framedSceneText() {
  return std::string(
             "GeomStaticMesh tri {\n"
             "  vertices = ListVector(Vector(0, 0, 0), Vector(0, 1, 0), Vector(0, 2, 0));\n"
             "  faces = ListInt(0, 1, 2);\n"
             "}\n"
             "Node mover {\n"
             "  geometry = tri;\n"
             "  transform = interpolate((0, Transform(") +
         kIdentity + ", Vector(0, 0, 0))), (1024, Transform(" + kIdentity + ", Vector(1024, 0, 0))));\n}\n";
}

// The node over scene files read by the scene parser itself.
class RealSceneTest : public scenehost::SceneHostTest {
 protected:
  void SetUp() override {
    scenehost::SceneHostTest::SetUp();
    ASSERT_EQ(ZarnPipe::installDefaultSceneParserFactory(), 1);
  }
};

}  // namespace

TEST_F(RealSceneTest, NodeOffsetFollowsTheMappedFrame) {
  const std::string path = scenetest::writeFile(scenetest::scratchDir(), "framed.scn", framedSceneText());
  MObject node = sceneNode(path, 0, 40);
  for (const scenehost::AnimCase& c : scenehost::frameMappingCases()) {
    SCOPED_TRACE(scenehost::describe(c));
    ASSERT_TRUE(scenehost::setAnimation(host, node, c));
    scenehost::Shown s = scenehost::shown(host, node);
    ASSERT_EQ(s.faces, 1);
    for (const MPoint& p : s.points) EXPECT_EQ(p.x, c.frame);
  }
}

TEST_F(RealSceneTest, TheExampleSceneShowsBothNodesWithItsEncodedLists) {
  MObject node = sceneNode(std::string(ZARN_SOURCE_DIR) + "/examples/demo.scn", 1, 24);
  ASSERT_TRUE(host.setInt(node, "animLength", 24));
  struct {
    double time;
    double boxMinX;
  } cases[] = {{1, 0}, {24, 10}};
  for (auto& c : cases) {
    ASSERT_TRUE(host.setTime(node, "inputTime", MTime(c.time)));
    scenehost::Shown s = scenehost::shown(host, node);
    // 12 box triangles and 6 pyramid triangles, every corner separate.
    ASSERT_EQ(s.faces, 18) << c.time;
    ASSERT_EQ(s.vertices, 54);
    double minX = 1e9, maxZ = -1e9;
    for (int i = 0; i < 36; ++i) minX = std::min(minX, s.points[i].x);
    for (int i = 36; i < 54; ++i) maxZ = std::max(maxZ, s.points[i].z);
    EXPECT_EQ(minX, c.boxMinX);
    EXPECT_EQ(maxZ, 5.0) << "the decoded pyramid's apex at z = 2, moved up by 3";
  }
}

TEST_F(RealSceneTest, AMeshFileNamedByTheSceneIsFoundBesideIt) {
  unsetenv("ZARN_ASSETS_PATH");
  const std::string dir = scenetest::scratchDir();
  ASSERT_TRUE(scenehost::writeZnmesh(dir + "/proxy.znmesh", {scenehost::stripVoxel(10000)}));
  const std::string path = scenetest::writeFile(dir, "proxy.scn",
                                                "GeomMeshFile proxy {\n  file = \"proxy.znmesh\";\n}\n"
                                                "Node n {\n  geometry = proxy;\n}\n");
  MObject node = sceneNode(path, 1, 1);
  scenehost::Shown s = scenehost::shown(host, node);
  EXPECT_EQ(s.faces, 666);
  ASSERT_FALSE(s.points.empty());
  EXPECT_EQ(s.points[0].x, 14);
}

TEST_F(RealSceneTest, AFileWithASyntaxErrorShowsNothing) {
  const std::string path = scenetest::writeFile(scenetest::scratchDir(), "broken.scn",
                                                framedSceneText() + "Node late {\n  geometry = tri\n");
  MObject node = sceneNode(path, 1, 2);
  scenehost::Shown s = scenehost::shown(host, node);
  EXPECT_EQ(s.faces, 0);
  EXPECT_EQ(s.vertices, 0);
}

TEST_F(RealSceneTest, AParseErrorIsReportedOncePerLoadWithItsFileAndLine) {
  const std::string dir = scenetest::scratchDir();
  // The first property misses its closing semicolon.
  const std::string broken = scenetest::writeFile(dir, "broken.scn",
                                                  "GeomStaticMesh tri {\n"
                                                  "  faces = ListInt(0, 1, 2)\n"
                                                  "}\n"
                                                  "Node n {\n"
                                                  "  geometry = tri;\n"
                                                  "}\n");
  const std::string main = scenetest::writeFile(dir, "main.scn", "// a scene\n#include \"broken.scn\"\n");
  for (const std::string& scene : {broken, main}) {
    SCOPED_TRACE(scene);
    // The parser's own account of the failure, which the report must carry.
    ZUtils::Parser* parser = createSceneParser();
    parser->setIncludePaths(dir.c_str());
    ASSERT_EQ(parser->parseFile(scene.c_str(), nullptr, nullptr, false), 0);
    const ZUtils::ErrorInfo info = parser->getErrorInfo();
    destroySceneParser(parser);
    const std::string file = info.file.text();
    // The error lies in broken.scn, which the parser names in its own normal
    // form when it is included.
    ASSERT_GE(file.size(), 10u);
    ASSERT_EQ(file.substr(file.size() - 10), "broken.scn");
    ASSERT_GT(info.line, 0);
    ASSERT_FALSE(info.message.empty());
    // Shown as this system writes paths, and the scene by the name it was given.
    std::string shown = scene == broken ? scene : file;
    std::replace(shown.begin(), shown.end(), '\\', '/');
    std::string want =
        "ZarnScene: error in \"" + shown + "\" at line " + std::to_string(info.line) + ": " + info.message.ptr();
    if (scene != broken) want += " (loading \"" + scene + "\")";

    host.clearMessages();
    MObject node = sceneNode(scene, 1, 2);
    EXPECT_EQ(scenehost::shown(host, node).faces, 0);
    EXPECT_EQ(host.errors(), std::vector<std::string>({want}));
    // Another frame of the loaded scene loads nothing, so reports nothing.
    ASSERT_TRUE(host.setTime(node, "inputTime", MTime(2.0)));
    EXPECT_EQ(scenehost::shown(host, node).faces, 0);
    EXPECT_EQ(host.errors().size(), 1u);
    // A reload is a load of its own.
    ASSERT_TRUE(host.runCommandLine("ksq_zarnscene_reload -p \"" + scene + "\""));
    EXPECT_EQ(host.errors(), std::vector<std::string>({want, want}));
    ASSERT_TRUE(host.deleteNode(node));
  }
}

TEST_F(RealSceneTest, AFileThatParsesReportsNothing) {
  host.clearMessages();
  const std::string path = scenetest::writeFile(scenetest::scratchDir(), "framed.scn", framedSceneText());
  MObject node = sceneNode(path, 1, 1);
  EXPECT_EQ(scenehost::shown(host, node).faces, 1);
  EXPECT_TRUE(host.errors().empty());
}
