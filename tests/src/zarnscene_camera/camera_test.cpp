// The "ZarnSceneCameraTransform" node and its matrix.
#include <gtest/gtest.h>
#include <maya/MDagPath.h>
#include <maya/MFnAttribute.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnTypedAttribute.h>
#include <maya/MFnUnitAttribute.h>

#include "src/zarnscene_camera/zarnscene_camera.h"
#include "tests/src/plugin_fixture.h"

using CameraModuleTest = srctest::ModuleTest;
using CameraLinkedTest = srctest::LinkedTest;

// The camera transform's own attributes must come in exactly this order, with these long and short
// names. Beyond that it checks their data types, the hidden time input, no affects links, one
// inherited matrix attribute, and the defaults UseTransform on and FlipAxis off.
TEST_F(CameraModuleTest, AttributesInOrderAfterTheTransformOnes) {
  std::vector<MObject> own = host.attributes("ZarnSceneCameraTransform");
  struct Row {
    const char* name;
    const char* brief;
  } rows[] = {{"FilePath", "fPath"}, {"FlipAxis", "flipAxis"}, {"UseTransform", "useTm"}, {"inputTime", "inTime"}};
  ASSERT_EQ(own.size(), std::size(rows));
  for (size_t i = 0; i < own.size(); ++i) {
    MFnAttribute fn(own[i]);
    EXPECT_EQ(fn.name(), MString(rows[i].name));
    EXPECT_EQ(fn.shortName(), MString(rows[i].brief));
  }
  // Positions 0–3 follow the rows above: a string path, two booleans, then a time.
  EXPECT_EQ(MFnTypedAttribute(own[0]).attrType(), MFnData::kString);
  EXPECT_EQ(MFnNumericAttribute(own[1]).unitType(), MFnNumericData::kBoolean);
  EXPECT_EQ(MFnNumericAttribute(own[2]).unitType(), MFnNumericData::kBoolean);
  EXPECT_EQ(MFnUnitAttribute(own[3]).unitType(), MFnUnitAttribute::kTime);
  EXPECT_TRUE(MFnAttribute(own[3]).isHidden());
  // No attribute is declared to affect another, so setting any of them dirties nothing on the
  // node.
  EXPECT_TRUE(host.affects("ZarnSceneCameraTransform").empty());
  // Including inherited attributes adds exactly one more, the matrix.
  EXPECT_EQ(host.attributes("ZarnSceneCameraTransform", true).size(), own.size() + 1) << "the inherited matrix";

  MObject cam = host.createNode("ZarnSceneCameraTransform");
  EXPECT_TRUE(host.plug(cam, "UseTransform").asBool());
  EXPECT_FALSE(host.plug(cam, "FlipAxis").asBool());
  // Distinct from the scene node's attributes of the same names.
  for (const MObject& a : host.attributes("ZarnScene"))
    for (const MObject& b : own) EXPECT_NE(a, b);
}

// All four attributes are routed through validateAndSetValue. The lists are sorted before
// comparing, so only membership is checked, not order.
TEST_F(CameraModuleTest, SettingsGoThroughValidateAndSet) {
  std::vector<std::string> expected = {"FilePath", "FlipAxis", "UseTransform", "inputTime"};
  std::vector<std::string> recorded = host.validateAndSetAttributes("ZarnSceneCameraTransform");
  std::sort(expected.begin(), expected.end());
  std::sort(recorded.begin(), recorded.end());
  EXPECT_EQ(recorded, expected);
  MObject cam = host.createNode("ZarnSceneCameraTransform");
  MMatrix before = host.transformationMatrix(cam)->asMatrix();
  ASSERT_TRUE(host.setString(cam, "FilePath", "cam.scn"));
  ASSERT_TRUE(host.setBool(cam, "FlipAxis", true));
  ASSERT_TRUE(host.setTime(cam, "inputTime", MTime(5.0)));
  // Three sets were made, so three calls are expected: the time is counted along with the path and
  // the flag.
  EXPECT_EQ(host.validateAndSetCount(cam), 3);
  EXPECT_EQ(host.plug(cam, "FilePath").asString(), MString("cam.scn"));
  EXPECT_TRUE(host.plug(cam, "FlipAxis").asBool());
  // None of the settings alters the transformation matrix; it still equals the one read before
  // them.
  EXPECT_EQ(host.transformationMatrix(cam)->asMatrix(), before) << "settings change no matrix";
}

// Each node owns one matrix object. Asking twice returns the same pointer, and a second node gets
// a different one. Nodes can be deleted and recreated, and the module can still be unloaded and
// unmapped afterwards.
TEST_F(CameraModuleTest, MatrixObjectIsStableAndOwnedByTheHost) {
  MObject cam = host.createNode("ZarnSceneCameraTransform");
  MObject cam2 = host.createNode("ZarnSceneCameraTransform");
  MPxTransformationMatrix* m = host.transformationMatrix(cam);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(host.transformationMatrix(cam), m);
  EXPECT_NE(host.transformationMatrix(cam2), m);
  ASSERT_TRUE(host.deleteNode(cam));
  ASSERT_TRUE(host.deleteNode(cam2));
  MObject cam3 = host.createNode("ZarnSceneCameraTransform");
  ASSERT_NE(host.transformationMatrix(cam3), nullptr);
  ASSERT_TRUE(host.unloadPlugin(srctest::kModuleName));
  EXPECT_FALSE(zhost::Host::isModuleMapped(srctest::modulePath()));
}

// Linked into the test binary, the user node casts to the camera transform class. Its matrix casts
// to the camera matrix class and is the same pointer the node reports.
TEST_F(CameraLinkedTest, MatrixIsTheCameraMatrixType) {
  MObject cam = host.createNode("ZarnSceneCameraTransform");
  auto* xf = dynamic_cast<ZarnPipe::ZarnSceneCameraTransform*>(host.userNode(cam));
  ASSERT_NE(xf, nullptr);
  EXPECT_NE(dynamic_cast<ZarnPipe::ZarnSceneCameraMatrix*>(host.transformationMatrix(cam)), nullptr);
  EXPECT_EQ(xf->transformationMatrixPtr(), host.transformationMatrix(cam));
  MDagPath path;
  ASSERT_TRUE(MDagPath::getAPathTo(cam, path));
  // The node is its own transform on the DAG path.
  EXPECT_EQ(path.transform(), cam);
}
