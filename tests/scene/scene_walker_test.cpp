// The scene walker over an in-memory parser: which objects become records,
// what the records hold per frame, the progress it reports and its messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/path_utils.h"
#include "scene/scene_data.h"
#include "scene/scene_walker.h"
#include "tests/common/debug_lines.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unix_socket.h"
#include "tests/scene/fake_parser.h"
#include "tests/scene/scene_test_util.h"

using ZarnPipe::PreviewRecordList;
using ZarnPipe::ZarnSceneData;

namespace {

// The budget of a scene node's previews.
const int kBudget = 2000;

// Each progress call lands here as "<percent> <text>". SetUp clears it, and so do tests that load
// more than once, so a test sees only the calls of its own load.
std::vector<std::string> g_progress;

// The walker hands the percent over by pointer, so it is read at the moment of the call. For
// example, 33 with "Frame: 1" is stored as "33 Frame: 1".
void recordProgress(int* percent, const char* text) { g_progress.push_back(std::to_string(*percent) + " " + text); }

// A mesh of one triangle at (x, 0, 0), (x, 1, 0), (x, 2, 0).
fake::Object& addTriangle(fake::Scene& s, const std::string& name, float x = 0) {
  // One face over three vertices gives previewFaceCount 1 under kBudget. The x value shows up in
  // previewVertices[0].x, which lets a test tell which mesh a record came from.
  return s.add("GeomStaticMesh", name)
      .prop("vertices", fake::vectors({{x, 0, 0}, {x, 1, 0}, {x, 2, 0}}))
      .prop("faces", fake::ints({0, 1, 2}));
}

// Each test starts from a default-constructed fake::Stats, so counters such as created, destroyed
// and parsed count only that test's loads.
class WalkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::install();
    fake::stats() = fake::Stats();
    g_progress.clear();
  }
  // Registers the scene under a fresh file name and loads frames into a new ZarnSceneData.
  ZarnSceneData& load(fake::Builder b, int start, int count, const std::string& name = "walk.scn",
                      int faceBudget = kBudget) {
    // The builder is registered under the file name, and a file of that name is written in the
    // scratch directory, so the walker finds a real file on disk before it parses.
    fake::registerScene(name, std::move(b));
    path_ = scenetest::writeFile(scenetest::scratchDir(), name);
    // reset destroys any earlier ZarnSceneData. Tests that call load in a loop therefore get a
    // fresh object each time, while scene_ keeps the last one alive for the checks that follow.
    scene_.reset(new ZarnSceneData(path_.c_str()));
    // start and count are passed by pointer, so the walker writes to load's own copies and not to
    // the caller's. A return of 0 means the load went ahead; the failure tests below expect 1.
    result_ = scene_->loadFrames(&start, &count, faceBudget, recordProgress);
    return *scene_;
  }
  std::string path_;
  std::unique_ptr<ZarnSceneData> scene_;
  // The value -1 stays until a load has run, so a test that never loads cannot pass a check for 0
  // by accident.
  int result_ = -1;
};

}  // namespace

// Only Node objects become records: the LightOmni is skipped even though it has a geometry. A
// start of 3 with a count of 4 gives frames 3 to 6, and the records keep the order in which the
// nodes were added.
TEST_F(WalkerTest, OneRecordPerNodePerFrameWithItsTransformAtTheFrame) {
  ZarnSceneData& scene = load(
      [](fake::Scene& s) {
        fake::Object& m = addTriangle(s, "tri");
        s.add("Node", "moving")
            .prop("transform", fake::transformAt([](double t) { return fake::offsetTransform(t, 0, 0); }))
            .prop("geometry", fake::objectRef(&m));
        s.add("Node", "still").prop("geometry", fake::objectRef(&m));
        s.add("LightOmni", "light").prop("geometry", fake::objectRef(&m));
      },
      3, 4);
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(scene.frameNumbers(), std::vector<int>({3, 4, 5, 6}));
  for (int f = 3; f <= 6; ++f) {
    PreviewRecordList l = scene.getFrameMeshes(f);
    ASSERT_EQ(l.size(), 2u) << f;
    // offsetTransform(t, 0, 0) moves the node by t along x, so at frame 5 the first record's
    // offset.x is 5.
    EXPECT_EQ(l[0]->transform.offset.x, f);
    EXPECT_EQ(l[0]->transform.m[0].x, 1.0f);
    EXPECT_EQ(l[1]->transform.offset.x, 0.0) << "no transform: identity";
    EXPECT_EQ(l[0]->previewFaceCount, 1);
    EXPECT_EQ(l[0]->vertices.count, 0) << "source lists are let go once the preview is selected";
    EXPECT_EQ(l[0]->faces.count, 0);
  }
  // One parser is made and destroyed for all four frames. It is not made once per frame.
  EXPECT_EQ(fake::stats().created, 1);
  EXPECT_EQ(fake::stats().destroyed, 1) << "the parser lives only while loading";
  EXPECT_EQ(scene.parser(), nullptr);
  // The parser's include path is the directory that holds the scene file.
  EXPECT_EQ(fake::stats().includePaths, ZUtils::getDirectory(path_.c_str()).ptr());
}

// With 3 frames, the percents 33, 66 and 99 are checked for frames 1, 2 and 3 before "100 Done!".
// A count of 0 or -1 gives only the opening and closing calls.
TEST_F(WalkerTest, ProgressSequences) {
  auto empty = [](fake::Scene&) {};
  struct Case {
    int count;
    std::vector<std::string> expected;
  } cases[] = {
      {3, {"0 Loading...", "33 Frame: 1", "66 Frame: 2", "99 Frame: 3", "100 Done!"}},
      {0, {"0 Loading...", "100 Done!"}},
      {-1, {"0 Loading...", "100 Done!"}},
  };
  for (const Case& c : cases) {
    g_progress.clear();
    load(empty, 1, c.count);
    EXPECT_EQ(g_progress, c.expected) << c.count;
    // A count below 1 must leave the scene without frames.
    EXPECT_FALSE(scene_->hasFrames() && c.count < 1);
  }
  const int parsedBefore = fake::stats().parsed;
  g_progress.clear();
  // 200 frames give 202 calls: "Loading...", one call per frame, then "Done!". Each frame call
  // carries the percent 0.
  load(empty, 1, 200);
  ASSERT_EQ(g_progress.size(), 202u);
  for (int i = 1; i <= 200; ++i) EXPECT_EQ(g_progress[i], "0 Frame: " + std::to_string(i));
  EXPECT_EQ(g_progress.back(), "100 Done!");
  // All 200 frames come from a single parse.
  EXPECT_EQ(fake::stats().parsed, parsedBefore + 1);
  EXPECT_STREQ(ZarnPipe::lastFrameText(), "Frame: 200");
}

// The budget the caller gives bounds every preview of the load.
TEST_F(WalkerTest, TheGivenFaceBudgetBoundsThePreviews) {
  // There are 100 separate triangles. Triangle i has its vertices at (i, 0, 0), (i, 1, 0) and (i,
  // 2, 0) and its own indices 3i to 3i+2, so no vertex is shared.
  auto strip = [](fake::Scene& s) {
    std::vector<ZUtils::Vector> points;
    std::vector<int> indices;
    for (int i = 0; i < 100; ++i) {
      for (int c = 0; c < 3; ++c) {
        points.push_back(ZUtils::Vector(static_cast<float>(i), static_cast<float>(c), 0.0f));
        indices.push_back(3 * i + c);
      }
    }
    fake::Object& mesh =
        s.add("GeomStaticMesh", "m").prop("vertices", fake::vectors(points)).prop("faces", fake::ints(indices));
    s.add("Node", "n").prop("geometry", fake::objectRef(&mesh));
  };
  // At most a third of the budget of the 100 triangles.
  for (const auto& c : {std::pair<int, int>{200, 66}, {30, 10}, {2000, 100}}) {
    // The same file name is reused on purpose, so each pass registers the scene again and replaces
    // the previous ZarnSceneData.
    load(strip, 1, 1, "budget.scn", c.first);
    const PreviewRecordList records = scene_->getFrameMeshes(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->previewFaceCount, c.second) << "budget " << c.first;
  }
}

// Even with no frames to take, the file is still parsed once, and the load returns 0.
TEST_F(WalkerTest, ZeroFramesStillParsesOnce) {
  const int before = fake::stats().parsed;
  load([](fake::Scene&) {}, 5, 0);
  EXPECT_EQ(result_, 0);
  EXPECT_FALSE(scene_->hasFrames());
  EXPECT_EQ(fake::stats().parsed, before + 1);
}

TEST_F(WalkerTest, MissingFileAndMissingParserMessages) {
  ZarnSceneData scene("/no/such/folder/missing.scn");
  int start = 1, count = 3;
  testing::internal::CaptureStdout();
  // Two messages are checked here: one saying the file is missing, then one about the parser.
  // Progress stops after "0 Loading..." with no "Done!", and the call returns 1.
  EXPECT_EQ(scene.loadFrames(&start, &count, kBudget, recordProgress), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "File \"/no/such/folder/missing.scn\" doesn't exist!\n"
            "Parser initialization error for file: \"/no/such/folder/missing.scn\"!\n");
  EXPECT_EQ(g_progress, std::vector<std::string>({"0 Loading..."}));
  EXPECT_FALSE(scene.hasFrames());

  // A file that exists but no parser to read it.
  ZarnPipe::setSceneParserFactory(nullptr, nullptr);
  // This file does exist, so only the parser message is printed. A null progress callback is
  // accepted.
  std::string path = scenetest::writeFile(scenetest::scratchDir(), "exists.scn");
  ZarnSceneData noParser(path.c_str());
  testing::internal::CaptureStdout();
  EXPECT_EQ(noParser.loadFrames(&start, &count, kBudget, nullptr), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Parser initialization error for file: \"" + path + "\"!\n");
}

// A socket where a file was expected, as the scene or as a mesh file, is
// named as a socket: no open takes one, and the open's own reason ("No such
// device or address") would send the user looking for a device.
TEST_F(WalkerTest, ASocketAsSceneOrMeshFileIsNamedAsOne) {
  // BoundSocket puts a bound Unix socket at each path. The path then exists on disk, but it is not
  // a regular file.
  const ztest::TempDir dir("zarn_socket");
  const std::string sceneSocket = dir.file("socket.scn"), meshSocket = dir.file("socket.znmesh");
  const ztest::BoundSocket one(sceneSocket), two(meshSocket);
  ASSERT_TRUE(one.bound() && two.bound());
  ZarnSceneData scene(sceneSocket.c_str());
  int start = 1, count = 1;
  testing::internal::CaptureStdout();
  // For a scene that is a socket, the socket message comes first, then the parser message, and the
  // load returns 1.
  EXPECT_EQ(scene.loadFrames(&start, &count, kBudget, nullptr), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "File \"" + sceneSocket +
                                                        "\" cannot be read: it is a socket, not a regular file!\n"
                                                        "Parser initialization error for file: \"" +
                                                        sceneSocket + "\"!\n");

  // DebugLines gathers the debug output, and starting() keeps only the lines that begin with the
  // given prefix.
  ztest::DebugLines lines;
  load(
      [&](fake::Scene& s) {
        fake::Object& file = s.add("GeomMeshFile", "m").prop("file", fake::text(meshSocket));
        s.add("Node", "n").prop("geometry", fake::objectRef(&file));
      },
      1, 1, "socket_mesh.scn");
  // A socket given as a mesh file does not stop the load: the result stays 0, and exactly one
  // debug line names the socket.
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(lines.starting("Mesh file \""),
            std::vector<std::string>{"Mesh file \"" + meshSocket +
                                     "\" could not be read: it is a socket, not a regular file\n"});
}

// Displaced and smoothed meshes are resolved through their "mesh" property. d leads to a (x = 1)
// and sm leads to b (x = 2). dfile leads to a mesh file that cannot be found, and dnone's "mesh"
// is a number.
TEST_F(WalkerTest, DisplacedAndSmoothedMeshesAreFollowedToTheirMesh) {
  ZarnSceneData& scene = load(
      [](fake::Scene& s) {
        fake::Object& a = addTriangle(s, "a", 1);
        fake::Object& b = addTriangle(s, "b", 2);
        fake::Object& d = s.add("GeomDisplacedMesh", "d").prop("displacement_amount", fake::number(1));
        d.prop("mesh", fake::objectRef(&a));
        fake::Object& sm = s.add("GeomStaticSmoothedMesh", "sm").prop("mesh", fake::objectRef(&b));
        fake::Object& file = s.add("GeomMeshFile", "f").prop("file", fake::text("nowhere.znmesh"));
        fake::Object& dFile = s.add("GeomDisplacedMesh", "dfile").prop("mesh", fake::objectRef(&file));
        fake::Object& dNone = s.add("GeomDisplacedMesh", "dnone").prop("mesh", fake::number(3));
        s.add("Node", "n1").prop("geometry", fake::objectRef(&d));
        s.add("Node", "n2").prop("geometry", fake::objectRef(&sm));
        s.add("Node", "n3").prop("geometry", fake::objectRef(&dFile));
        s.add("Node", "n4").prop("geometry", fake::objectRef(&dNone));
      },
      1, 1);
  PreviewRecordList l = scene.getFrameMeshes(1);
  // Four nodes give three records. n4 makes none, because dnone's "mesh" is not an object
  // reference.
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0]->previewVertices[0].x, 1.0f);
  EXPECT_EQ(l[1]->previewVertices[0].x, 2.0f);
  // Displaced from a mesh file: a record with nothing in it.
  EXPECT_EQ(l[2]->previewFaceCount, 0);
}

// This test calls ZarnSceneEnumMesh directly on one object, with no load. enumProperties returns
// the number of properties the enumerator visited before it stopped.
TEST_F(WalkerTest, MeshListsByKind) {
  fake::Object facesOnly("GeomStaticMesh", "fo");
  facesOnly.prop("faces", fake::ints({0, 1, 2})).prop("other", fake::number(1));
  fake::Object wrongKind("GeomStaticMesh", "wk");
  wrongKind.prop("vertices", fake::number(4)).prop("faces", fake::text("0 1 2"));
  fake::Object failing("GeomStaticMesh", "fail");
  failing.prop("vertices", fake::failing())
      .prop("faces", fake::failing())
      .prop("vertices", fake::vectors({{9, 9, 9}, {9, 9, 9}, {9, 9, 9}}));
  struct Case {
    fake::Object* mesh;
    int visited, vertices, faces;
  } cases[] = {
      {&facesOnly, 2, 0, 3},  // "faces" without "vertices": enumerated to its end
      {&wrongKind, 2, 0, 0},  // lists of another kind are empty
      {&failing, 2, 0, 0},    // two names seen: the third property is never read
  };
  for (const Case& c : cases) {
    ZarnPipe::PreviewMeshRecord r;
    // The callback fills r, so each case starts from a new record whose lists are empty.
    ZarnPipe::ZarnSceneEnumMesh cb(&r, 1.0);
    EXPECT_EQ(c.mesh->enumProperties(cb), c.visited) << c.mesh->name;
    EXPECT_EQ(r.vertices.count, c.vertices) << c.mesh->name;
    EXPECT_EQ(r.faces.count, c.faces) << c.mesh->name;
  }
}

// Six nodes give four records. n3 (failing first geometry) and n4 (a number as geometry) make
// none, so the records are n0, n1, n5 and n6 in that order.
TEST_F(WalkerTest, PropertyKindsAndFailures) {
  ZarnSceneData& scene = load(
      [](fake::Scene& s) {
        fake::Object& facesOnly = s.add("GeomStaticMesh", "fo").prop("faces", fake::ints({0, 1, 2}));
        fake::Object& good = addTriangle(s, "good", 5);
        s.add("Node", "n0").prop("geometry", fake::objectRef(&facesOnly));
        // A transform of another kind keeps the identity.
        s.add("Node", "n1").prop("geometry", fake::objectRef(&good)).prop("transform", fake::number(2));
        // Only the first "geometry" counts; a failing one makes no record.
        s.add("Node", "n3").prop("geometry", fake::failing()).prop("geometry", fake::objectRef(&good));
        s.add("Node", "n4").prop("geometry", fake::number(1));
        s.add("Node", "n5").prop("geometry", fake::objectRef(&good)).prop("geometry", fake::failing());
        s.add("Node", "n6").prop("transform", fake::failing()).prop("geometry", fake::objectRef(&good));
      },
      1, 1);
  PreviewRecordList l = scene.getFrameMeshes(1);
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0]->previewFaceCount, 0) << "no vertices: nothing to show";
  // m[1].y is 1 and offset.x is 0: the number given as n1's transform is ignored and the identity
  // is kept.
  EXPECT_EQ(l[1]->transform.m[1].y, 1.0f);
  EXPECT_EQ(l[1]->transform.offset.x, 0.0);
  EXPECT_EQ(l[1]->previewVertices[0].x, 5.0f);
  // This is n5: its first geometry counts, and the failing second one is never read.
  EXPECT_EQ(l[2]->previewVertices[0].x, 5.0f);
  // This is n6: a failing transform leaves the identity and still gives a record.
  EXPECT_EQ(l[3]->transform.m[0].x, 1.0f);
}

// Each evaluated property is logged as a (name, time) pair. This shows that the material's and the
// camera's properties, including the camera's failing transform, are never read.
TEST_F(WalkerTest, OnlyNodesAreWalked) {
  fake::stats().recordEvaluations = true;
  fake::stats().evaluated.clear();
  load(
      [](fake::Scene& s) {
        fake::Object& m = addTriangle(s, "m");
        s.add("MtlSingleBRDF", "mtl").prop("geometry", fake::objectRef(&m));
        s.add("CameraPhysical", "cam").prop("transform", fake::failing());
        s.add("Node", "n").prop("geometry", fake::objectRef(&m));
      },
      2, 2);
  // Per frame: the Node's geometry, the mesh's two lists, and no transform.
  std::vector<std::pair<std::string, double>> want = {{"geometry", 2}, {"vertices", 2}, {"faces", 2},
                                                      {"geometry", 3}, {"vertices", 3}, {"faces", 3}};
  // Frames 2 and 3 come from a start of 2 and a count of 2. For each frame the node's geometry is
  // read first, then the mesh's vertices and faces, all at that frame's time.
  EXPECT_EQ(fake::stats().evaluated, want);
}

TEST_F(WalkerTest, ReloadingReplacesTheFrames) {
  ZarnSceneData& scene =
      load([](fake::Scene& s) { s.add("Node", "n").prop("geometry", fake::objectRef(&addTriangle(s, "m"))); }, 1, 5);
  EXPECT_EQ(scene.frameCount(), 5);
  int start = 10, count = 1;
  // A second loadFrames on the same object replaces frames 1 to 5 with frame 10 alone.
  EXPECT_EQ(scene.loadFrames(&start, &count, kBudget, nullptr), 0);
  EXPECT_EQ(scene.frameNumbers(), std::vector<int>({10}));
}

TEST_F(WalkerTest, AFailedParseKeepsItsObjectsAndTellsWhy) {
  // error builds an ErrorInfo with a plain message. quoting builds the message through
  // ZUtils::quotingPath, which also fills quotedPath.
  auto error = [](const char* file, int line, const char* message) {
    ZUtils::ErrorInfo e;
    e.file = file;
    e.line = line;
    e.message = message;
    return e;
  };
  // A reason that quotes a file's path, as the preprocessor writes one.
  auto quoting = [](const char* file, int line, const char* head, const std::string& path, const char* tail) {
    ZUtils::ErrorInfo e;
    e.file = file;
    e.line = line;
    e.message = ZUtils::quotingPath(head, path.c_str(), tail, &e.quotedPath);
    return e;
  };
  const std::string dir = scenetest::scratchDir();
  const std::string scene = dir + "/failing.scn";
  // The parser's normal form of a path on this system.
  auto winPath = [](std::string p) {
    for (char& c : p)
      if (c == '/') c = '\\';
    return p;
  };
  struct {
    ZUtils::ErrorInfo info;
    std::string text;
  } cases[] = {
      {error(scene.c_str(), 7, "expected a \";\""),
       "ZarnScene: error in \"" + scene + "\" at line 7: expected a \";\""},
      // A reference the parser could not resolve names no file or line.
      {error("", 0, "No object \"x\""), "ZarnScene: error in \"" + scene + "\": No object \"x\""},
      {error("", 0, ""), "ZarnScene: error in \"" + scene + "\""},
      // The parser's own form of a path is shown as this system writes it,
      // and the scene by the name it was given.
      {error("C:\\inc\\part.scn", 3, "bad"),
       "ZarnScene: error in \"C:/inc/part.scn\" at line 3: bad (loading \"" + scene + "\")"},
      {quoting(winPath(scene).c_str(), 2, "\"", winPath(dir + "/p.scn"), "\" is not a regular file"),
       "ZarnScene: error in \"" + scene + "\" at line 2: \"" + dir + "/p.scn\" is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The failure is keyed by the file name and is cleared right after the load. This way the
    // reload below parses with no error.
    fake::failures()["failing.scn"] = c.info;
    ZarnSceneData& loaded =
        load([](fake::Scene& s) { s.add("Node", "n").prop("geometry", fake::objectRef(&addTriangle(s, "m"))); }, 1, 2,
             "failing.scn");
    fake::failures().clear();
    // A parse that reports an error still returns 0, and the objects parsed so far become records.
    EXPECT_EQ(result_, 0) << "the file was parsed, if not to its end";
    EXPECT_EQ(loaded.parseErrorText(), c.text);
    EXPECT_EQ(loaded.getFrameMeshes(1).size(), 1u) << "what the parser made is shown";
    // The next load that parses forgets the failure.
    int start = 1, count = 1;
    // A later load that parses successfully clears parseErrorText.
    ASSERT_EQ(loaded.loadFrames(&start, &count, kBudget, nullptr), 0);
    EXPECT_EQ(loaded.parseErrorText(), "");
  }
}

TEST_F(WalkerTest, HugeRangesEndAtTheLastIntFrame) {
  // A start of INT32_MAX - 2 with a count of INT32_MAX is cut off at INT32_MAX, which gives three
  // frames and not INT32_MAX of them.
  ZarnSceneData& scene = load([](fake::Scene&) {}, INT32_MAX - 2, INT32_MAX);
  EXPECT_EQ(scene.frameNumbers(), std::vector<int>({INT32_MAX - 2, INT32_MAX - 1, INT32_MAX}));
}
