#pragma once
// A "ZarnScene" node in the stand-in host, fed by the in-memory parser, and
// what its outMesh shows.

#include <maya/MFnMesh.h>
#include <maya/MPointArray.h>

#include <string>
#include <vector>

#include "tests/scene/fake_parser.h"
#include "tests/scene/scene_test_util.h"
#include "tests/src/plugin_fixture.h"

namespace scenehost {

struct Shown {
  int vertices = -1;
  int faces = -1;
  std::vector<MPoint> points;
  std::vector<int> connects;
};

inline Shown readMesh(const MObject& data) {
  Shown s;
  if (data.isNull()) return s;
  MFnMesh mesh(data);
  s.vertices = mesh.numVertices();
  s.faces = mesh.numPolygons();
  MPointArray pts;
  mesh.getPoints(pts);
  for (unsigned i = 0; i < pts.length(); ++i) s.points.push_back(pts[i]);
  MIntArray counts, connects;
  mesh.getVertices(counts, connects);
  for (unsigned i = 0; i < connects.length(); ++i) s.connects.push_back(connects[i]);
  return s;
}

inline Shown shown(zhost::Host& host, const MObject& node) { return readMesh(host.plug(node, "outMesh").asMObject()); }

// A Node whose triangle sits at x = 0 and whose transform moves it to x = frame.
inline void framedScene(fake::Scene& s) {
  fake::Object& m = s.add("GeomStaticMesh", "tri")
                        .prop("vertices", fake::vectors({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}))
                        .prop("faces", fake::ints({0, 1, 2}));
  s.add("Node", "mover").prop("geometry", fake::objectRef(&m)).prop("transform", fake::transformAt([](double t) {
                                                                      return fake::offsetTransform(t, 0, 0);
                                                                    }));
}

// A time mapped by the node's animation settings to the scene frame it shows,
// for a scene whose Node sits at x = frame with frames 0..39 stored (frames
// beyond them show the nearer end).
struct AnimCase {
  const char* type;
  int start, length;
  double offset, speed, time;
  int frame;
};

inline const std::vector<AnimCase>& frameMappingCases() {
  static const std::vector<AnimCase> cases = {
      {"Loop", 10, 4, 0, 1, 10, 10},
      {"Loop", 10, 4, 0, 1, 13, 13},
      {"Loop", 10, 4, 0, 1, 14, 10},
      {"Loop", 10, 4, 0, 1, 9, 13},
      {"Loop", 0, 10, 1.5, 0.5, 4, 3},
      {"Once", 10, 4, 0, 1, 100, 13},
      {"Once", 10, 4, 0, 1, 5, 10},
      {"Once", 10, 4, 0, 1, 12, 12},
      {"Ping-Pong", 0, 4, 0, 1, 0, 0},
      {"Ping-Pong", 0, 4, 0, 1, 3, 3},
      {"Ping-Pong", 0, 4, 0, 1, 4, 2},
      {"Ping-Pong", 0, 4, 0, 1, 5, 1},
      {"Ping-Pong", 0, 4, 0, 1, 6, 0},
      {"Ping-Pong", 0, 4, 0, 1, 7, 1},
      {"Ping-Pong", 10, 4, 0, 2, 10, 20},
      {"Still", 10, 100, 5, 1, 33, 15},
      {"Still", 10, 5, 0, 1, 33, 4},
      // One ping-pong frame has no period: the start frame.
      {"Ping-Pong", 3, 1, 0, 1, 7, 3},
      {"Ping-Pong", 3, 1, 2.5, 1, 0, 3},
      // Frames beyond the int range saturate; the stored 0..39 show their last.
      {"Ping-Pong", 10, 4, 0, 1e30, 10, 39},
  };
  return cases;
}

// Sets the node's animation settings and input time to those of a case.
inline testing::AssertionResult setAnimation(zhost::Host& host, const MObject& node, const AnimCase& c) {
  if (host.setEnum(node, "animationType", c.type) && host.setInt(node, "animStart", c.start) &&
      host.setInt(node, "animLength", c.length) && host.setDouble(node, "animOffset", c.offset) &&
      host.setDouble(node, "animSpeed", c.speed) && host.setTime(node, "inputTime", MTime(c.time)))
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << host.lastError();
}

inline std::string describe(const AnimCase& c) {
  return std::string(c.type) + " start " + std::to_string(c.start) + " length " + std::to_string(c.length) +
         " offset " + std::to_string(c.offset) + " speed " + std::to_string(c.speed) + " time " +
         std::to_string(c.time);
}

class SceneHostTest : public srctest::LinkedTest {
 protected:
  void SetUp() override {
    srctest::LinkedTest::SetUp();
    fake::install();
    fake::stats() = fake::Stats();
  }
  // Writes the scene file (the fake reads the registered builder) and returns its path.
  std::string sceneFile(const std::string& name, fake::Builder b, const std::string& sub = "") {
    fake::registerScene(name, std::move(b));
    return scenetest::writeFile(scenetest::scratchDir(sub), name);
  }
  MObject sceneNode(const std::string& path, int startLimit, int cache) {
    MObject n = host.createNode("ZarnScene");
    EXPECT_TRUE(host.setInt(n, "frameStartLimit", startLimit));
    EXPECT_TRUE(host.setInt(n, "frameCache", cache));
    EXPECT_TRUE(host.setString(n, "FilePath", path));
    return n;
  }
};

}  // namespace scenehost
