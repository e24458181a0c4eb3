// What "zarnhost demo" says of a scene, a mesh file or an included file that
// is missing, cannot be read or is no file at all: the true reason, with the
// path as this system writes it, and never a wait for a pipe's writer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/abc/text_checks.h"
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

// The names a scene gives (its own path, its mesh files, its #include
// paths) and the OBJ's name reach the terminal shown: each control or
// format character as '?', each byte of no character as \xHH, so that no
// escape sequence acts and the output is UTF-8 (before, a mesh file named
// with ESC [2J cleared the screen and set the terminal's title). Two
// archives whose names differ only in such a byte are named apart and
// counted as two (before, as one, both "a?.abc").
TEST(DemoMessagesTest, NamesFromTheSceneAreShownWithoutControls) {
  const std::string dir = scenetest::scratchDir("names");
  ASSERT_TRUE(ztest::writeFile(dir + "/a\xff.abc", "junk\n"));
  ASSERT_TRUE(ztest::writeFile(dir + "/a\xfe.abc", "junk\n"));
  const std::string node =
      "; transform = Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0)); }\n";
  const std::string scene =
      scenetest::writeFile(dir, "s\x1b[2J\xe2\x80\xae\xff.scn",
                           "GeomMeshFile g { file = \"gone\x1b[2J\x1b]0;T\x07.znmesh\"; }\n"
                           "#include \"inc\xe2\x80\x8b.scn\"\n"
                           "GeomMeshFile a { file = \"a\xff.abc\"; }\nGeomMeshFile b { file = \"a\xfe.abc\"; }\n"
                           "Node n1 { geometry = g" +
                               node + "Node n2 { geometry = a" + node + "Node n3 { geometry = b" + node);
  const std::string shownScene = dir + "/s?[2J?\\xff.scn";
  const std::string obj = dir + "/out\x1b]0;T\x07.obj";
  const ztest::ProgramRun r = ztest::runZarnhost(
      {"--plugin", srctest::modulePath(), "demo", "--scene", scene, "--frame", "1", "--length", "1", "--obj", obj});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(abctest::isUtf8(r.out)) << r.out;
  EXPECT_EQ(abctest::firstControl(r.out), "") << r.out;
  for (const std::string& said : std::vector<std::string>{
           "Mesh file \"gone?[2J?]0;T?.znmesh\" was not found",
           "ZarnScene: skipped the #include at line 2 of \"" + shownScene + "\": No file \"" + dir + "/inc?.scn\"",
           "Alembic archive \"" + dir + "/a\\xff.abc\" could not be opened",
           "Alembic archive \"" + dir + "/a\\xfe.abc\" could not be opened",
           "progress: ZarnScene: " + shownScene + "\n",
           "ZarnScene: Unloading \"" + shownScene + "\"...\n",
           "zarnhost demo: nothing was written to " + dir + "/out?]0;T?.obj, as the run failed\n",
       }) {
    EXPECT_NE(r.out.find(said), std::string::npos) << said << "\n--- output:\n" << r.out;
  }
  EXPECT_EQ(lastLine(r.out),
            "zarnhost demo: every frame's preview is empty: the scene loaded, but 3 of its mesh files could not be "
            "read (the reasons are above)");
}

// A value the node's plug would refuse (below its least) is a wrong
// command line: exit 2 before the plug-in loads, naming the option (before,
// the plug-in loaded and the run failed naming a plug, zarnScene1.animLength).
TEST(DemoMessagesTest, AValueTheNodeRefusesIsABadArgument) {
  const std::string scene = std::string(ZARN_SOURCE_DIR) + "/examples/demo.scn";
  const struct {
    const char* option;
    const char* value;
    std::string said;
  } cases[] = {
      {"--length", "0", "--length needs a frame count of at least 1, not 0"},
      {"--speed", "-1", "--speed needs a number of at least 0, not -1"},
      {"--speed", "-0.5", "--speed needs a number of at least 0, not -0.5"},
      {"--offset", "-2", "--offset needs a number of at least 0, not -2"},
      {"--start", "-5", "--start needs a frame of at least 0, not -5"},
      {"--cache-start", "-2", "--cache-start needs a frame of at least -1, not -2"},
      // The node takes 0 and -1, and then loads no frame at all: every frame
      // would show empty, as if the scene held no geometry.
      {"--cache-count", "0", "--cache-count needs a frame count of at least 1, not 0"},
      {"--cache-count", "-1", "--cache-count needs a frame count of at least 1, not -1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    // A module that does not load: the run must not come to it.
    const ztest::ProgramRun r = ztest::runZarnhost(
        {"--plugin", "/nonexistent/ZarnSceneForMaya.so", "demo", "--scene", scene, c.option, c.value});
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_EQ(r.out, "zarnhost demo: " + c.said + "\n");
  }
  // The least values themselves are taken.
  const ztest::ProgramRun least =
      ztest::runZarnhost({"--plugin", srctest::modulePath(), "demo", "--scene", scene, "--length", "1", "--speed", "0",
                          "--offset", "0", "--start", "0", "--cache-start", "-1", "--cache-count", "1"});
  EXPECT_EQ(least.exitCode, 0) << least.out;
}
