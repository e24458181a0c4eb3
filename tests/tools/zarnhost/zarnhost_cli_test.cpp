// The zarnhost command line with the built plug-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/zarnhost_run.h"
#include "tests/src/plugin_fixture.h"

namespace {

using Args = std::vector<std::string>;

// Puts "--plugin" and the built module's path in front of the given arguments, which keep their
// own order, so each run loads the plug-in under test.
Args withPlugin(Args rest) {
  rest.insert(rest.begin(), {"--plugin", srctest::modulePath()});
  return rest;
}

}  // namespace

TEST(ZarnhostCliTest, ListShowsTheRegistrationsAndUnloads) {
  const ztest::ProgramRun r = ztest::runZarnhost(withPlugin({"list"}));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // Each text is searched for anywhere in the output, so their order is not checked; "unloaded"
  // shows the plug-in was also unloaded at the end.
  for (const char* text :
       {"MApiVersion 201414", "node types:\n  ZarnScene\n", "transforms:\n  ZarnSceneCameraTransform\n",
        "commands:\n  ksq_zarnscene_reload\n", "unloaded\n"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n---\n" << r.out;
}

// Exit code 0 is success; 1 is a failure at run time (a flag the registered command rejects, a
// plug-in file that is not there); 2 is a wrong command line (an unknown word, an extra argument,
// no arguments at all).
TEST(ZarnhostCliTest, ExitCodesTellUsageFromFailure) {
  struct Case {
    Args args;
    int exitCode;
  } cases[] = {
      {withPlugin({"command", "ksq_zarnscene_reload", "-p", "a.scn", "-sf", "1", "-fc", "3"}), 0},
      {withPlugin({"command", "ksq_zarnscene_reload", "-bogus", "1"}), 1},
      {{"--plugin", "/nonexistent/ZarnSceneForMaya.so", "list"}, 1},
      {withPlugin({"frobnicate"}), 2},
      {withPlugin({"list", "extra"}), 2},
      {{}, 2},
  };
  for (const auto& c : cases) {
    const ztest::ProgramRun r = ztest::runZarnhost(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << testing::PrintToString(c.args) << "\n---\n" << r.out;
  }
}
