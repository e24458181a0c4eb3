// Loading under the progress window, purging unused scenes, and the reload
// command, through the host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "scene/scene_cache.h"
#include "tests/src/zarnscene_node/scene_host_util.h"

using scenehost::SceneHostTest;

namespace {

// Flattens each progress call into one string: the call name, a space and its argument if it has
// one, and " FAILED" if the call failed. An example is "setTitle ZarnScene: /d/x.scn FAILED".
std::vector<std::string> eventLog(zhost::Host& host) {
  std::vector<std::string> out;
  for (const auto& e : host.progressEvents())
    out.push_back(e.call + (e.arg.empty() ? "" : " " + e.arg) + (e.ok ? "" : " FAILED"));
  return out;
}

// Gives {-999} when the path is not cached, so a missing scene never compares equal to an expected
// list, not even an empty one.
std::vector<int> storedFrames(const std::string& path) {
  ZarnPipe::ZarnSceneData* s = ZarnPipe::sceneCache().find(path.c_str());
  return s ? s->frameNumbers() : std::vector<int>({-999});
}

}  // namespace

// A three-frame load reserves the window, titles it with the path, and sets a 0–100 range. Each
// frame then reports its status followed by progress. The steps 33, 66 and 99 match (100 / 3) × k
// in integer arithmetic, and "Done!" sets 100 before the window ends.
TEST_F(SceneHostTest, ProgressWindowEventLog) {
  const std::string path = sceneFile("framed.scn", scenehost::framedScene);
  MObject node = sceneNode(path, 1, 3);
  host.clearProgressEvents();
  ASSERT_TRUE(host.pull(node, "outMesh"));
  std::vector<std::string> want = {
      "reserve",
      "setTitle ZarnScene: " + path,
      "setInterruptable 0",
      "setProgressRange 0 100",
      "setProgress 0",
      "startProgress",
      "setProgressStatus Loading...",
      "setProgress 0",
      "setProgressStatus Frame: 1",
      "setProgress 33",
      "setProgressStatus Frame: 2",
      "setProgress 66",
      "setProgressStatus Frame: 3",
      "setProgress 99",
      "setProgressStatus Done!",
      "setProgress 100",
      "endProgress",
  };
  EXPECT_EQ(eventLog(host), want);
  // After endProgress the window is no longer held, so a later load can reserve it again.
  EXPECT_FALSE(zmaya::progressWindowHeld());
}

// When reserving the window fails, no other window call is made, yet all three frames are still
// loaded.
TEST_F(SceneHostTest, ARefusedWindowStillLoads) {
  const std::string path = sceneFile("framed.scn", scenehost::framedScene);
  MObject node = sceneNode(path, 1, 3);
  host.clearProgressEvents();
  host.injectFault(zmaya::Fault::ProgressReserve);
  ASSERT_TRUE(host.pull(node, "outMesh"));
  EXPECT_EQ(eventLog(host), std::vector<std::string>({"reserve FAILED"}));
  EXPECT_EQ(storedFrames(path), std::vector<int>({1, 2, 3}));
}

// A failing setTitle is reported on stderr with its source file. The next window call still
// follows, the window is still ended, and frame 1 is loaded.
TEST_F(SceneHostTest, AFailingWindowCallIsReportedAndLoadingGoesOn) {
  const std::string path = sceneFile("framed.scn", scenehost::framedScene);
  MObject node = sceneNode(path, 1, 1);
  host.clearProgressEvents();
  host.injectFault(zmaya::Fault::ProgressSetTitle);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(host.pull(node, "outMesh"));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("API error detected in src/scene_loading/scene_loading.cpp at line "), std::string::npos) << err;
  std::vector<std::string> log = eventLog(host);
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[1], "setTitle ZarnScene: " + path + " FAILED");
  EXPECT_EQ(log[2], "setInterruptable 0");
  EXPECT_EQ(log.back(), "endProgress");
  EXPECT_EQ(storedFrames(path), std::vector<int>({1}));
}

// Each row runs the reload command with -sf as start frame and -fc as frame count. A count of zero
// or below still loads one frame, and the defaults are start 0 and count 1. Near the top of int,
// loading stops at 2147483647 instead of wrapping: start 2147483645 gives just three frames.
TEST_F(SceneHostTest, ReloadCommandRanges) {
  const std::string path = sceneFile("framed.scn", scenehost::framedScene);
  MObject keeper = sceneNode(path, 1, 1);  // names the path, so reloads stay cached
  (void)keeper;
  struct Case {
    std::string args;
    MStatus::MStatusCode status;
    std::vector<int> frames;
  } cases[] = {
      {"-sf 1 -fc 100", MStatus::kSuccess, {}},
      {"-sf 10 -fc 5", MStatus::kSuccess, {10}},
      {"-sf 3 -fc 0", MStatus::kSuccess, {3}},
      {"-sf 3 -fc -4", MStatus::kSuccess, {3}},
      {"-fc 2", MStatus::kSuccess, {0, 1}},
      {"", MStatus::kSuccess, {0}},
      {"-sf 4 -fc 6", MStatus::kSuccess, {4, 5, 6, 7, 8, 9}},
      {"-sf 2147483645 -fc 2147483647", MStatus::kSuccess, {2147483645, 2147483646, 2147483647}},
  };
  // Row 0 expects frames 1 to 100, too many to spell out in the table.
  for (int f = 1; f <= 100; ++f) cases[0].frames.push_back(f);
  for (const Case& c : cases) {
    MStatus st = host.runCommandLine("ksq_zarnscene_reload -p \"" + path + "\" " + c.args);
    EXPECT_EQ(st, c.status) << c.args;
    EXPECT_EQ(storedFrames(path), c.frames) << c.args;
  }
  // Every row parses the file once, eight in all, so a reload of a path already cached still
  // reparses it.
  EXPECT_EQ(fake::stats().parsed, static_cast<int>(sizeof cases / sizeof cases[0]));
}

// Each bad argument (a non-number start, a fractional count, -p with no value) fails with
// kInvalidParameter before any parse. The frames from the good reload, 2 to 4, stay as they were.
TEST_F(SceneHostTest, ReloadWithUnreadableArgumentsLoadsNothing) {
  const std::string path = sceneFile("framed.scn", scenehost::framedScene);
  MObject keeper = sceneNode(path, 1, 1);
  (void)keeper;
  ASSERT_TRUE(host.runCommandLine("ksq_zarnscene_reload -p \"" + path + "\" -sf 2 -fc 3"));
  const int parsed = fake::stats().parsed;
  for (const char* bad : {" -sf x", " -fc 1.5", " -p"}) {
    EXPECT_EQ(host.runCommandLine("ksq_zarnscene_reload -p \"" + path + "\"" + bad), MStatus::kInvalidParameter) << bad;
  }
  EXPECT_EQ(fake::stats().parsed, parsed);
  EXPECT_EQ(storedFrames(path), std::vector<int>({2, 3, 4}));
}

// With no node naming the path, the reload still parses once, then unloads the scene at once and
// prints the message, leaving the cache empty.
TEST_F(SceneHostTest, ReloadingAPathNoNodeUsesUnloadsItAtOnce) {
  const std::string path = sceneFile("framed.scn", scenehost::framedScene);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(host.runCommandLine("ksq_zarnscene_reload -p \"" + path + "\" -sf 1 -fc 2"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ZarnScene: Unloading \"" + path + "\"...\n");
  EXPECT_EQ(ZarnPipe::sceneCache().count(), 0);
  EXPECT_EQ(fake::stats().parsed, 1);
}

// Without -p, the empty path is tried: it is reported missing, fails to initialise and is
// unloaded. Nothing is parsed, and the asset variable is left untouched.
TEST_F(SceneHostTest, ReloadWithoutAPathTriesTheEmptyPathAndPurgesIt) {
  setenv("ZARN_ASSETS_PATH", "/start", 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(host.runCommandLine("ksq_zarnscene_reload -sf 1 -fc 3"), MStatus::kSuccess);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "File \"\" doesn't exist!\n"
            "Parser initialization error for file: \"\"!\n"
            "ZarnScene: Unloading \"\"...\n");
  EXPECT_EQ(ZarnPipe::sceneCache().count(), 0);
  EXPECT_STREQ(std::getenv("ZARN_ASSETS_PATH"), "/start") << "no folder, no root added";
  EXPECT_EQ(fake::stats().parsed, 0);
}

// framedScene puts the triangle at x = frame. After the reload only frame 7 is cached, and showing
// time 3 gives x = 7.
TEST_F(SceneHostTest, ReloadedDataShowsAtTheNextCompute) {
  const std::string path = sceneFile("framed.scn", scenehost::framedScene);
  MObject node = sceneNode(path, 1, 3);
  ASSERT_TRUE(host.setInt(node, "animStart", 0));
  ASSERT_TRUE(host.setTime(node, "inputTime", MTime(2.0)));
  EXPECT_EQ(scenehost::shown(host, node).points[0].x, 2);
  ASSERT_TRUE(host.runCommandLine("ksq_zarnscene_reload -p \"" + path + "\" -sf 7 -fc 1"));
  ASSERT_TRUE(host.setTime(node, "inputTime", MTime(3.0)));
  EXPECT_EQ(scenehost::shown(host, node).points[0].x, 7);
}

// A reload dirties only the outMesh of nodes showing that path. A connected mesh shape then pulls
// the reloaded frame at the same time.
TEST_F(SceneHostTest, AReloadDirtiesTheNodesShowingItsScene) {
  const std::string path = sceneFile("framed.scn", scenehost::framedScene);
  const std::string otherPath = sceneFile("other.scn", scenehost::framedScene, "other");
  MObject node = sceneNode(path, 1, 3);
  MObject other = sceneNode(otherPath, 1, 3);
  // The node feeds a mesh shape, as in a scene.
  MObject xform = host.createNode("transform");
  MObject shape = host.createNode("mesh", "", xform);
  ASSERT_TRUE(host.connect(node, "outMesh", shape, "inMesh")) << host.lastError();
  for (const MObject& n : {node, other}) {
    ASSERT_TRUE(host.setInt(n, "animStart", 0));
    ASSERT_TRUE(host.setTime(n, "inputTime", MTime(2.0)));
  }
  auto shapeX = [&] {
    scenehost::Shown s = scenehost::readMesh(host.plug(shape, "outMesh").asMObject());
    return s.points.empty() ? -1.0 : s.points[0].x;
  };
  EXPECT_EQ(shapeX(), 2);
  // Pulling the other node first leaves its outMesh clean, so the isDirty check below can tell
  // that the reload did not touch it.
  ASSERT_TRUE(host.pull(other, "outMesh"));
  ASSERT_TRUE(host.runCommandLine("ksq_zarnscene_reload -p \"" + path + "\" -sf 7 -fc 1"));
  EXPECT_TRUE(host.isDirty(node, "outMesh"));
  EXPECT_FALSE(host.isDirty(other, "outMesh")) << "another scene's node keeps its mesh";
  // The same time shows the reloaded frame.
  EXPECT_EQ(shapeX(), 7);
  EXPECT_EQ(scenehost::shown(host, other).points[0].x, 2);
}

// Two nodes on one path share a single parsed scene. Deleting the first prints nothing and keeps
// the scene, while deleting the last unloads it.
TEST_F(SceneHostTest, DeletingTheLastNodeOfAPathUnloadsIt) {
  const std::string path = sceneFile("framed.scn", scenehost::framedScene);
  MObject a = sceneNode(path, 1, 1);
  MObject b = sceneNode(path, 1, 1);
  ASSERT_TRUE(host.pull(a, "outMesh"));
  ASSERT_TRUE(host.pull(b, "outMesh"));
  EXPECT_EQ(fake::stats().parsed, 1) << "two nodes share one cached scene";
  testing::internal::CaptureStdout();
  ASSERT_TRUE(host.deleteNode(a));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(ZarnPipe::sceneCache().find(path.c_str()), nullptr);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(host.deleteNode(b));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ZarnScene: Unloading \"" + path + "\"...\n");
  EXPECT_EQ(ZarnPipe::sceneCache().find(path.c_str()), nullptr);
}

// The scenes are created in the order d, b, c, a. Once a, b and c are no longer named by any node,
// the next deletion unloads them in ascending path order.
TEST_F(SceneHostTest, UnusedPathsUnloadInAscendingOrder) {
  std::vector<std::string> paths;
  std::vector<MObject> nodes;
  for (const char* name : {"d.scn", "b.scn", "c.scn", "a.scn"}) {
    paths.push_back(sceneFile(name, scenehost::framedScene));
    nodes.push_back(sceneNode(paths.back(), 1, 1));
    ASSERT_TRUE(host.pull(nodes.back(), "outMesh"));
  }
  // The last three nodes move to d.scn; deleting the first purges a, b and c.
  for (int i = 1; i < 4; ++i) ASSERT_TRUE(host.setString(nodes[i], "FilePath", paths[0]));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(host.deleteNode(nodes[0]));
  std::string dir = paths[0].substr(0, paths[0].rfind('/') + 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ZarnScene: Unloading \"" + dir + "a.scn\"...\n" +
                                                        "ZarnScene: Unloading \"" + dir + "b.scn\"...\n" +
                                                        "ZarnScene: Unloading \"" + dir + "c.scn\"...\n");
  // Only d.scn remains, still named by the three moved nodes.
  EXPECT_EQ(ZarnPipe::sceneCache().count(), 1);
}

// The path is compared by exact letter case: a node naming "Framed.scn" does not keep
// "framed.scn". Deleting an unrelated node, one with an empty path, triggers the purge that
// unloads it.
TEST_F(SceneHostTest, ALetterCaseVariantDoesNotKeepAScene) {
  const std::string path = sceneFile("framed.scn", scenehost::framedScene);
  MObject a = sceneNode(path, 1, 1);
  MObject other = sceneNode("", 1, 1);
  ASSERT_TRUE(host.pull(a, "outMesh"));
  const std::string variant = path.substr(0, path.rfind('/') + 1) + "Framed.scn";
  ASSERT_TRUE(host.setString(a, "FilePath", variant));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(host.deleteNode(other));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ZarnScene: Unloading \"" + path + "\"...\n");
}
