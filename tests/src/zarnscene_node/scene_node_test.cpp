// The "ZarnScene" node: attributes, dependencies, creation and deletion.
#include <gtest/gtest.h>
#include <maya/MFnAttribute.h>
#include <maya/MFnEnumAttribute.h>
#include <maya/MFnMatrixAttribute.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnTypedAttribute.h>
#include <maya/MFnUnitAttribute.h>
#include <maya/MPlug.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "src/zarnscene_node/node_state.h"
#include "src/zarnscene_node/zarnscene_node.h"
#include "tests/src/plugin_fixture.h"

namespace {

// Picks the function set checkAttribute uses to test an attribute's type, default and limits; Addr
// is a numeric attribute that holds a pointer, tested through MFnNumericAttribute::isAddr.
enum Kind { Bool, Int, Float, Enum, Time, String, Mesh, Matrix, Addr };

// NaN never equals itself, so rows with no limit are detected with std::isnan rather than compared
// with EXPECT_EQ.
constexpr double kNone = NAN;

// One expected attribute; the test pairs rows with host.attributes by index, so row order must
// follow the order in which the node adds its attributes.
struct AttrRow {
  const char* name;
  const char* brief;
  Kind kind;
  double defaultValue;  // numbers, enums, times
  const char* text;     // string default, or enum fields "A=0,B=1"
  double minimum;       // kNone: no hard minimum
  double softMaximum;   // kNone: no soft maximum
  // Each flag is compared with the matching MFnAttribute query; readability has no column because
  // every attribute is expected to be readable.
  bool storable, keyable, hidden, writable, connectable;
};

// In the order the node adds them. Readable is true for all.
const AttrRow kSceneAttrs[] = {
    {"mode", "md", Enum, 0, "Objects=0,Camera=1", kNone, kNone, true, false, false, true, true},
    {"FilePath", "fPath", String, 0, "", kNone, kNone, true, false, false, true, true},
    {"UseTransform", "useTm", Bool, 1, nullptr, kNone, kNone, true, false, false, true, true},
    {"FlipAxis", "flipAxis", Bool, 0, nullptr, kNone, kNone, true, false, false, true, true},
    {"AddNodes", "aNodes", Bool, 1, nullptr, kNone, kNone, true, false, false, true, true},
    {"AddLights", "aLights", Bool, 1, nullptr, kNone, kNone, true, false, false, true, true},
    {"AddEnvironment", "aEnv", Bool, 0, nullptr, kNone, kNone, true, false, false, true, true},
    {"inputTime", "inTime", Time, 0, nullptr, kNone, kNone, true, false, true, true, true},
    {"animationType", "aT", Enum, 0, "Loop=0,Once=1,Ping-Pong=2,Still=3", kNone, kNone, true, false, false, true, true},
    {"animStart", "aSt", Int, 1, nullptr, 0, 100, true, false, false, true, true},
    {"animOffset", "aOf", Float, 0, nullptr, 0, 100, true, false, false, true, true},
    {"animSpeed", "aSp", Float, 1, nullptr, 0, 100, true, false, false, true, true},
    {"animLength", "aLn", Int, 100, nullptr, 1, 100, true, false, false, true, true},
    {"frameStartLimit", "st", Int, 1, nullptr, -1, 100, true, false, false, true, true},
    {"frameEndLimit", "et", Int, 100, nullptr, -1, 100, true, false, false, true, true},
    {"frameCache", "fc", Int, 1, nullptr, -1, 100, true, false, false, true, true},
    {"outMesh", "oMesh", Mesh, 0, nullptr, kNone, kNone, false, false, false, true, true},
    {"outViewTransform", "oViewTm", Matrix, 0, nullptr, kNone, kNone, false, false, false, true, true},
    {"zarnGeomInfo", "zgi", Addr, 0, nullptr, kNone, kNone, false, false, true, true, false},
    {"zarnGeomResult", "zgr", Int, 0, nullptr, kNone, kNone, false, false, true, false, true},
    {"outZarnPluginData", "znPlD", Int, 0, nullptr, kNone, kNone, true, false, true, true, true},
    {"outApiType", "oat", String, 0, "ZarnGeometry", kNone, kNone, true, false, true, true, true},
    {"outApiClassification", "oac", String, 0, "geometry", kNone, kNone, true, false, true, true, true},
};

// Rebuilds an enum's fields in the "Name=value" form of AttrRow::text by walking each value from
// the attribute's minimum to its maximum, for example "Objects=0,Camera=1"; hi starts at -1, so if
// getMax fails the loop never runs and the result is empty.
std::string enumFields(const MObject& attr) {
  MFnEnumAttribute fn(attr);
  short lo = 0, hi = -1;
  fn.getMin(lo);
  fn.getMax(hi);
  std::string out;
  for (short v = lo; v <= hi; ++v) {
    MStatus st;
    MString name = fn.fieldName(v, &st);
    // Values with no field name are gaps and are left out of the text.
    if (!st) continue;
    out += (out.empty() ? "" : ",") + name.str() + "=" + std::to_string(v);
  }
  return out;
}

// Compares one attribute with its row: names and flags first, then, by kind, the data type, the
// default and the limits; enum, time and string defaults are read from the plug of a freshly
// created node.
void checkAttribute(const AttrRow& row, const MObject& attr, const MObject& node, zhost::Host& host) {
  // Tags every failure below with the attribute's name, since all rows run in one loop.
  SCOPED_TRACE(row.name);
  MFnAttribute fn(attr);
  EXPECT_EQ(fn.name(), MString(row.name));
  EXPECT_EQ(fn.shortName(), MString(row.brief));
  EXPECT_TRUE(fn.isReadable());
  EXPECT_EQ(fn.isWritable(), row.writable);
  EXPECT_EQ(fn.isStorable(), row.storable);
  EXPECT_EQ(fn.isKeyable(), row.keyable);
  EXPECT_EQ(fn.isHidden(), row.hidden);
  EXPECT_EQ(fn.isConnectable(), row.connectable);
  MPlug plug = host.plug(node, row.name);
  switch (row.kind) {
    case Bool:
    case Int:
    case Float: {
      MFnNumericAttribute num(attr);
      // Bool, Int and Float rows share this branch; only the expected numeric type differs.
      MFnNumericData::Type expected = row.kind == Bool  ? MFnNumericData::kBoolean
                                      : row.kind == Int ? MFnNumericData::kInt
                                                        : MFnNumericData::kFloat;
      EXPECT_EQ(num.unitType(), expected);
      // Starts at -1, which is no numeric row's default, so a getDefault that writes nothing fails
      // the comparison.
      double d = -1;
      EXPECT_TRUE(num.getDefault(d));
      EXPECT_EQ(d, row.defaultValue);
      double lim = 0;
      // getMin must succeed exactly when the row names a minimum, and the value is compared only
      // then; for example, animLength must report 1 and mode reports none.
      EXPECT_EQ(static_cast<bool>(num.getMin(lim)), !std::isnan(row.minimum));
      if (!std::isnan(row.minimum)) {
        EXPECT_EQ(lim, row.minimum);
      }
      EXPECT_EQ(static_cast<bool>(num.getSoftMax(lim)), !std::isnan(row.softMaximum));
      if (!std::isnan(row.softMaximum)) {
        EXPECT_EQ(lim, row.softMaximum);
      }
      // No row has a hard maximum or a soft minimum, so both must be absent on every numeric
      // attribute.
      EXPECT_FALSE(num.hasMax());
      EXPECT_FALSE(num.hasSoftMin());
      break;
    }
    case Enum:
      EXPECT_TRUE(attr.hasFn(MFn::kEnumAttribute));
      EXPECT_EQ(enumFields(attr), row.text);
      // The enum's default is read as the fresh plug's short value and compared with the row's
      // double.
      EXPECT_EQ(plug.asShort(), row.defaultValue);
      break;
    case Time: {
      MFnUnitAttribute unit(attr);
      EXPECT_EQ(unit.unitType(), MFnUnitAttribute::kTime);
      // MTime::value is in the host's current time unit; every time row expects 0.
      EXPECT_EQ(plug.asMTime().value(), row.defaultValue);
      break;
    }
    case String:
      EXPECT_EQ(MFnTypedAttribute(attr).attrType(), MFnData::kString);
      EXPECT_EQ(plug.asString(), MString(row.text));
      break;
    case Mesh: EXPECT_EQ(MFnTypedAttribute(attr).attrType(), MFnData::kMesh); break;
    case Matrix: EXPECT_EQ(MFnMatrixAttribute(attr).matrixType(), MFnMatrixAttribute::kDouble); break;
    case Addr: {
      MFnNumericAttribute num(attr);
      EXPECT_TRUE(num.isAddr());
      // Preset to a non-null address so that reading nullptr proves getDefault actually wrote the
      // default.
      void* def = &host;
      EXPECT_TRUE(num.getDefault(def));
      EXPECT_EQ(def, nullptr);
      break;
    }
  }
}

}  // namespace

using SceneNodeModuleTest = srctest::ModuleTest;
using SceneNodeLinkedTest = srctest::LinkedTest;

// The size check comes first so that indexing kSceneAttrs by the attribute's position stays in
// range.
TEST_F(SceneNodeModuleTest, AttributesInOrderWithNamesTypesDefaultsLimitsAndFlags) {
  std::vector<MObject> attrs = host.attributes("ZarnScene");
  ASSERT_EQ(attrs.size(), std::size(kSceneAttrs));
  MObject node = host.createNode("ZarnScene");
  ASSERT_FALSE(node.isNull());
  for (size_t i = 0; i < attrs.size(); ++i) checkAttribute(kSceneAttrs[i], attrs[i], node, host);
}

// Compared as an ordered list, so both the pairs and their order matter; UseTransform, AddNodes,
// AddLights and AddEnvironment affect nothing, and zarnGeomInfo drives only zarnGeomResult.
TEST_F(SceneNodeModuleTest, AffectsTableInDeclarationOrder) {
  std::vector<std::pair<std::string, std::string>> expected = {
      {"mode", "outMesh"},       {"mode", "outViewTransform"},       {"FilePath", "outMesh"},
      {"FlipAxis", "outMesh"},   {"inputTime", "outMesh"},           {"animationType", "outMesh"},
      {"animStart", "outMesh"},  {"animOffset", "outMesh"},          {"animSpeed", "outMesh"},
      {"animLength", "outMesh"}, {"frameStartLimit", "outMesh"},     {"frameEndLimit", "outMesh"},
      {"frameCache", "outMesh"}, {"zarnGeomInfo", "zarnGeomResult"},
  };
  EXPECT_EQ(host.affects("ZarnScene"), expected);
}

// Each setting must raise the dirty count of exactly its listed outputs by one and of every other
// attribute by zero; an empty list means the setting dirties nothing at all.
TEST_F(SceneNodeModuleTest, SettingsDirtyExactlyTheirOutputs) {
  MObject node = host.createNode("ZarnScene");
  std::vector<std::string> names;
  for (const auto& row : kSceneAttrs) names.push_back(row.name);
  // Snapshot of every attribute's dirty count, in table order, taken before and after each change.
  auto counts = [&] {
    std::vector<int> c;
    for (const auto& n : names) c.push_back(host.dirtyCount(node, n));
    return c;
  };
  struct Case {
    const char* attr;
    const char* value;
    std::vector<std::string> dirtied;
  } cases[] = {
      {"frameEndLimit", "50", {"outMesh"}},
      {"frameStartLimit", "-1", {"outMesh"}},
      {"frameCache", "0", {"outMesh"}},
      {"FilePath", "x.scn", {"outMesh"}},
      {"mode", "Camera", {"outMesh", "outViewTransform"}},
      {"UseTransform", "false", {}},
      {"AddNodes", "false", {}},
      {"AddLights", "false", {}},
      {"AddEnvironment", "true", {}},
      {"outZarnPluginData", "3", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attr);
    std::vector<int> before = counts();
    // Values are given as text, so enums are set by field name ("Camera") and booleans by word.
    ASSERT_TRUE(host.setFromText(node, c.attr, c.value)) << host.lastError();
    std::vector<int> after = counts();
    for (size_t i = 0; i < names.size(); ++i) {
      bool expected = std::find(c.dirtied.begin(), c.dirtied.end(), names[i]) != c.dirtied.end();
      EXPECT_EQ(after[i] - before[i], expected ? 1 : 0) << names[i];
    }
  }
}

// Setting the current time must reach inputTime through the connection, dirty outMesh once, and
// arrive unrounded (12.9, not 12 or 13).
TEST_F(SceneNodeModuleTest, TimeDrivesOutMeshThroughInputTime) {
  MObject node = host.createNode("ZarnScene");
  ASSERT_TRUE(host.connect(host.timeNode(), "outTime", node, "inputTime"));
  int before = host.dirtyCount(node, "outMesh");
  ASSERT_TRUE(host.setCurrentTime(12.9));
  EXPECT_EQ(host.dirtyCount(node, "outMesh"), before + 1);
  EXPECT_DOUBLE_EQ(host.plug(node, "inputTime").asMTime().value(), 12.9);
}

// An address reaches zarnGeomInfo only through setAddress; text and connections are refused, and
// zarnGeomResult, marked unwritable in the table, refuses any set.
TEST_F(SceneNodeModuleTest, GeomInfoTakesAnAddressOnlyFromProcessCode) {
  MObject node = host.createNode("ZarnScene");
  MObject other = host.createNode("ZarnScene");
  EXPECT_FALSE(host.setFromText(node, "zarnGeomInfo", "140737488355328")) << "no address from text";
  EXPECT_FALSE(host.connect(other, "zarnGeomInfo", node, "zarnGeomInfo")) << "no address through a connection";
  EXPECT_FALSE(host.setInt(node, "zarnGeomResult", 1)) << "an output the user cannot set";
  int object = 0;
  ASSERT_TRUE(host.setAddress(node, "zarnGeomInfo", &object));
  EXPECT_EQ(host.plug(node, "zarnGeomInfo").asAddr(), &object);
}

// The hard minimums bound the values (-1 for frameStartLimit and frameCache, 1 for animLength, 0
// for animSpeed and animStart), while soft maximums do not, so 500 and 250.5 pass; unknown enum
// names and out-of-range enum numbers are refused.
TEST_F(SceneNodeModuleTest, LimitsGuardTheSettings) {
  MObject node = host.createNode("ZarnScene");
  struct Case {
    const char* attr;
    const char* value;
    bool ok;
  } cases[] = {
      {"frameStartLimit", "-1", true},
      {"frameStartLimit", "-2", false},
      {"frameCache", "0", true},
      {"frameCache", "-1", true},
      {"frameCache", "-2", false},
      {"animLength", "0", false},
      {"animLength", "500", true},
      {"animSpeed", "-0.5", false},
      {"animSpeed", "250.5", true},
      {"animStart", "-1", false},
      {"animationType", "Ping-Pong", true},
      {"animationType", "Bounce", false},
      {"mode", "2", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<bool>(host.setFromText(node, c.attr, c.value)), c.ok) << c.attr << " = " << c.value;
  // The refused "Bounce" and "-0.5" left the last accepted values in place: Ping-Pong is 2 and the
  // speed is 250.5.
  EXPECT_EQ(host.plug(node, "animationType").asShort(), 2);
  EXPECT_FLOAT_EQ(host.plug(node, "animSpeed").asFloat(), 250.5f);
}

// Each mode computes only its own output and answers kUnknownParameter for the other; two computes
// of outViewTransform are expected, as many as its pulls here, the one refused in Objects mode
// included.
TEST_F(SceneNodeModuleTest, OutputsFollowTheModeAndCameraModeKeepsTheView) {
  MObject node = host.createNode("ZarnScene");
  // Objects mode: an empty path shows an empty mesh.
  EXPECT_TRUE(host.pull(node, "outMesh"));
  EXPECT_EQ(host.pull(node, "outViewTransform"), MStatus::kUnknownParameter) << "Objects mode";
  ASSERT_TRUE(host.setEnum(node, "mode", "Camera"));
  EXPECT_EQ(host.pull(node, "outMesh"), MStatus::kUnknownParameter);
  EXPECT_TRUE(host.pull(node, "outViewTransform"));
  EXPECT_EQ(host.computeCount(node, "outViewTransform"), 2);
  EXPECT_TRUE(host.plug(node, "outViewTransform").asMObject().isNull());
  EXPECT_TRUE(host.drawLocator(node));
}

// The budget is process-wide, so an earlier test may already have raised it; EXPECT_EXIT checks
// the load value of 200 in a child process, then the first node must raise it to 2000, and neither
// deleting nodes nor unloading lowers it.
TEST_F(SceneNodeLinkedTest, BudgetRisesTo2000WithTheFirstNodeAndStays) {
  // The budget is the process's: an earlier test in this process may have
  // raised it already, so its value at load is read in a fresh process (the
  // threadsafe style runs this test anew in a child up to this point).
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // The threadsafe style reruns the test binary in the child rather than forking the current
  // state, so the child sees the budget as it was at load.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(ZarnPipe::previewFaceBudget() == 200 ? 0 : 1), testing::ExitedWithCode(0), "")
      << "200 at load";
  // Restores the previous style so later death tests keep whatever style they were given.
  GTEST_FLAG_SET(death_test_style, style);
  // Back to the load value here, to see the first node raise it.
  ZarnPipe::previewFaceBudget() = 200;
  MObject a = host.createNode("ZarnScene");
  EXPECT_EQ(ZarnPipe::previewFaceBudget(), 2000);
  MObject b = host.createNode("ZarnScene");
  ASSERT_TRUE(host.deleteNode(a));
  ASSERT_TRUE(host.deleteNode(b));
  EXPECT_EQ(ZarnPipe::previewFaceBudget(), 2000);
  ASSERT_TRUE(host.unloadPlugin(srctest::kLinkedName));
  EXPECT_EQ(ZarnPipe::previewFaceBudget(), 2000);
}

TEST_F(SceneNodeLinkedTest, LiveSetFollowsCreationAndDeletion) {
  EXPECT_TRUE(ZarnPipe::liveSceneNodes().empty());
  MObject a = host.createNode("ZarnScene");
  MObject b = host.createNode("ZarnScene");
  // userNode gives the node's own object, whose pointer is what liveSceneNodes stores.
  auto* na = dynamic_cast<ZarnPipe::ZarnSceneNode*>(host.userNode(a));
  auto* nb = dynamic_cast<ZarnPipe::ZarnSceneNode*>(host.userNode(b));
  ASSERT_NE(na, nullptr);
  ASSERT_NE(nb, nullptr);
  EXPECT_EQ(ZarnPipe::liveSceneNodes(), (std::set<ZarnPipe::ZarnSceneNode*>{na, nb}));
  ASSERT_TRUE(host.deleteNode(a));
  EXPECT_EQ(ZarnPipe::liveSceneNodes(), (std::set<ZarnPipe::ZarnSceneNode*>{nb}));
  // The survivor stays readable after its neighbour's destructor ran.
  ASSERT_TRUE(host.setString(b, "FilePath", "b.scn"));
  EXPECT_EQ(host.plug(b, "FilePath").asString(), MString("b.scn"));
  ASSERT_TRUE(host.deleteNode(b));
  EXPECT_TRUE(ZarnPipe::liveSceneNodes().empty());
  // Nodes left at unload are deleted (and leave the set) first.
  host.createNode("ZarnScene");
  ASSERT_TRUE(host.unloadPlugin(srctest::kLinkedName));
  EXPECT_TRUE(ZarnPipe::liveSceneNodes().empty());
}
