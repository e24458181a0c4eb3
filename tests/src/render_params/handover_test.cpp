// The render hand-over end to end: a scene node in the host, its zarnGeomInfo
// set to the renderer stand-in's geometry info, zarnGeomResult pulled.
#include <gtest/gtest.h>
#include <maya/MFnPlugin.h>
#include <maya/MFnTypedAttribute.h>
#include <maya/MMatrix.h>
#include <maya/MPlug.h>
#include <maya/MPxNode.h>

#include <cmath>
#include <ostream>
#include <string>

#include "maya/host/host.h"
#include "renderer/testing/stand_in.h"
#include "src/module/entry_points.h"
#include "src/render_params/axis_matrix.h"

namespace {

using zrender::StandInConfig;
using zrender::StandInGeomInfo;

// A translate and a rotation about z by 30 degrees, as Maya stores them (row vectors).
MMatrix localMatrix() {
  // The upper 3x3 turns about z by 30 degrees (cos and sin of pi/6, with -sin in row 1 as row
  // vectors need), and row 3 holds the translation (4.5, -2, 7.25) that the offset checks later
  // trace.
  const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  const double m[4][4] = {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {4.5, -2.0, 7.25, 1}};
  return MMatrix(m);
}

// Parent of T. Its upper 3x3 sends x to x, y to z and z to -y, a quarter turn about x. Row 3 adds
// (100, 0.5, -3), so a wrong multiplication order shows up at once in the world offset.
MMatrix parentMatrix() {
  const double m[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {100.0, 0.5, -3.0, 1}};
  return MMatrix(m);
}

class HandOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zrender::resetCallCounts();
    ASSERT_TRUE(host.loadPlugin("ZarnSceneLinked", initializePlugin, uninitializePlugin));
    node = host.createNode("ZarnScene", "scene1");
    ASSERT_FALSE(node.isNull());
  }

  // The preview shown by a mesh shape under T, T under a parent P.
  void buildPreviewShape() {
    // P, then T under P, then the shape under T. T's world matrix is built from two matrices, so
    // the test can tell a composed world matrix from T's own local one.
    MObject parent = host.createNode("transform", "P");
    transform = host.createNode("transform", "T", parent);
    MObject shape = host.createNode("mesh", "previewShape", transform);
    ASSERT_TRUE(host.setMatrix(parent, "matrix", parentMatrix()));
    ASSERT_TRUE(host.setMatrix(transform, "matrix", localMatrix()));
    // The tests expect T's world matrix to be handed over while outMesh feeds this shape, and the
    // identity when outMesh feeds nothing. lastError explains a refused connection.
    ASSERT_TRUE(host.connect(node, "outMesh", shape, "inMesh")) << host.lastError();
  }

  // Pulls zarnGeomResult and answers what went to standard output.
  std::string pullResult(MStatus* status) {
    // Capture starts before the pull so that whatever compute prints is returned. The status goes
    // out through the pointer because the string takes the return value.
    testing::internal::CaptureStdout();
    *status = host.pull(node, "zarnGeomResult");
    return testing::internal::GetCapturedStdout();
  }

  // The fixture is built anew for each test, so loaded plug-ins and nodes never carry over from
  // one test to the next.
  zhost::Host host;
  MObject node;
  // Set only by buildPreviewShape; tests that skip it leave it null.
  MObject transform;
};

TEST_F(HandOverTest, HandsTheElevenParametersInOrder) {
  buildPreviewShape();
  // Each setting gets a value that can be told apart in what the plug-in receives. For example,
  // "Ping-Pong" must come back as anim_type 2, and UseTransform false as use_transform 0.
  ASSERT_TRUE(host.setString(node, "FilePath", "shots/sh010/set.zscn"));
  ASSERT_TRUE(host.setBool(node, "UseTransform", false));
  ASSERT_TRUE(host.setBool(node, "AddNodes", false));
  ASSERT_TRUE(host.setBool(node, "AddLights", false));
  ASSERT_TRUE(host.setBool(node, "AddEnvironment", true));
  ASSERT_TRUE(host.setEnum(node, "animationType", "Ping-Pong"));
  // Values no float holds exactly: the plugs' floats must arrive to the bit.
  ASSERT_TRUE(host.setDouble(node, "animSpeed", 2.1));
  ASSERT_TRUE(host.setDouble(node, "animOffset", 0.3));
  ASSERT_TRUE(host.setInt(node, "animStart", 7));
  ASSERT_TRUE(host.setInt(node, "animLength", 42));
  StandInGeomInfo info;
  ASSERT_TRUE(host.setAddress(node, "zarnGeomInfo", static_cast<ZarnGeomInfo*>(&info)));

  MStatus status;
  // A successful hand-over prints nothing, writes 1 to zarnGeomResult and leaves that plug clean.
  EXPECT_EQ(pullResult(&status), "");
  ASSERT_TRUE(status);
  EXPECT_EQ(host.plug(node, "zarnGeomResult").asInt(), 1);
  EXPECT_FALSE(host.isDirty(node, "zarnGeomResult"));

  // A single plug-in is created, and it is requested under the type name ZarnScene.
  ASSERT_EQ(info.plugins().size(), 1u);
  EXPECT_EQ(info.requestedTypes(), std::vector<std::string>{"ZarnScene"});
  zrender::StandInPlugin& plugin = *info.plugins()[0];
  // The names are compared index by index, so order is part of the contract. use_transform and
  // transform come last although UseTransform was set first.
  const char* expectedNames[] = {"filepath",    "add_nodes",     "add_lights",  "add_environment",
                                 "anim_type",   "anim_speed",    "anim_offset", "anim_start",
                                 "anim_length", "use_transform", "transform"};
  ASSERT_EQ(plugin.received().size(), 11u);
  for (size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(plugin.received()[i].name, expectedNames[i]) << i;
    EXPECT_EQ(plugin.received()[i].result, 1) << expectedNames[i];
  }
  EXPECT_EQ(plugin.parameterList()->count(), 11);

  // Integer parameters: booleans arrive as 0 or 1, the enum as its index, and start and length
  // unchanged.
  struct IntRow {
    const char* name;
    int value;
  } ints[] = {{"add_nodes", 0},  {"add_lights", 0},   {"add_environment", 1}, {"anim_type", 2},
              {"anim_start", 7}, {"anim_length", 42}, {"use_transform", 0}};
  for (const IntRow& r : ints) {
    ZUtils::ZarnPluginParameter* p = plugin.getParameter(r.name);
    ASSERT_NE(p, nullptr) << r.name;
    EXPECT_EQ(p->getParamType(0), ZUtils::kParamTypeInt) << r.name;
    EXPECT_EQ(p->getInt(0, 0.0), r.value) << r.name;
  }
  // The expected values are the float literals, not the doubles set above, and EXPECT_EQ is exact.
  // The parameter must therefore carry the float the plug holds with no further rounding.
  for (auto [name, value] : {std::pair<const char*, float>{"anim_speed", 2.1f}, {"anim_offset", 0.3f}}) {
    ZUtils::ZarnPluginParameter* p = plugin.getParameter(name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->getParamType(0), ZUtils::kParamTypeFloat) << name;
    EXPECT_EQ(p->getFloat(0, 0.0), value) << name;
  }
  // The file path arrives as a string parameter holding the same text.
  ZUtils::ZarnPluginParameter* path = plugin.getParameter("filepath");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->getParamType(0), ZUtils::kParamTypeString);
  EXPECT_STREQ(path->getString(0, 0.0), "shots/sh010/set.zscn");

  // The world matrix of T: Maya's rows are the columns, row 3 the offset.
  ZUtils::ZarnPluginParameter* xf = plugin.getParameter("transform");
  ASSERT_NE(xf, nullptr);
  EXPECT_EQ(xf->getParamType(0), ZUtils::kParamTypeTransform);
  // With row vectors, local times parent maps a point in T's space through T first and then P,
  // which gives T's world matrix.
  const MMatrix world = localMatrix() * parentMatrix();
  const ZUtils::TraceTransform got = xf->getTransform(0, 1.0);
  for (int i = 0; i < 3; ++i) {
    // The handed matrix is single precision, so each element must equal the float-rounded double
    // element. m[i] lines up with Maya's row i.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(got.m[i][k], static_cast<float>(world(i, k))) << i << "," << k;
  }
  // The offset stays in double and must match the world row 3 exactly.
  EXPECT_EQ(got.offset.x, world(3, 0));
  EXPECT_EQ(got.offset.y, world(3, 1));
  EXPECT_EQ(got.offset.z, world(3, 2));
  // Worked: the local offset (4.5, -2, 7.25) turned by P (y to z, z to -y) is (4.5, -7.25, -2).
  // Adding (100, 0.5, -3) gives x 104.5 and y -6.75.
  EXPECT_NEAR(got.offset.x, 100.0 + 4.5, 1e-12);
  EXPECT_NEAR(got.offset.y, 0.5 - 7.25, 1e-12);

  // The hand-over neither computed the preview nor loaded the scene.
  EXPECT_EQ(host.computeCount(node, "outMesh"), 0);
  EXPECT_TRUE(host.progressEvents().empty());
}

TEST_F(HandOverTest, FlipAxisTurnsTheWorldMatrixByTheAxisMatrix) {
  buildPreviewShape();
  // With FlipAxis set, the axis matrix is applied to the world matrix before the hand-over.
  ASSERT_TRUE(host.setBool(node, "FlipAxis", true));
  StandInGeomInfo info;
  ASSERT_TRUE(host.setAddress(node, "zarnGeomInfo", static_cast<ZarnGeomInfo*>(&info)));
  MStatus status;
  pullResult(&status);
  ASSERT_TRUE(status);
  ASSERT_EQ(info.plugins().size(), 1u);
  const ZUtils::TraceTransform got = info.plugins()[0]->getParameter("transform")->getTransform(0, 0.0);

  // M times F applied to p is M applied to F p = (p.y, p.z, p.x), up to F's residues.
  const MMatrix world = localMatrix() * parentMatrix();
  // Worked: p = (1, -2, 0.5) gives F p = (-2, 0.5, 1). The expected value is world's upper 3x3
  // applied to that in row-vector form.
  const double p[3] = {1.0, -2.0, 0.5};
  const double fp[3] = {p[1], p[2], p[0]};
  const ZUtils::Vector q = got.m * ZUtils::Vector(float(p[0]), float(p[1]), float(p[2]));
  for (int r = 0; r < 3; ++r) {
    // world(j, r) is row j of the row-vector matrix, so summing over j with fp[j] gives component
    // r of F p mapped by world.
    const double expected = world(0, r) * fp[0] + world(1, r) * fp[1] + world(2, r) * fp[2];
    // The 1e-5 tolerance absorbs F's float residues and the float product.
    EXPECT_NEAR(q[r], expected, 1e-5) << r;
  }
  // Only the 3x3 part is turned: the offset must still equal world row 3 bit for bit.
  EXPECT_EQ(got.offset.x, world(3, 0)) << "the offset is not turned";
  EXPECT_EQ(got.offset.z, world(3, 2));
}

TEST_F(HandOverTest, UnconnectedOutMeshHandsTheIdentity) {
  // No preview shape is built, so outMesh is unconnected. The time 3.0 below shows the identity
  // does not depend on the time asked.
  StandInGeomInfo info;
  ASSERT_TRUE(host.setAddress(node, "zarnGeomInfo", static_cast<ZarnGeomInfo*>(&info)));
  MStatus status;
  pullResult(&status);
  ASSERT_TRUE(status);
  const ZUtils::TraceTransform got = info.plugins()[0]->getParameter("transform")->getTransform(0, 3.0);
  // Of the nine elements, k = 0, 4 and 8 lie on the diagonal, exactly those with k % 4 == 0.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(got.m.element(k), k % 4 == 0 ? 1.0f : 0.0f) << k;
  EXPECT_EQ(got.offset.x, 0.0);
  EXPECT_EQ(got.offset.y, 0.0);
  EXPECT_EQ(got.offset.z, 0.0);
}

// A dependency node (not in the DAG) that takes a mesh.
class MeshSink : public MPxNode {
 public:
  static void* creator() { return new MeshSink; }
  // A single mesh-typed attribute is enough for a connection from outMesh to be accepted.
  static MStatus initialize() {
    MFnTypedAttribute t;
    MObject inMesh = t.create("inMesh", "i", MFnData::kMesh);
    return addAttribute(inMesh);
  }
};

// The sink's type is registered and deregistered under the same MTypeId, so unloading removes it
// again.
MStatus initSinkPlugin(MObject obj) {
  MFnPlugin plugin(obj, "tests", "1.0");
  return plugin.registerNode("meshSink", MTypeId(0x7a001), MeshSink::creator, MeshSink::initialize);
}

MStatus uninitSinkPlugin(MObject obj) {
  MFnPlugin plugin(obj);
  return plugin.deregisterNode(MTypeId(0x7a001));
}

// A dependency node has no DAG path, so no world matrix can be found. The pull must still succeed,
// hand the identity, and only report the API error.
TEST_F(HandOverTest, OutMeshFeedingANodeOutsideTheDagHandsTheIdentity) {
  ASSERT_TRUE(host.loadPlugin("MeshSinkPlugin", initSinkPlugin, uninitSinkPlugin));
  MObject sink = host.createNode("meshSink", "sink");
  ASSERT_TRUE(host.connect(node, "outMesh", sink, "inMesh")) << host.lastError();
  StandInGeomInfo info;
  ASSERT_TRUE(host.setAddress(node, "zarnGeomInfo", static_cast<ZarnGeomInfo*>(&info)));
  // stderr is captured separately from stdout, because the API error report goes there and
  // pullResult captures only stdout.
  testing::internal::CaptureStderr();
  MStatus status;
  pullResult(&status);
  const std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(status) << "a path Maya cannot give is no reason to fail";
  // Only the file name is checked, not the line number, so the check survives edits to that source
  // file.
  EXPECT_NE(errors.find("API error detected in src/render_params/render_handover.cpp at line "), std::string::npos)
      << errors;
  ASSERT_EQ(info.plugins().size(), 1u);
  const ZUtils::TraceTransform got = info.plugins()[0]->getParameter("transform")->getTransform(0, 0.0);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(got.m.element(k), k % 4 == 0 ? 1.0f : 0.0f) << k;
  EXPECT_EQ(got.offset.x, 0.0);
}

struct FailureCase {
  const char* label;
  bool writeInfo;
  StandInConfig config;
  const char* message;
  int pluginsMade;
};

// gtest prints only the label when a case fails, instead of dumping the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class HandOverFailureTest : public HandOverTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HandOverFailureTest, PrintsItsMessageSetsNothingAndStaysDirty) {
  const FailureCase& c = GetParam();
  buildPreviewShape();
  StandInGeomInfo info(c.config);
  if (c.writeInfo) {
    ASSERT_TRUE(host.setAddress(node, "zarnGeomInfo", static_cast<ZarnGeomInfo*>(&info)));
  }
  MStatus status;
  // Each failure prints its message plus a newline, returns a failing status and leaves the result
  // dirty. No parameter list is made and no parameter is set.
  EXPECT_EQ(pullResult(&status), std::string(c.message) + "\n");
  EXPECT_FALSE(status);
  EXPECT_TRUE(host.isDirty(node, "zarnGeomResult"));
  EXPECT_EQ(static_cast<int>(info.plugins().size()), c.pluginsMade);
  EXPECT_EQ(zrender::callCounts().listSetParameter, 0);
  EXPECT_EQ(zrender::callCounts().newParameterList, 0);
}

// Sets only the two null switches, so every other StandInConfig field keeps its default.
StandInConfig configWith(bool nullManager, bool nullPlugin) {
  StandInConfig c;
  c.nullManager = nullManager;
  c.nullPlugin = nullPlugin;
  return c;
}

// The name generator uses the labels, so cases run as Messages/HandOverFailureTest.NullInfo and so
// on.
INSTANTIATE_TEST_SUITE_P(
    Messages, HandOverFailureTest,
    ::testing::Values(FailureCase{"NullInfo", false, configWith(false, false), "No ZarnGeomInfo!", 0},
                      FailureCase{"NullManager", true, configWith(true, false), "No PluginManager!", 0},
                      FailureCase{"NullPlugin", true, configWith(false, true), "Can't add ZarnAsset plugin!", 0}),
    [](const ::testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.label); });

// The connection is refused, so this node's zarnGeomInfo stays unset. The pull fails just as in
// the NullInfo case, and the other node's info gets no plug-in.
TEST_F(HandOverTest, GeomInfoCannotArriveThroughAConnection) {
  MObject other = host.createNode("ZarnScene", "scene2");
  StandInGeomInfo info;
  ASSERT_TRUE(host.setAddress(other, "zarnGeomInfo", static_cast<ZarnGeomInfo*>(&info)));
  EXPECT_FALSE(host.connect(other, "zarnGeomInfo", node, "zarnGeomInfo"));
  MStatus status;
  EXPECT_EQ(pullResult(&status), "No ZarnGeomInfo!\n");
  EXPECT_FALSE(status);
  EXPECT_TRUE(info.plugins().empty());
}

// Without a parameter list every set call answers 0. All eleven are still attempted, and the node
// still reports 1.
TEST_F(HandOverTest, ATypeWithoutParameterListStillHandsEveryParameter) {
  StandInConfig config;
  config.withParameterList = false;
  StandInGeomInfo info(config);
  ASSERT_TRUE(host.setAddress(node, "zarnGeomInfo", static_cast<ZarnGeomInfo*>(&info)));
  MStatus status;
  pullResult(&status);
  ASSERT_TRUE(status) << "the plug-in's answer is not the node's business";
  EXPECT_EQ(host.plug(node, "zarnGeomResult").asInt(), 1);
  ASSERT_EQ(info.plugins().size(), 1u);
  const auto& received = info.plugins()[0]->received();
  ASSERT_EQ(received.size(), 11u);
  for (const auto& r : received) EXPECT_EQ(r.result, 0) << r.name;
  EXPECT_EQ(zrender::callCounts().newParameterList, 0);
  // With no list, a lookup by name finds nothing.
  EXPECT_EQ(info.plugins()[0]->getParameter("filepath"), nullptr);
}

// The second pull finds the plug clean, so first keeps one plug-in. Writing a new address dirties
// the result, and the next pull makes a plug-in in second only.
TEST_F(HandOverTest, EachNewGeomInfoGetsANewPlugin) {
  StandInGeomInfo first, second;
  ASSERT_TRUE(host.setAddress(node, "zarnGeomInfo", static_cast<ZarnGeomInfo*>(&first)));
  MStatus status;
  pullResult(&status);
  ASSERT_TRUE(status);
  pullResult(&status);  // clean: nothing is handed over again
  EXPECT_EQ(first.plugins().size(), 1u);
  ASSERT_TRUE(host.setAddress(node, "zarnGeomInfo", static_cast<ZarnGeomInfo*>(&second)));
  EXPECT_TRUE(host.isDirty(node, "zarnGeomResult"));
  pullResult(&status);
  ASSERT_TRUE(status);
  EXPECT_EQ(first.plugins().size(), 1u);
  EXPECT_EQ(second.plugins().size(), 1u);
}

}  // namespace
