// "zarnhost demo" on the example scene: per-frame lines, the OBJ file, the
// progress texts and purge message, and the exit code of a missing scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/zarnhost_run.h"
#include "tests/parser/eval/encoding_util.h"
#include "tests/scene/scene_test_util.h"
#include "tests/src/plugin_fixture.h"
#include "tests/src/zarnscene_node/znmesh_writer.h"

namespace {

// "zarnhost --plugin <module> demo" with these arguments. The sanitizer
// options of the test run reach zarnhost: a leak left by the unloaded module
// fails the run.
ztest::ProgramRun demo(std::vector<std::string> args) {
  args.insert(args.begin(), {"--plugin", srctest::modulePath(), "demo"});
  return ztest::runZarnhost(args);
}

const std::string kExample = std::string(ZARN_SOURCE_DIR) + "/examples/demo.scn";

// Writes bytes to dir as the mesh file name, and a scene in dir whose one
// Node shows it; the scene's path.
std::string sceneShowing(const std::string& dir, const std::string& name, const std::string& bytes) {
  EXPECT_TRUE(ztest::writeFile(dir + "/" + name, bytes)) << dir;
  return scenetest::writeFile(dir, "s.scn",
                              "GeomMeshFile m { file = \"" + name +
                                  "\"; }\n"
                                  "Node n { geometry = m; transform = Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, "
                                  "0), Vector(0, 0, 1)), Vector(0, 0, 0)); }\n");
}

}  // namespace

TEST(DemoVerbTest, ShowsEachFrameAndWritesTheObj) {
  const std::string obj = scenetest::scratchDir() + "/preview.obj";
  ztest::ProgramRun r = demo({"--scene", kExample, "--length", "24", "--frame", "1", "--frame", "24", "--obj", obj});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  for (const std::string& text :
       {std::string("progress: ZarnScene: ") + kExample + "\n", std::string("progress: Loading...\n"),
        std::string("progress: Frame: 24\n"), std::string("progress: Done!\n"),
        std::string("time 1  frame 1  vertices 54  faces 18  bbox (0, 0, 0) - (2, 2, 5)\n"),
        std::string("time 24  frame 24  vertices 54  faces 18  bbox (0, 0, 0) - (11, 2, 5)\n"),
        std::string("ZarnScene: Unloading \"") + kExample + "\"...\n"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n--- output:\n" << r.out;
  }
  std::ifstream in(obj);
  ASSERT_TRUE(in) << obj;
  std::string line;
  int groups = 0, verts = 0, faces = 0, maxIndex = 0;
  std::vector<std::string> names;
  while (std::getline(in, line)) {
    if (line.rfind("o ", 0) == 0) names.push_back(line), ++groups;
    if (line.rfind("v ", 0) == 0) ++verts;
    if (line.rfind("f ", 0) == 0) {
      ++faces;
      std::istringstream fs(line.substr(2));
      int a;
      while (fs >> a) {
        EXPECT_GE(a, 1);
        maxIndex = std::max(maxIndex, a);
      }
    }
  }
  EXPECT_EQ(names, std::vector<std::string>({"o frame_1", "o frame_24"}));
  EXPECT_EQ(verts, 108);
  EXPECT_EQ(faces, 36);
  EXPECT_EQ(maxIndex, 108) << "indices run on across the groups";
}

TEST(DemoVerbTest, AnimationOptionsPickTheSceneFrame) {
  ztest::ProgramRun r =
      demo({"--scene", kExample, "--anim", "pingpong", "--start", "1", "--length", "24", "--frame", "30", "--flip"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // Ping-pong over 24 frames: time 30 swings back to frame 18 (46 - 29 + 1).
  EXPECT_NE(r.out.find("time 30  frame 18  vertices 54  faces 18"), std::string::npos) << r.out;
}

TEST(DemoVerbTest, DefaultFramesRunPastTheIntRange) {
  // Frames start .. start + length - 1; the last lies beyond the int range,
  // where the node saturates the time.
  ztest::ProgramRun r = demo({"--scene", kExample, "--start", "2147483646", "--length", "3"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  for (const char* text :
       {"time 2147483646  frame 2147483646", "time 2147483647  frame 2147483647", "time 2147483648  frame 2147483647"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n--- output:\n" << r.out;
}

TEST(DemoVerbTest, FailsOnAMissingSceneAndOnBadArguments) {
  ztest::ProgramRun missing = demo({"--scene", "/no/such/scene.scn", "--frame", "1"});
  EXPECT_NE(missing.exitCode, 0) << missing.out;
  EXPECT_NE(missing.out.find("File \"/no/such/scene.scn\" doesn't exist!"), std::string::npos) << missing.out;
  EXPECT_NE(missing.out.find("every frame's preview is empty"), std::string::npos) << missing.out;
  EXPECT_EQ(demo({"--frame", "1"}).exitCode, 2);
  EXPECT_EQ(demo({"--scene", "x", "--anim", "bounce"}).exitCode, 2);
  EXPECT_EQ(demo({"--scene", "x", "--start", "1.5"}).exitCode, 2);
}

TEST(DemoVerbTest, ASceneThatDoesNotParseEndsWithTheParsersError) {
  const std::string path = scenetest::writeFile(scenetest::scratchDir(), "broken.scn",
                                                "GeomStaticMesh tri {\n  faces = ListInt(0, 1, 2)\n}\n");
  ztest::ProgramRun r = demo({"--scene", path, "--frame", "1"});
  EXPECT_NE(r.exitCode, 0) << r.out;
  // The last line carries the plug-in's report: file, line and the parser's message.
  const std::string head =
      "zarnhost demo: every frame's preview is empty: ZarnScene: error in \"" + path + "\" at line ";
  const size_t at = r.out.find(head);
  ASSERT_NE(at, std::string::npos) << r.out;
  // Then the line number, ": " and a message, to the end of the output.
  const std::string rest = r.out.substr(at + head.size());
  const size_t digits = rest.find_first_not_of("0123456789");
  ASSERT_GT(digits, 0u) << r.out;
  ASSERT_NE(digits, std::string::npos) << r.out;
  EXPECT_EQ(rest.compare(digits, 2, ": "), 0) << r.out;
  EXPECT_GT(rest.size(), digits + 3) << "a message follows\n" << r.out;
  EXPECT_EQ(rest.find('\n'), rest.size() - 1) << "the report ends the output\n" << r.out;
  EXPECT_EQ(r.out.find("is the scene file there and readable?"), std::string::npos) << r.out;
}

TEST(DemoVerbTest, SceneNamingAnAlembicArchiveExitsZero) {
  // Reading the archive must not keep the module mapped after the demo
  // unloads it (zarnhost checks, and fails the run otherwise).
  const std::string archive = std::string(ZARN_FIXTURES_DIR) + "/alembic/cube_static.ogawa.abc";
  if (!std::ifstream(archive)) GTEST_SKIP() << "fixture missing: " << archive;
  const std::string scene = scenetest::writeFile(
      scenetest::scratchDir(), "abc.scn",
      "GeomMeshFile cube { file = \"" + archive +
          "\"; }\n"
          "Node n { geometry = cube; transform = Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
          "Vector(0, 0, 1)), Vector(0, 0, 0)); }\n");
  ztest::ProgramRun r = demo({"--scene", scene, "--frame", "1"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("time 1  frame 1  vertices 36  faces 12"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("stays in memory"), std::string::npos) << r.out;
}

// The HDF5 copy of an archive shows the same preview as its Ogawa twin:
// the same per-frame lines and the same OBJ, and the module still unloads
// (zarnhost checks) after libhdf5 has read a file for it.
TEST(DemoVerbTest, HDF5ArchiveShowsTheSamePreviewAsItsOgawaTwin) {
  const std::string dir = std::string(ZARN_FIXTURES_DIR) + "/alembic/";
  for (const char* name : {"anim_mesh", "cube_static"}) {
    SCOPED_TRACE(name);
    std::string outputs[2], objs[2];
    const char* cores[2] = {"ogawa", "hdf5"};
    for (int k = 0; k < 2; ++k) {
      const std::string archive = dir + name + "." + cores[k] + ".abc";
      if (!std::ifstream(archive)) GTEST_SKIP() << "fixture missing: " << archive;
      const std::string scene = scenetest::writeFile(
          scenetest::scratchDir(), std::string(name) + "_" + cores[k] + ".scn",
          "GeomMeshFile m { file = \"" + archive +
              "\"; }\n"
              "Node n { geometry = m; transform = Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
              "Vector(0, 0, 1)), Vector(0, 0, 0)); }\n");
      const std::string obj = scenetest::scratchDir() + "/" + name + "_" + cores[k] + ".obj";
      ztest::ProgramRun r = demo({"--scene", scene, "--length", "3", "--obj", obj});
      ASSERT_EQ(r.exitCode, 0) << r.out;
      EXPECT_EQ(r.out.find("stays in memory"), std::string::npos) << r.out;
      // The lines of the frames, without the scene's own path.
      std::istringstream lines(r.out);
      for (std::string line; std::getline(lines, line);)
        if (line.rfind("time ", 0) == 0) outputs[k] += line + "\n";
      // The geometry of the OBJ; its comment names the scene.
      std::ifstream in(obj);
      for (std::string line; std::getline(in, line);)
        if (line.rfind("#", 0) != 0) objs[k] += line + "\n";
    }
    EXPECT_NE(outputs[0].find("vertices"), std::string::npos) << outputs[0];
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_FALSE(objs[0].empty());
    EXPECT_EQ(objs[1], objs[0]);
  }
}

// A mesh file named relative to its scene is found beside the scene, and
// read, whatever folder the host runs in (the tests run it in the build
// tree): the archive readers open files themselves, so the name they get
// must be the one the file layer would open, as a znmesh file's is.
TEST(DemoVerbTest, MeshFilesNamedRelativeToTheSceneLoadFromAnotherFolder) {
  struct Case {
    const char* file;     // the name the scene gives, beside it
    const char* fixture;  // copied from the shared archives; null: a znmesh written here
    const char* frame;    // the expected frame line
  };
  const Case cases[] = {
      {"cube.abc", "cube_static.ogawa.abc", "time 1  frame 1  vertices 36  faces 12"},
      {"cube_hdf5.abc", "cube_static.hdf5.abc", "time 1  frame 1  vertices 36  faces 12"},
      {"strip.znmesh", nullptr, "time 1  frame 1  vertices 15  faces 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string dir = scenetest::scratchDir(std::string("shot_") + c.file);
    if (c.fixture) {
      const std::string archive = std::string(ZARN_FIXTURES_DIR) + "/alembic/" + c.fixture;
      std::string bytes;
      if (!ztest::readFile(archive, bytes)) GTEST_SKIP() << "fixture missing: " << archive;
      ASSERT_TRUE(ztest::writeFile(dir + "/" + c.file, bytes));
    } else {
      ASSERT_TRUE(scenehost::writeZnmesh(dir + "/" + c.file, {scenehost::stripVoxel(5)}));
    }
    const std::string scene = scenetest::writeFile(
        dir, "s.scn",
        std::string("GeomMeshFile m { file = \"") + c.file +
            "\"; }\n"
            "Node n { geometry = m; transform = Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
            "Vector(0, 0, 1)), Vector(0, 0, 0)); }\n");
    ztest::ProgramRun r = demo({"--scene", scene, "--frame", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(c.frame), std::string::npos) << r.out;
  }
}

// HDF5 archives on which libhdf5 dies, aborts or runs away inside itself
// (one of them only by what the heap around it holds), named from a scene:
// libhdf5 runs in the HDF5 server, a process of its own, and the host goes
// on with what it could read.
TEST(DemoVerbTest, HDF5ArchivesThatCrashTheLibraryDoNotKillTheHost) {
  for (const char* name : {"hdf5_segv_in_libhdf5.hdf5.abc", "hdf5_abort_in_libhdf5.hdf5.abc",
                           "hdf5_abcdump_hang_points.hdf5.abc", "hdf5_attr_size_kills_host.hdf5.abc"}) {
    SCOPED_TRACE(name);
    const std::string archive = std::string(ZARN_FIXTURES_DIR) + "/hostile/" + name;
    std::string bytes;
    if (!ztest::readFile(archive, bytes)) GTEST_SKIP() << "hostile fixture missing: " << archive;
    const std::string scene = sceneShowing(scenetest::scratchDir(std::string("hostile_") + name), "damaged.abc", bytes);
    ztest::ProgramRun r = demo({"--scene", scene, "--frame", "1"});
    EXPECT_EQ(r.signal, 0) << r.out;
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.out;
    EXPECT_NE(r.out.find("time 1  frame 1  vertices "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("stays in memory"), std::string::npos) << r.out;
  }
}

// A property the walker needs that the parser cannot evaluate is named on
// standard output, with its object, file and line and the parser's reason,
// once however many frames fail alike; before, the Node just showed nothing.
TEST(DemoVerbTest, PropertiesThatCannotBeEvaluatedAreNamed) {
  const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const int corners[3] = {0, 1, 2};
  const std::string points = etest::bytesOf(triangle, 9), indices = etest::bytesOf(corners, 3);
  const std::string node =
      "Node n0 { geometry = %GEOMETRY%; transform = Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
      "Vector(0, 0, 1)), Vector(0, 0, 0)); }\n";
  auto withGeometry = [&](const std::string& geometry) {
    std::string n = node;
    return n.replace(n.find("%GEOMETRY%"), 10, geometry);
  };
  // A chain of references longer than the parser follows.
  std::string chain;
  for (int i = 0; i < 1100; ++i) chain += "Link c" + std::to_string(i) + " { g = c" + std::to_string(i + 1) + ".g; }\n";
  chain += "Link c1100 { g = mesh_1; }\n";
  struct Case {
    const char* name;
    std::string text;
    std::string where;  // what the message says after the file
  };
  const Case cases[] = {
      // The header of the encoded points claims a hundred times the bytes
      // its payload holds.
      {"lying_header.scn",
       "GeomStaticMesh mesh_1 {\n  vertices = ListVectorHex(\"" + etest::zipc(points, 3600) +
           "\");\n  faces = ListIntHex(\"" + etest::zipc(indices) + "\");\n}\n" + withGeometry("mesh_1"),
       " at line 2: object \"mesh_1\" at frame 1: Property \"vertices\": "},
      {"reference_chain.scn",
       "GeomStaticMesh mesh_1 {\n  vertices = ListVectorHex(\"" + etest::zipc(points) +
           "\");\n  faces = ListIntHex(\"" + etest::zipc(indices) + "\");\n}\n" + chain + withGeometry("c0.g"),
       " at line 1106: object \"n0\" at frame 1: Property \"geometry\": References nest more than 1000 levels "
       "deep.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string scene = scenetest::writeFile(scenetest::scratchDir("unevaluated"), c.name, c.text);
    ztest::ProgramRun r = demo({"--scene", scene, "--length", "3", "--frame", "1"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    const std::string message = "ZarnScene: error in \"" + scene + "\"" + c.where;
    const size_t at = r.out.find(message);
    ASSERT_NE(at, std::string::npos) << message << "\n--- output:\n" << r.out;
    EXPECT_EQ(r.out.find(message, at + 1), std::string::npos) << "said once for three frames\n" << r.out;
    EXPECT_NE(r.out.find("time 1  frame 1  vertices 0  faces 0  bbox empty"), std::string::npos) << r.out;
  }
}

// The plug-in's debugger output (here: why an archive could not be read)
// shows on the host's standard error, as the archive reader itself says it.
TEST(DemoVerbTest, ThePluginsDebuggerOutputShowsOnStandardError) {
  const std::string dir = scenetest::scratchDir("debugger_output");
  const std::string archive = dir + "/not_an_archive.abc";
  ASSERT_TRUE(ztest::writeFile(archive, "this is no Alembic archive\n"));
  const std::string scene =
      scenetest::writeFile(dir, "s.scn",
                           "GeomMeshFile m { file = \"not_an_archive.abc\"; }\n"
                           "Node n { geometry = m; transform = Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
                           "Vector(0, 0, 1)), Vector(0, 0, 0)); }\n");
  // What the reader says of the file, as abcdump prints it.
  ztest::ProgramRun dump = ztest::runProgram(ZARN_ABCDUMP_EXE, {archive});
  ASSERT_EQ(dump.exitCode, 1) << dump.err;
  std::vector<std::string> reasons;
  std::istringstream lines(dump.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("abcdump: ", 0) == 0) line.erase(0, 9);
    if (!line.empty()) reasons.push_back(line);
  }
  ASSERT_FALSE(reasons.empty()) << dump.err;

  ztest::ProgramRun r = ztest::runProgram(
      ZARNHOST_EXE, {"--plugin", srctest::modulePath(), "demo", "--scene", scene, "--length", "3", "--frame", "1"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  // Each frame loads the file again and the reader says the same again:
  // the user is told once.
  std::set<std::string> seen;
  std::istringstream errLines(r.err);
  for (std::string line; std::getline(errLines, line);)
    EXPECT_TRUE(line.empty() || seen.insert(line).second) << "said twice: " << line;
  for (const std::string& reason : reasons) {
    // The reader names the file as it opened it: the scene's folder and
    // the name, whichever form the reader gave abcdump.
    const std::string base = reason.substr(0, reason.find(archive));
    EXPECT_NE(r.err.find(base), std::string::npos) << reason << "\n--- standard error:\n" << r.err;
  }
  EXPECT_NE(r.err.find("not_an_archive.abc"), std::string::npos) << r.err;
}

// The closing line says what the host knows of why the preview is empty or
// incomplete, under the reasons the plug-in gave on the debugger output
// (which name the archive, the object and what is wrong), instead of
// guessing at the scene file: an archive read only in part fails the run
// too, as abcdump fails on it.
TEST(DemoVerbTest, TheClosingLineSaysWhatTheHostKnows) {
  struct Case {
    const char* what;
    std::string archive;  // copied beside the scene as m.abc
    int exitCode;
    std::string reason;   // a line of standard error after "Alembic archive \"ARCHIVE\", "; empty: none
    std::string closing;  // the last line
  };
  const std::string fixtures = ZARN_FIXTURES_DIR;
  const Case cases[] = {
      {"an archive whose only mesh is refused", fixtures + "/hostile/ogawa_sample_count_2e32.abc", 1,
       "object /xf/mesh: IArrayProperty: Property P claims more samples than the file can hold",
       "zarnhost demo: every frame's preview is empty: the scene loaded, but 1 of its mesh files could not be read "
       "(the reasons are above)"},
      {"an archive read in part", fixtures + "/alembic/parts/cycle.abc", 1,
       "object /grp/quad: IObject: Group refers back to one of its ancestors",
       "zarnhost demo: the preview is incomplete: 1 mesh file of the scene was not loaded, in whole or in part (the "
       "reasons are above)"},
      {"an archive without geometry", fixtures + "/alembic/parts/xforms_only.abc", 1, "",
       "zarnhost demo: every frame's preview is empty: the scene shows no geometry at these frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes;
    if (!ztest::readFile(c.archive, bytes)) GTEST_SKIP() << "fixture missing: " << c.archive;
    const std::string dir = scenetest::scratchDir("closing_line");
    const std::string scene = sceneShowing(dir, "m.abc", bytes);
    ztest::ProgramRun r = demo({"--scene", scene, "--length", "2"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    const std::string said = "Alembic archive \"" + dir + "/m.abc\", ";
    if (c.reason.empty()) {
      EXPECT_EQ(r.out.find(said), std::string::npos) << r.out;
    } else {
      const size_t at = r.out.find(said + c.reason + "\n");
      EXPECT_NE(at, std::string::npos) << r.out;
      EXPECT_EQ(r.out.find(said + c.reason + "\n", at + 1), std::string::npos) << "said once\n" << r.out;
    }
    const size_t last = r.out.rfind('\n', r.out.size() - 2);
    EXPECT_EQ(r.out.substr(last + 1), c.closing + "\n") << r.out;
  }
  ztest::ProgramRun missing = demo({"--scene", "/no/such/scene.scn", "--frame", "1"});
  EXPECT_NE(missing.out.find("zarnhost demo: every frame's preview is empty: the scene file /no/such/scene.scn "
                             "does not exist\n"),
            std::string::npos)
      << missing.out;
}

// A time or a speed that is no finite number names no frame, and a folder
// is no scene file: each is refused with what is wrong (before, "nan" showed
// some frame and exited 0, and a folder was reported as no such file).
TEST(DemoVerbTest, ArgumentsThatNameNoFrameOrNoSceneFileAreRefused) {
  const std::string folder = scenetest::scratchDir("a_folder");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string said;  // the last line
  } cases[] = {
      {{"--scene", kExample, "--frame", "nan"}, 2, "zarnhost demo: --frame needs a finite number, not nan"},
      {{"--scene", kExample, "--frame", "-inf"}, 2, "zarnhost demo: --frame needs a finite number, not -inf"},
      {{"--scene", kExample, "--frame", "1e999"}, 2, "zarnhost demo: --frame needs a finite number, not 1e999"},
      {{"--scene", kExample, "--speed", "nan"}, 2, "zarnhost demo: --speed needs a finite number, not nan"},
      {{"--scene", kExample, "--offset", "inf"}, 2, "zarnhost demo: --offset needs a finite number, not inf"},
      {{"--scene", folder, "--frame", "1"}, 1, "zarnhost demo: the scene " + folder + " is a folder, not a scene file"},
      // A file name that is the next option: the value is missing (before,
      // "--flip" was taken for the OBJ's name).
      {{"--scene", kExample, "--obj", "--flip"},
       2,
       "zarnhost demo: --obj needs a file name, not the option --flip (a file whose name begins with '-' is named "
       "./--flip)"},
      {{"--scene", "--frame", "1"},
       2,
       "zarnhost demo: --scene needs a file name, not the option --frame (a file whose name begins with '-' is named "
       "./--frame)"},
  };
  for (const Case& c : cases) {
    const ztest::ProgramRun r = demo(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << testing::PrintToString(c.args) << "\n" << r.out;
    EXPECT_EQ(r.out, c.said + "\n") << testing::PrintToString(c.args);
  }
}

// The frame line's box starts at infinity on every axis: coordinates that
// are all +inf give inf as their low bound too (before, 1.79769e+308, where
// the box started), an axis whose every coordinate is NaN has none (nan), and
// the points that are not finite are counted (before, NaN points left the
// box without a word, while the OBJ wrote them).
TEST(DemoVerbTest, TheBoxSaysWhenPointsAreNotFinite) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<ZUtils::Vector> points;  // one triangle
    std::string box;                     // how the line goes on after "faces 1"
  } cases[] = {
      {"finite", {{0, 0, 0}, {1, 2, 3}, {-1, 0, 1}}, "  bbox (-1, 0, 0) - (1, 2, 3)\n"},
      // The node's transform takes inf times 0 into y and z, which are then NaN.
      {"every x +inf",
       {{inf, 0, 0}, {inf, 2, 3}, {inf, 0, 1}},
       "  bbox (inf, nan, nan) - (inf, nan, nan)  points not finite: 3\n"},
      {"one point NaN",
       {{0, 0, 0}, {nan, nan, nan}, {1, 1, 1}},
       "  bbox (0, 0, 0) - (1, 1, 1)  points not finite: 1\n"},
      {"every point NaN",
       {{nan, nan, nan}, {nan, nan, nan}, {nan, nan, nan}},
       "  bbox (nan, nan, nan) - (nan, nan, nan)  points not finite: 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = scenetest::scratchDir(std::string("box_") + c.what);
    scenehost::VoxelGeometry g;
    g.vertices = c.points;
    g.triangles = {0, 1, 2};
    ASSERT_TRUE(scenehost::writeZnmesh(dir + "/m.znmesh", {g}));
    const std::string scene = scenetest::writeFile(
        dir, "s.scn",
        "GeomMeshFile m { file = \"m.znmesh\"; }\n"
        "Node n { geometry = m; transform = Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), "
        "Vector(0, 0, 0)); }\n");
    const ztest::ProgramRun r = demo({"--scene", scene, "--frame", "1"});
    EXPECT_NE(r.out.find("time 1  frame 1  vertices 3  faces 1" + c.box), std::string::npos) << r.out;
  }
}
