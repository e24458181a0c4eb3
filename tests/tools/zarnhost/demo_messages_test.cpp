// What "zarnhost demo" says of a scene, a mesh file or an included file that
// is missing, cannot be read or is no file at all: the true reason, with the
// path as this system writes it, and never a wait for a pipe's writer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/zarnhost_run.h"
#include "tests/scene/scene_test_util.h"
#include "tests/src/plugin_fixture.h"

namespace {

// "zarnhost demo" under a watchdog that only ends a run which hangs (an open
// of a pipe without a writer waits for ever): far longer than any run takes,
// and a killed run fails every expectation below.
ztest::ProgramRun demoUnderWatchdog(const std::string& scene) {
  return ztest::runProgram("timeout",
                           {"--kill-after=10", "60", ZARNHOST_EXE, "--plugin", srctest::modulePath(), "demo", "--scene",
                            scene, "--length", "1", "--frame", "1"},
                           ztest::Stderr::kMerged);
}

std::string lastLine(const std::string& text) {
  const size_t end = text.size() && text.back() == '\n' ? text.size() - 1 : text.size();
  const size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

std::string showing(const std::string& file) {
  return "GeomMeshFile m { file = \"" + file +
         "\"; }\nNode n { geometry = m; transform = Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, "
         "1)), Vector(0, 0, 0)); }\n";
}

}  // namespace

TEST(DemoMessagesTest, EachFileThatIsNotShownIsNamedWithTheTrueReason) {
  const std::string dir = scenetest::scratchDir();
  ASSERT_EQ(::mkfifo((dir + "/pipe.znmesh").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir + "/pipe.scn").c_str(), 0600), 0);
  // A link to itself: something stands there, which no open gets through.
  std::filesystem::create_symlink("loop.znmesh", dir + "/loop.znmesh");
  std::filesystem::create_symlink("loop.scn", dir + "/loop.scn");
  scenetest::writeFile(dir, "bad.scn", "Node n { geometry = ; }\n");
  const std::string loops = "Too many levels of symbolic links";
  struct Case {
    const char* what;
    std::string scene;  // the scene to show: written with text, unless text is empty
    std::string text;
    std::string said;  // a line of the output
    std::string last;  // the closing line, after "every frame's preview is empty: "
  } cases[] = {
      {"a pipe as mesh file, by its full path", dir + "/s1.scn", showing(dir + "/pipe.znmesh"),
       "Mesh file \"" + dir + "/pipe.znmesh\" could not be read: it is a pipe (FIFO), not a regular file",
       "the scene loaded, but 1 of its mesh files could not be read (the reasons are above)"},
      {"a pipe as mesh file, found beside the scene", dir + "/s2.scn", showing("pipe.znmesh"),
       "Mesh file \"pipe.znmesh\" could not be read: it is a pipe (FIFO), not a regular file (at \"" + dir +
           "/pipe.znmesh\")",
       "the scene loaded, but 1 of its mesh files could not be read (the reasons are above)"},
      {"a mesh file that does not open", dir + "/s3.scn", showing(dir + "/loop.znmesh"),
       "Mesh file \"" + dir + "/loop.znmesh\" could not be read: " + loops,
       "the scene loaded, but 1 of its mesh files could not be read (the reasons are above)"},
      {"a scene that does not open", dir + "/loop.scn", "",
       "File \"" + dir + "/loop.scn\" cannot be read: " + loops + "!",
       "the scene file " + dir + "/loop.scn cannot be read: " + loops},
      {"a pipe as scene", dir + "/pipe.scn", "",
       "File \"" + dir + "/pipe.scn\" cannot be read: it is a pipe (FIFO), not a regular file!",
       "the scene file " + dir + "/pipe.scn cannot be read: it is a pipe (FIFO), not a regular file"},
      {"a missing scene", dir + "/nowhere.scn", "", "File \"" + dir + "/nowhere.scn\" doesn't exist!",
       "the scene file " + dir + "/nowhere.scn does not exist"},
      {"an #include whose file is missing", dir + "/s4.scn", "// a scene\n#include \"nothere.scn\"\n",
       "ZarnScene: skipped the #include at line 2 of \"" + dir + "/s4.scn\": No file \"" + dir +
           "/nothere.scn\" exists",
       "the scene shows no geometry at these frames"},
      {"a parse error in an included file", dir + "/s5.scn", "#include \"bad.scn\"\n",
       "// Error: ZarnScene: error in \"" + dir + "/bad.scn\" at line ",
       "ZarnScene: error in \"" + dir + "/bad.scn\" at line "},
      {"an #include of a pipe", dir + "/s6.scn", "#include \"pipe.scn\"\n",
       ": \"" + dir + "/pipe.scn\" is not a regular file\n", "ZarnScene: error in \"" + dir + "/s6.scn\" at line "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.text.empty()) ASSERT_TRUE(ztest::writeFile(c.scene, c.text));
    const ztest::ProgramRun r = demoUnderWatchdog(c.scene);
    ASSERT_TRUE(r.exitCode >= 0 && r.exitCode < 124) << "the run hung, or a signal ended it\n" << r.out;
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << c.said << "\n--- output:\n" << r.out;
    EXPECT_EQ(lastLine(r.out).rfind("zarnhost demo: every frame's preview is empty: " + c.last, 0), 0u)
        << c.last << "\n--- output:\n"
        << r.out;
    EXPECT_EQ(r.out.find("was not found"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\\'), std::string::npos) << r.out;
  }
}

// A frame cache of no frames loads nothing, and every frame would show empty
// as if the scene held no geometry: the argument is refused as what it is,
// before anything is loaded.
TEST(DemoMessagesTest, ACacheOfNoFramesIsABadArgument) {
  const std::string scene = std::string(ZARN_SOURCE_DIR) + "/examples/demo.scn";
  for (const char* count : {"0", "-1"}) {
    SCOPED_TRACE(count);
    const ztest::ProgramRun r = ztest::runZarnhost(
        {"--plugin", srctest::modulePath(), "demo", "--scene", scene, "--frame", "1", "--cache-count", count});
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_EQ(r.out,
              std::string("zarnhost demo: --cache-count needs a frame count of at least 1, not ") + count + "\n");
  }
  const ztest::ProgramRun one = ztest::runZarnhost(
      {"--plugin", srctest::modulePath(), "demo", "--scene", scene, "--frame", "1", "--cache-count", "1"});
  EXPECT_EQ(one.exitCode, 0) << one.out;
}
