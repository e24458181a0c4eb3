// What showing a frame costs the system once the frames before it had its
// size: the outMesh arrays are written where the last frame's were, and
// the mesh data takes memory the frame before last left, so the fresh
// pages of a compute do not grow with the frame.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "tests/common/child_peak.h"
#include "tests/src/zarnscene_node/scene_host_util.h"

using scenehost::SceneHostTest;

namespace {

// A grid of side x side quads, 2 side^2 triangles.
void gridMesh(int side, std::vector<ZUtils::Vector>* points, std::vector<int>* faces) {
  const int row = side + 1;
  for (int j = 0; j <= side; ++j)
    for (int i = 0; i <= side; ++i) points->push_back(ZUtils::Vector(float(i), float(j), 0.0f));
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) {
      const int a = i + j * row, b = a + 1, c = a + row + 1, d = a + row;
      for (int v : {a, b, c, a, c, d}) faces->push_back(v);
    }
  }
}

const int kSide = 17;
const int kTriangles = 2 * kSide * kSide;

// `nodes` Nodes placing one mesh of kTriangles triangles, each moved along x as
// the frames go, so that every frame's points differ from the last's.
fake::Builder placements(int nodes) {
  return [nodes](fake::Scene& s) {
    std::vector<ZUtils::Vector> points;
    std::vector<int> faces;
    gridMesh(kSide, &points, &faces);
    fake::Object& m =
        s.add("GeomStaticMesh", "tile").prop("vertices", fake::vectors(points)).prop("faces", fake::ints(faces));
    for (int n = 0; n < nodes; ++n) {
      s.add("Node", "n" + std::to_string(n))
          .prop("geometry", fake::objectRef(&m))
          .prop("transform", fake::transformAt([n](double t) { return fake::offsetTransform(t, 20.0 * n, 0); }));
    }
  };
}

}  // namespace

// Frames of 10 and of 300 Nodes (17,340 and 520,200 points): the
// compute of one more frame of the same size costs the larger no more than
// a sixteenth of the pages one copy of its points fills. A compute that
// copied the last frame's points before writing them, or that built each
// mesh in new arrays, took about 4,500 pages more for the larger frame.
TEST_F(SceneHostTest, FreshPagesOfAFrameTheSizeOfTheLastDoNotGrowWithIt) {
  const int sizes[2] = {10, 300};
  long faults[2] = {0, 0};
  // Every preview triangle has three points of its own.
  const int vertices[2] = {sizes[0] * 3 * kTriangles, sizes[1] * 3 * kTriangles};
  MObject xform = host.createNode("transform", "preview");
  MObject shape = host.createNode("mesh", "previewShape", xform);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(sizes[k]);
    const std::string path = sceneFile("placements" + std::to_string(sizes[k]) + ".scn", placements(sizes[k]));
    int shown = 0;
    double firstX = 0;  // the first point's x at frame 1
    auto showFrame = [&](int frame) {
      if (!host.setCurrentTime(frame)) return false;
      MFnMesh mesh(host.plug(shape, "outMesh").asMObject());
      MPoint first;
      shown = mesh.numVertices();
      if (shown <= 0 || !mesh.getPoint(0, first)) return false;
      if (frame == 1) firstX = first.x;
      return first.x == firstX + (frame - 1);
    };
    bool ok = false;
    faults[k] = ztest::childMinorFaults(
        [&] {
          // As the host's C library first sets itself: each large block
          // mapped afresh and given back when freed.
          mallopt(M_MMAP_THRESHOLD, 128 * 1024);
          MObject node = sceneNode(path, 1, 8);
          bool warm = host.connect(node, "outMesh", shape, "inMesh") &&
                      host.connect(host.timeNode(), "outTime", node, "inputTime");
          for (int frame = 1; frame <= 4 && warm; ++frame) warm = showFrame(frame);
          if (!warm) shown = -1;
        },
        [&] { return shown == vertices[k] && showFrame(5); }, &ok);
    ASSERT_GE(faults[k], 0) << "the child did not end normally";
    ASSERT_TRUE(ok) << "the frames did not show, or not with " << vertices[k] << " points";
  }
  const long pagesOfPoints = static_cast<long>(vertices[1]) * static_cast<long>(sizeof(MPoint)) / 4096;
  EXPECT_LE(faults[1], faults[0] + pagesOfPoints / 16)
      << "frames of " << vertices[0] << " and " << vertices[1] << " points took " << faults[0] << " and " << faults[1]
      << " fresh pages";
}
