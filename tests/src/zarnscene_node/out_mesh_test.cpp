// The node's outMesh through the host: frame mapping, transforms, the axis
// turn, joined records, truncation of times, camera mode and cached frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "scene/scene_cache.h"
#include "src/preview_mesh/preview_mesh_build.h"
#include "tests/src/zarnscene_node/scene_host_util.h"

using scenehost::SceneHostTest;
using scenehost::Shown;

// The framed scene's one triangle is read back through every point's x, which each mapping case
// expects to equal the frame it should show, so a wrong mapping shows as a wrong x on all three
// points.
TEST_F(SceneHostTest, AnimationTypesMapTheTimeToTheShownFrame) {
  const std::string path = sceneFile("framed.scn", scenehost::framedScene);
  MObject node = sceneNode(path, 0, 40);
  for (const scenehost::AnimCase& c : scenehost::frameMappingCases()) {
    SCOPED_TRACE(scenehost::describe(c));
    ASSERT_TRUE(scenehost::setAnimation(host, node, c));
    Shown s = scenehost::shown(host, node);
    ASSERT_EQ(s.faces, 1);
    ASSERT_EQ(s.vertices, 3);
    for (const MPoint& p : s.points) EXPECT_EQ(p.x, c.frame);
  }
  // A count of 1 after all cases means only the first pull parsed the scene; every other mapping
  // read frames already stored.
  EXPECT_EQ(fake::stats().parsed, 1) << "frames come from the cache after the first load";
}

// Far times saturate to the int range before the mapping (Loop over 100
// frames gives 47 and 52 there, both above the stored 0..19).
TEST_F(SceneHostTest, TimesAreCutTowardZero) {
  const std::string path = sceneFile("framed.scn", scenehost::framedScene);
  MObject node = sceneNode(path, 0, 20);
  // With animStart at 0 an in-range time shows the stored frame of the same number, as 3.0 shows
  // 3.
  ASSERT_TRUE(host.setInt(node, "animStart", 0));
  struct {
    double time;
    double x;
  } cases[] = {{12.9, 12}, {-0.5, 0}, {3.0, 3}, {0.99, 0}, {1e12, 19}, {-1e12, 19}};
  for (auto& c : cases) {
    ASSERT_TRUE(host.setTime(node, "inputTime", MTime(c.time)));
    Shown s = scenehost::shown(host, node);
    ASSERT_EQ(s.vertices, 3) << c.time;
    EXPECT_EQ(s.points[0].x, c.x) << c.time;
  }
}

TEST_F(SceneHostTest, TransformAndAxisTurnOfThePoints) {
  const std::string path = sceneFile("flip.scn", [](fake::Scene& s) {
    fake::Object& m = s.add("GeomStaticMesh", "m")
                          .prop("vertices", fake::vectors({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}))
                          .prop("faces", fake::ints({0, 1, 2}));
    s.add("Node", "n").prop("geometry", fake::objectRef(&m)).prop("transform", fake::transformAt([](double) {
                                                                    return fake::offsetTransform(1, 2, 3);
                                                                  }));
  });
  MObject node = sceneNode(path, 1, 1);
  Shown plain = scenehost::shown(host, node);
  ASSERT_EQ(plain.vertices, 3);
  // The Node adds (1, 2, 3), so vertex (1, 0, 0) shows as (2, 2, 3) and (0, 1, 0) as (1, 3, 3).
  EXPECT_EQ(plain.points[0], MPoint(2, 2, 3));
  EXPECT_EQ(plain.points[1], MPoint(1, 3, 3));
  ASSERT_TRUE(host.setBool(node, "FlipAxis", true));
  Shown flipped = scenehost::shown(host, node);
  ASSERT_EQ(flipped.vertices, 3);
  // With FlipAxis on, point 0, at (2, 2, 3) once moved, shows within 1e-6 as (2, 3, 2).
  EXPECT_NEAR(flipped.points[0].x, 2, 1e-6);
  EXPECT_NEAR(flipped.points[0].y, 3, 1e-6);
  EXPECT_NEAR(flipped.points[0].z, 2, 1e-6);
  // The residues are those of single precision, not zero.
  EXPECT_NE(flipped.points[0].x, 2.0);

  // Each of the nine matrix elements is compared by its exact bit pattern, so any change in the
  // single-precision values fails here even while the points still pass the 1e-6 checks above.
  const uint32_t bits[9] = {0x2709ADED, 0x333BBD2E, 0x3F800000, 0x3F800000, 0xB33BBD2E,
                            0x00000000, 0x333BBD2E, 0x3F800000, 0xB33BBD2E};
  for (int k = 0; k < 9; ++k) {
    float f = ZarnPipe::axisFlipMatrix().element(k);
    uint32_t b;
    // memcpy reads the float's bits without breaking aliasing rules.
    std::memcpy(&b, &f, 4);
    EXPECT_EQ(b, bits[k]) << "element " << k;
  }
}

TEST_F(SceneHostTest, RecordsOfSeveralNodesJoinIntoOneMesh) {
  const std::string path = sceneFile("two.scn", [](fake::Scene& s) {
    fake::Object& a = s.add("GeomStaticMesh", "a")
                          .prop("vertices", fake::vectors({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}))
                          .prop("faces", fake::ints({0, 1, 2, 2, 1, 3}));
    fake::Object& b = s.add("GeomStaticMesh", "b")
                          .prop("vertices", fake::vectors({{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}))
                          .prop("faces", fake::ints({0, 1, 2}));
    s.add("Node", "na").prop("geometry", fake::objectRef(&a));
    s.add("Node", "nb").prop("geometry", fake::objectRef(&b));
  });
  MObject node = sceneNode(path, 1, 1);
  Shown s = scenehost::shown(host, node);
  // Nine vertices from seven distinct points: each of the three triangles gets three points of its
  // own, numbered in order, so connects runs 0..8.
  ASSERT_EQ(s.faces, 3);
  ASSERT_EQ(s.vertices, 9);
  EXPECT_EQ(s.connects, std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8}));
  // Mesh a's two triangles fill points 0..5, so point 6 is b's first vertex, unmoved because
  // neither Node has a transform.
  EXPECT_EQ(s.points[6], MPoint(5, 0, 0));
}

TEST_F(SceneHostTest, CameraModeAndChangedLimitsDoNotReload) {
  const std::string path = sceneFile("framed.scn", scenehost::framedScene);
  MObject node = sceneNode(path, 1, 5);
  ASSERT_TRUE(host.setTime(node, "inputTime", MTime(3.0)));
  ASSERT_TRUE(host.setInt(node, "animStart", 0));
  EXPECT_EQ(scenehost::shown(host, node).points[0].x, 3);
  EXPECT_EQ(fake::stats().parsed, 1);
  // New limits recompute outMesh from what is stored: frame 9 shows the last stored frame, 5.
  ASSERT_TRUE(host.setInt(node, "frameStartLimit", 8));
  ASSERT_TRUE(host.setInt(node, "frameCache", 3));
  ASSERT_TRUE(host.setTime(node, "inputTime", MTime(9.0)));
  // Counting computes around one pull shows that each attribute change costs exactly one outMesh
  // compute.
  const int before = host.computeCount(node, "outMesh");
  EXPECT_EQ(scenehost::shown(host, node).points[0].x, 5);
  EXPECT_EQ(host.computeCount(node, "outMesh"), before + 1);
  EXPECT_EQ(fake::stats().parsed, 1);
  // Neither the start limit nor the cache size loaded or dropped a frame: the stored frames are
  // still 1..5.
  EXPECT_EQ(ZarnPipe::sceneCache().find(path.c_str())->frameNumbers(), std::vector<int>({1, 2, 3, 4, 5}));
  // The end limit is read by nothing: recomputed, the same mesh.
  ASSERT_TRUE(host.setInt(node, "frameEndLimit", 2));
  EXPECT_EQ(scenehost::shown(host, node).points[0].x, 5);
  EXPECT_EQ(host.computeCount(node, "outMesh"), before + 2);
  EXPECT_EQ(fake::stats().parsed, 1);

  ASSERT_TRUE(host.setEnum(node, "mode", "Camera"));
  // In Camera mode outMesh is no longer served, while outViewTransform still computes.
  EXPECT_EQ(host.pull(node, "outMesh"), MStatus::kUnknownParameter);
  EXPECT_TRUE(host.pull(node, "outViewTransform"));
}

TEST_F(SceneHostTest, AMissingFileShowsAnEmptyMeshAndIsTriedAgain) {
  MObject node = sceneNode(scenetest::scratchDir() + "/absent.scn", 1, 2);
  // The missing-file message goes to stdout, captured across both pulls.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(host.pull(node, "outMesh"));
  Shown s = scenehost::shown(host, node);
  ASSERT_TRUE(host.setTime(node, "inputTime", MTime(2.0)));
  EXPECT_TRUE(host.pull(node, "outMesh"));
  std::string out = testing::internal::GetCapturedStdout();
  // The node still gives a mesh, with no faces and no vertices, rather than failing the pull.
  EXPECT_EQ(s.faces, 0);
  EXPECT_EQ(s.vertices, 0);
  // Searching again from just past the first match needs a second message, which only a fresh load
  // attempt on the second compute would print.
  size_t first = out.find("doesn't exist!");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(out.find("doesn't exist!", first + 1), std::string::npos) << "the next compute tries again";
}

TEST_F(SceneHostTest, AFailedMeshCreateIsReportedAndReturned) {
  const std::string path = sceneFile("framed.scn", scenehost::framedScene);
  MObject node = sceneNode(path, 1, 1);
  // With mesh creation failing in the host, the pull returns kFailure and stderr carries the
  // host's API error text.
  host.injectFault(zmaya::Fault::MeshCreate);
  testing::internal::CaptureStderr();
  EXPECT_EQ(host.pull(node, "outMesh"), MStatus::kFailure);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("API error detected in"), std::string::npos);
  host.clearFaults();
}
