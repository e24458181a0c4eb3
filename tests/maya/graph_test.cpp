// Dependency graph of the stand-in: compute on pull, dirty propagation,
// connections, checked setters, deletion, time and DAG matrices.
#include <gtest/gtest.h>
#include <maya/MDagPath.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnPlugin.h>
#include <maya/MPlug.h>
#include <maya/MPlugArray.h>

#include <stdexcept>

#include "maya/host/host.h"
#include "tests/maya/test_plugin.h"

using testplugin::Adder;

// Exercises the host's dependency graph through the test plug-in's adder node. Outputs are
// computed only when pulled and only while dirty. Setting an input dirties only what it affects
// and what is connected downstream. Connections, setters, deletion, the time node and DAG matrices
// obey their checks. Each GraphTest loads the test plug-in into a fresh Host; adder() creates an
// adder and sumOf() pulls its sum, which is what runs compute. The host's computeCount and
// dirtyCount counters show how many computes and dirty marks happened. The last test registers a
// node whose compute throws and checks that the host contains it.
class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.loadPlugin("tests", testplugin::initializePlugin, testplugin::uninitializePlugin));
  }
  // Passing MObject::kNullObj as parent gives the adder no parent; EXPECT rather than ASSERT is
  // used because gtest's ASSERT macros need a void function.
  MObject adder(const std::string& name = "") {
    MStatus st;
    MObject n = host.createNode("adder", name, MObject::kNullObj, &st);
    EXPECT_TRUE(st);
    return n;
  }
  // Reading the plug is what runs compute when sum is dirty, so tests drive computeCount through
  // this helper.
  double sumOf(const MObject& n) { return host.plug(n, "sum").asDouble(); }
  zhost::Host host;
};

TEST_F(GraphTest, OutputIsComputedOnPullAndOnlyWhenDirty) {
  MObject n = adder();
  // A new node's output starts dirty yet uncomputed, so the first pull must compute it.
  EXPECT_TRUE(host.isDirty(n, "sum"));
  EXPECT_EQ(host.computeCount(n, "sum"), 0);
  ASSERT_TRUE(host.setDouble(n, "a", 2.0));
  ASSERT_TRUE(host.setDouble(n, "b", 3.5));
  EXPECT_EQ(host.computeCount(n, "sum"), 0) << "setting inputs computes nothing";
  // The first pull computes 2.0 + 3.5 = 5.5; the second finds sum clean and reuses the stored
  // value, so the count stays at 1.
  EXPECT_DOUBLE_EQ(sumOf(n), 5.5);
  EXPECT_DOUBLE_EQ(sumOf(n), 5.5);
  EXPECT_EQ(host.computeCount(n, "sum"), 1) << "a clean plug is not computed again";
  ASSERT_TRUE(host.setDouble(n, "b", 1.0));
  EXPECT_TRUE(host.isDirty(n, "sum"));
  EXPECT_DOUBLE_EQ(sumOf(n), 3.0);
  // With b now 1.0 the sum is 2.0 + 1.0 = 3.0, which takes a second compute.
  EXPECT_EQ(host.computeCount(n, "sum"), 2);
}

TEST_F(GraphTest, DirtyMarksFollowAffectsAndConnectionsOnly) {
  MObject up = adder("up"), down = adder("down");
  ASSERT_TRUE(host.connect(up, "sum", down, "a"));
  // Pulling first cleans every plug on the path, so the baselines below start from a clean graph
  // and each later dirty mark shows as +1.
  sumOf(down);
  int upSum = host.dirtyCount(up, "sum"), downA = host.dirtyCount(down, "a"), downSum = host.dirtyCount(down, "sum");
  int downB = host.dirtyCount(down, "b"), upLimited = host.dirtyCount(up, "limited");
  ASSERT_TRUE(host.setDouble(up, "a", 4.0));
  EXPECT_EQ(host.dirtyCount(up, "sum"), upSum + 1);
  EXPECT_EQ(host.dirtyCount(down, "a"), downA + 1);
  EXPECT_EQ(host.dirtyCount(down, "sum"), downSum + 1);
  // down.b has no connection and up.limited is not affected by a, so neither may be marked.
  EXPECT_EQ(host.dirtyCount(down, "b"), downB);
  EXPECT_EQ(host.dirtyCount(up, "limited"), upLimited);
  // A setting that affects nothing dirties nothing.
  ASSERT_TRUE(host.setInt(up, "limited", 7));
  // Still upSum + 1: setting limited added no mark to sum.
  EXPECT_EQ(host.dirtyCount(up, "sum"), upSum + 1);
  // up.a = 4 with b left at 0 gives up.sum = 4, which flows into down.a; down.b is also 0, so
  // down.sum is 4.
  EXPECT_DOUBLE_EQ(sumOf(down), 4.0);
}

TEST_F(GraphTest, PullingDownstreamComputesUpstreamOnce) {
  MObject up = adder("up"), down = adder("down");
  ASSERT_TRUE(host.setDouble(up, "a", 1.0));
  ASSERT_TRUE(host.setDouble(up, "b", 2.0));
  ASSERT_TRUE(host.connect(up, "sum", down, "a"));
  ASSERT_TRUE(host.setDouble(down, "b", 10.0));
  // up.sum = 1 + 2 = 3 feeds down.a, so down.sum = 3 + 10 = 13, and pulling down computes up once
  // along the way.
  EXPECT_DOUBLE_EQ(sumOf(down), 13.0);
  EXPECT_EQ(host.computeCount(up, "sum"), 1);
  EXPECT_DOUBLE_EQ(sumOf(down), 13.0);
  EXPECT_EQ(host.computeCount(up, "sum"), 1);
  EXPECT_EQ(host.computeCount(down, "sum"), 1);
  // A change upstream reaches the far end.
  ASSERT_TRUE(host.setDouble(up, "b", 5.0));
  // up.sum becomes 1 + 5 = 6, so down.sum is 6 + 10 = 16, with one more upstream compute.
  EXPECT_DOUBLE_EQ(sumOf(down), 16.0);
  EXPECT_EQ(host.computeCount(up, "sum"), 2);
}

TEST_F(GraphTest, ConnectionsAreCheckedAndDisconnectKeepsTheLastValue) {
  MObject up = adder("up"), down = adder("down");
  struct Case {
    const char* src;
    const char* dst;
    const char* why;
  } refused[] = {
      {"sum", "text", "numbers into a string"},
      {"text", "a", "a string into a number"},
      {"sum", "sum", "into an attribute that is not writable"},
      {"locked", "a", "from an attribute that is not connectable"},
      {"sum", "locked", "into an attribute that is not connectable"},
      {"address", "address", "an address"},
      {"sum", "inTime", "a plain number into a time"},
  };
  // Each case tries up.src into down.dst, and the reason is streamed into the failure message so a
  // regression names the rule that broke.
  for (const auto& c : refused) EXPECT_FALSE(host.connect(up, c.src, down, c.dst)) << c.why;
  EXPECT_FALSE(host.connect(up, "sum", up, "sum")) << "a plug cannot feed itself";
  ASSERT_TRUE(host.connect(up, "sum", down, "a"));
  EXPECT_FALSE(host.connect(up, "sum", down, "a")) << "a destination takes one source";
  EXPECT_FALSE(host.setDouble(down, "a", 1.0)) << "a connected input cannot be set";
  MPlugArray plugs;
  // With asDst true and asSrc false, connectedTo lists the plugs feeding this one, which must be
  // exactly up.sum.
  EXPECT_TRUE(host.plug(down, "a").connectedTo(plugs, true, false));
  ASSERT_EQ(plugs.length(), 1u);
  EXPECT_EQ(plugs[0].name(), MString("up.sum"));

  ASSERT_TRUE(host.setDouble(up, "a", 6.0));
  ASSERT_TRUE(host.disconnect(up, "sum", down, "a"));
  EXPECT_FALSE(host.disconnect(up, "sum", down, "a"));
  // down.a keeps the value up.sum had at the disconnect, 6 + 0 = 6, and later changes upstream no
  // longer reach it.
  EXPECT_DOUBLE_EQ(host.plug(down, "a").asDouble(), 6.0);
  EXPECT_FALSE(host.plug(down, "a").isConnected());
  ASSERT_TRUE(host.setDouble(up, "a", 9.0));
  EXPECT_DOUBLE_EQ(host.plug(down, "a").asDouble(), 6.0);
}

TEST_F(GraphTest, SettersCheckWritableKindAndHardLimits) {
  MObject n = adder();
  struct Case {
    const char* attr;
    const char* text;
    bool ok;
  } cases[] = {
      {"limited", "5", true},   {"limited", "0", true},    {"limited", "10", true},    {"limited", "-1", false},
      {"limited", "11", false}, {"limited", "2.5", false}, {"limited", "x", false},    {"flag", "true", true},
      {"flag", "2", false},     {"choice", "Two", true},   {"choice", "1", false},     {"choice", "2", true},
      {"sum", "1", false},      {"sealed", "1", false},    {"text", "any text", true}, {"address", "1234", false},
      {"inTime", "12.5", true}, {"nothing", "1", false},
  };
  // setFromText parses by the attribute's kind: limited takes only integers from 0 to 10, flag
  // refuses 2, choice takes Two and 2 but not 1, and sum, sealed, address and an unknown name
  // refuse any text.
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<bool>(host.setFromText(n, c.attr, c.text)), c.ok) << c.attr << " = " << c.text;
  // The last accepted text for limited was 10; the refused texts after it left the value
  // unchanged.
  EXPECT_EQ(host.plug(n, "limited").asInt(), 10);
  EXPECT_EQ(host.plug(n, "choice").asShort(), 2);
  EXPECT_EQ(host.plug(n, "text").asString(), MString("any text"));
  // The typed setters apply the same checks: 11 is above the hard maximum, a string is the wrong
  // kind, and One is refused for choice.
  EXPECT_FALSE(host.setInt(n, "limited", 11));
  EXPECT_FALSE(host.setString(n, "limited", "3"));
  EXPECT_FALSE(host.setEnum(n, "choice", "One"));
  int probe = 0;
  EXPECT_TRUE(host.setAddress(n, "address", &probe)) << "in-process code may set an address";
  EXPECT_EQ(host.plug(n, "address").asAddr(), &probe);
  EXPECT_FALSE(host.setAddress(n, "limited", &probe));
}

TEST_F(GraphTest, DeletingANodeRunsItsDestructorAndLeavesOthersReadable) {
  MObject up = adder("up"), down = adder("down");
  ASSERT_TRUE(host.setDouble(up, "a", 2.0));
  ASSERT_TRUE(host.connect(up, "sum", down, "a"));
  EXPECT_DOUBLE_EQ(sumOf(down), 2.0);
  // destroyed is static, so it is zeroed here to count only the delete below.
  Adder::destroyed = 0;
  ASSERT_TRUE(host.deleteNode(up));
  EXPECT_EQ(Adder::destroyed, 1);
  EXPECT_FALSE(host.deleteNode(up)) << "a node dies once";
  EXPECT_FALSE(host.plug(down, "a").isConnected());
  // down.a keeps the 2.0 it received before up was deleted, so down.sum becomes 2 + 1 = 3.
  EXPECT_DOUBLE_EQ(host.plug(down, "a").asDouble(), 2.0);
  ASSERT_TRUE(host.setDouble(down, "b", 1.0));
  EXPECT_DOUBLE_EQ(sumOf(down), 3.0);
  MStatus st;
  // A plug on a deleted node reports failure through the status out-parameter.
  host.plug(up, "a").asDouble(MDGContext::fsNormal, &st);
  EXPECT_FALSE(st) << "a deleted node's plugs answer failure";
  EXPECT_TRUE(host.findNode("up").isNull());
}

TEST_F(GraphTest, TimeFeedsConnectedInputs) {
  MObject n = adder();
  ASSERT_TRUE(host.connect(host.timeNode(), "outTime", n, "inTime"));
  ASSERT_TRUE(host.setCurrentTime(12.0));
  // The connection from time1 carries frame 12 into inTime, and reading outTime computes it.
  EXPECT_DOUBLE_EQ(host.plug(n, "outTime").asMTime().value(), 12.0);
  ASSERT_TRUE(host.setCurrentTime(30.0));
  EXPECT_TRUE(host.isDirty(n, "outTime"));
  // Frame 30 reads as 1.25 seconds, so the host's rate is 30 / 1.25 = 24 frames per second.
  EXPECT_DOUBLE_EQ(host.plug(n, "outTime").asMTime().as(MTime::kSeconds), 1.25);
  // Two computes, one for each time set that was followed by a read.
  EXPECT_EQ(host.computeCount(n, "outTime"), 2);
}

TEST_F(GraphTest, DagPathsMultiplyLocalMatricesLeafFirst) {
  MObject top = host.createNode("transform", "top");
  MObject mid = host.createNode("transform", "mid", top);
  MObject shape = host.createNode("mesh", "shape", mid);
  MMatrix scale, move;
  scale[0][0] = scale[1][1] = scale[2][2] = 2.0;
  // Row 3 holds the translation, so move shifts by (1, 2, 0).
  move[3][0] = 1.0;
  move[3][1] = 2.0;
  ASSERT_TRUE(host.setMatrix(top, "matrix", scale));
  ASSERT_TRUE(host.setMatrix(mid, "matrix", move));
  MDagPath path;
  ASSERT_TRUE(MDagPath::getAPathTo(shape, path));
  EXPECT_EQ(path.length(), 3u);
  EXPECT_EQ(path.fullPathName(), MString("|top|mid|shape"));
  // inclusiveMatrix multiplies leaf first, shape's identity by mid's move by top's scale, so the
  // translation is scaled by top.
  MMatrix world = path.inclusiveMatrix();
  // The child's translation is scaled by the parent: row 3 is (2, 4, 0).
  EXPECT_DOUBLE_EQ(world[3][0], 2.0);
  EXPECT_DOUBLE_EQ(world[3][1], 4.0);
  EXPECT_DOUBLE_EQ(world[0][0], 2.0);
  // One pop drops shape; the path then ends at mid, a transform, so transform() returns mid
  // itself.
  ASSERT_TRUE(path.pop());
  EXPECT_EQ(path.node(), mid);
  EXPECT_EQ(path.transform(), mid);
  // pop(2) removes both remaining nodes, and the empty path then refuses another pop.
  EXPECT_TRUE(path.pop(2));
  EXPECT_FALSE(path.pop());
  EXPECT_FALSE(MDagPath::getAPathTo(host.timeNode(), path)) << "time1 is no DAG node";
  // Deleting a parent takes its children along.
  ASSERT_TRUE(host.deleteNode(top));
  EXPECT_TRUE(host.findNode("shape").isNull());
}

TEST_F(GraphTest, PlugSetValueFromCodeDirtiesWithoutUserChecks) {
  MObject n = adder();
  // Pulling first leaves sum clean, so the isDirty check below shows that setValue dirtied it
  // again.
  sumOf(n);
  MPlug sealed = host.plug(n, "sealed");
  EXPECT_TRUE(sealed.setValue(4)) << "code may set what a user may not";
  EXPECT_EQ(sealed.asInt(), 4);
  MPlug a = host.plug(n, "a");
  EXPECT_TRUE(a.setValue(2.5));
  EXPECT_TRUE(host.isDirty(n, "sum"));
  EXPECT_DOUBLE_EQ(sumOf(n), 2.5);
  MFnDependencyNode fn(n);
  // findPlug resolves the short name s to the plug named by the long name sum.
  EXPECT_EQ(fn.findPlug("s").name(), MString(fn.name() + ".sum"));
  EXPECT_NE(fn.userNode(), nullptr);
}

namespace {

// Its compute throws so the host's guard around plug-in calls can be checked; in affects out, so
// pulling out runs compute.
class Throwing : public MPxNode {
 public:
  static MObject out;
  MStatus compute(const MPlug&, MDataBlock&) override { throw std::runtime_error("compute blew up"); }
  static void* creator() { return new Throwing; }
  static MStatus initialize() {
    MFnNumericAttribute n;
    MObject in = n.create("in", "i", MFnNumericData::kInt, 0);
    out = n.create("out", "o", MFnNumericData::kInt, 0);
    addAttribute(in);
    addAttribute(out);
    return attributeAffects(in, out);
  }
};
// Static storage filled by initialize and compared against by the host when out is pulled.
MObject Throwing::out;

MStatus throwingInit(MObject obj) {
  MFnPlugin p(obj);
  return p.registerNode("throwing", MTypeId(0x7f200), Throwing::creator, Throwing::initialize);
}
MStatus throwingUninit(MObject obj) { return MFnPlugin(obj).deregisterNode(MTypeId(0x7f200)); }
// Serves as both entry points and throws a non-std value, which the host must also contain.
MStatus throwingEntry(MObject) { throw 42; }

}  // namespace

TEST(GraphGuardTest, ExceptionsFromAPluginStopAtTheHostBoundary) {
  zhost::Host host;
  ASSERT_TRUE(host.loadPlugin("throwing", throwingInit, throwingUninit));
  MObject n = host.createNode("throwing");
  // Capture starts before the pull so the host's report of the exception lands in err.
  testing::internal::CaptureStderr();
  EXPECT_EQ(host.pull(n, "out"), MStatus::kFailure);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("compute blew up"), std::string::npos) << err;
  EXPECT_TRUE(host.isDirty(n, "out")) << "a failed compute leaves the plug dirty";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(host.loadPlugin("entry", throwingEntry, throwingEntry));
  // Captured only to keep the output off the test log; its text is not checked.
  testing::internal::GetCapturedStderr();
}
