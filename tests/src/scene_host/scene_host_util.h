#pragma once
// A "ZarnScene" node in the stand-in host, fed by the in-memory parser, and
// what its outMesh shows.

#include <maya/MFnMesh.h>
#include <maya/MPointArray.h>

#include <string>
#include <vector>

#include "tests/src/plugin_fixture.h"
#include "tests/src/scene/fake_parser.h"
#include "tests/src/scene/scene_test_util.h"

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
  s.add("Node", "mover")
      .prop("geometry", fake::objectRef(&m))
      .prop("transform", fake::transformAt([](double t) { return fake::offsetTransform(t, 0, 0); }));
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
