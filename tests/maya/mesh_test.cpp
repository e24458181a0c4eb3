// Mesh data: MFnMesh::create validation, its copies of the caller's arrays,
// read-back, fault injection, and the built-in mesh shape passing its input
// through.
#include <gtest/gtest.h>
#include <maya/MFloatPointArray.h>
#include <maya/MFnMesh.h>
#include <maya/MFnMeshData.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnPlugin.h>
#include <maya/MFnTypedAttribute.h>
#include <maya/MPxNode.h>

#include <utility>
#include <vector>

#include "maya/host/host.h"

namespace {

// Tests MFnMesh::create and the mesh readers against hand-built polygon input. quadAndTriangle
// gives a five-point quad and triangle, and build creates a mesh from it and returns the status;
// tests spoil one field at a time to check validation, then read meshes back. Further tests check
// that a mesh keeps its own copies of the caller's arrays, stores points in single precision,
// survives many creates of varying size, is untouched by a refused create, and fails one create
// under fault injection. The last tests run meshes through a host's mesh shape and a plug-in node.
struct MeshInput {
  int numVertices;
  int numPolygons;
  MPointArray points;
  MIntArray counts;
  MIntArray connects;
};

// Points 0 to 3 form the unit square as the quad, and point 4 at (2, 0, 0) forms triangle 1, 4, 2;
// counts 4 + 3 = 7 match the connects length.
MeshInput quadAndTriangle() {
  MeshInput in;
  in.points.append(MPoint(0, 0, 0));
  in.points.append(MPoint(1, 0, 0));
  in.points.append(MPoint(1, 1, 0));
  in.points.append(MPoint(0, 1, 0));
  in.points.append(MPoint(2, 0, 0));
  for (int c : {4, 3}) in.counts.append(c);
  for (int v : {0, 1, 2, 3, 1, 4, 2}) in.connects.append(v);
  in.numVertices = 5;
  in.numPolygons = 2;
  return in;
}

// The data object is handed out even when create fails, so callers can inspect what a refused
// create left; st carries create's status back.
MStatus build(const MeshInput& in, MObject* data = nullptr) {
  MFnMeshData dataFn;
  MObject owner = dataFn.create();
  MFnMesh mesh;
  MStatus st;
  mesh.create(in.numVertices, in.numPolygons, in.points, in.counts, in.connects, owner, &st);
  if (data) *data = owner;
  return st;
}

}  // namespace

TEST(MeshTest, CreateValidatesCountsAndIndices) {
  struct Case {
    const char* what;
    void (*spoil)(MeshInput&);
  } cases[] = {
      {"vertex count above the points", [](MeshInput& m) { m.numVertices = 6; }},
      {"vertex count below the points", [](MeshInput& m) { m.numVertices = 4; }},
      {"polygon count above the counts", [](MeshInput& m) { m.numPolygons = 3; }},
      {"negative polygon count", [](MeshInput& m) { m.numPolygons = -1; }},
      {"a polygon of two corners", [](MeshInput& m) { m.counts[1] = 2; }},
      {"counts summing above the connects", [](MeshInput& m) { m.counts[0] = 5; }},
      {"an index past the vertices", [](MeshInput& m) { m.connects[6] = 5; }},
      {"a negative index", [](MeshInput& m) { m.connects[0] = -1; }},
  };
  // The untouched input must pass first so each refusal below is due only to its one change.
  ASSERT_TRUE(build(quadAndTriangle()));
  for (const auto& c : cases) {
    // A fresh copy per case keeps one change from carrying into the next.
    MeshInput in = quadAndTriangle();
    c.spoil(in);
    EXPECT_EQ(build(in), MStatus::kInvalidParameter) << c.what;
  }
  // Zero vertices and polygons with empty arrays meet every count check.
  MeshInput empty{0, 0, {}, {}, {}};
  EXPECT_TRUE(build(empty)) << "an empty mesh is a valid mesh";
}

TEST(MeshTest, ReadBackGivesWhatWasBuilt) {
  MObject data;
  ASSERT_TRUE(build(quadAndTriangle(), &data));
  MFnMesh mesh(data);
  EXPECT_EQ(mesh.numVertices(), 5);
  EXPECT_EQ(mesh.numPolygons(), 2);
  // numFaceVertices is the total corner count, 4 + 3 = 7.
  EXPECT_EQ(mesh.numFaceVertices(), 7);
  MPointArray points;
  ASSERT_TRUE(mesh.getPoints(points));
  ASSERT_EQ(points.length(), 5u);
  EXPECT_EQ(points[4], MPoint(2, 0, 0));
  // Raw points are x, y, z floats back to back, so point k starts at 3 * k: indices 6 and 7 are x
  // and y of point 2, (1, 1), and index 12 is x of point 4, 2.
  const float* raw = mesh.getRawPoints();
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw[3 * 2], 1.0f);
  EXPECT_EQ(raw[3 * 2 + 1], 1.0f);
  EXPECT_EQ(raw[3 * 4], 2.0f);
  EXPECT_EQ(MFnMesh(MFnMeshData().create()).getRawPoints(), nullptr) << "an empty mesh has no points";
  MIntArray tri;
  // Polygon 1 is the triangle 1, 4, 2, so its first and last corners are 1 and 2.
  ASSERT_TRUE(mesh.getPolygonVertices(1, tri));
  ASSERT_EQ(tri.length(), 3u);
  EXPECT_EQ(tri[0], 1);
  EXPECT_EQ(tri[2], 2);
  EXPECT_EQ(mesh.polygonVertexCount(0), 4);
  MStatus st;
  // Index 2 is past the two polygons, so the status reports the error.
  mesh.polygonVertexCount(2, &st);
  EXPECT_FALSE(st);
}

// The mesh keeps copies of the caller's arrays: every change the caller then
// makes stays on the caller's side.
TEST(MeshTest, MeshKeepsWhatItWasGivenWhateverTheCallerDoesNext) {
  struct Case {
    const char* what;
    void (*change)(MeshInput&);
  } cases[] = {
      {"a point written", [](MeshInput& m) { m.points[4] = MPoint(9, 9, 9); }},
      {"a point set", [](MeshInput& m) { m.points.set(MPoint(9, 9, 9), 4); }},
      {"points cut", [](MeshInput& m) { m.points.setLength(1); }},
      {"points grown", [](MeshInput& m) { m.points.setLength(9); }},
      {"a point appended", [](MeshInput& m) { m.points.append(MPoint(7, 7, 7)); }},
      {"points cleared", [](MeshInput& m) { m.points.clear(); }},
      {"points replaced", [](MeshInput& m) { m.points = MPointArray(2, MPoint(5, 5, 5)); }},
      {"a count written", [](MeshInput& m) { m.counts[1] = 9; }},
      {"an index written", [](MeshInput& m) { m.connects[5] = 0; }},
      {"indices cut", [](MeshInput& m) { m.connects.setLength(2); }},
      {"indices cleared", [](MeshInput& m) { m.connects.clear(); }},
      {"everything dropped", [](MeshInput& m) { m = MeshInput{}; }},
  };
  // Each case builds from a fresh input and then changes the caller's arrays; the mesh must still
  // show point 4 at (2, 0, 0) and triangle 1, 4, 2.
  for (const auto& c : cases) {
    MeshInput in = quadAndTriangle();
    MObject data;
    ASSERT_TRUE(build(in, &data)) << c.what;
    c.change(in);
    MFnMesh mesh(data);
    MPointArray points;
    ASSERT_TRUE(mesh.getPoints(points)) << c.what;
    ASSERT_EQ(points.length(), 5u) << c.what;
    EXPECT_EQ(points[4], MPoint(2, 0, 0)) << c.what;
    EXPECT_EQ(mesh.polygonVertexCount(1), 3) << c.what;
    MIntArray tri;
    ASSERT_TRUE(mesh.getPolygonVertices(1, tri)) << c.what;
    ASSERT_EQ(tri.length(), 3u) << c.what;
    EXPECT_EQ(tri[0], 1) << c.what;
    EXPECT_EQ(tri[1], 4) << c.what;
  }
}

// The other way round: what the caller reads and writes after the create is
// its own, and a second mesh built from the changed arrays shows the change
// while the first does not.
TEST(MeshTest, CallerKeepsItsArraysAfterCreate) {
  MeshInput in = quadAndTriangle();
  MObject first, second;
  ASSERT_TRUE(build(in, &first));
  EXPECT_EQ(in.points[4], MPoint(2, 0, 0));
  in.points[4] = MPoint(3, 0, 0);
  // connects[6] is the triangle's last corner, so the second mesh's triangle becomes 1, 4, 0 while
  // the first keeps 1, 4, 2.
  in.connects[6] = 0;
  EXPECT_EQ(in.points[4], MPoint(3, 0, 0));
  EXPECT_EQ(in.connects[6], 0);
  ASSERT_TRUE(build(in, &second));
  MPoint p;
  ASSERT_TRUE(MFnMesh(first).getPoint(4, p));
  EXPECT_EQ(p, MPoint(2, 0, 0));
  ASSERT_TRUE(MFnMesh(second).getPoint(4, p));
  EXPECT_EQ(p, MPoint(3, 0, 0));
  MIntArray tri;
  ASSERT_TRUE(MFnMesh(second).getPolygonVertices(1, tri));
  EXPECT_EQ(tri[2], 0);
  ASSERT_TRUE(MFnMesh(first).getPolygonVertices(1, tri));
  EXPECT_EQ(tri[2], 2);
}

namespace {

// A fan of `triangles` triangles around the origin, corner i at (i, offset),
// built from single-precision or double-precision points.
template <class Points, class Point>
MObject fan(int triangles, float offset) {
  // Point 0 is the hub and points 1 to triangles + 1 the rim, so n triangles need n + 2 points and
  // 3n indices, triangle i being 0, i, i + 1; a failed create yields a null MObject.
  Points points;
  MIntArray counts, connects;
  points.append(Point(0, offset, 0));
  for (int i = 1; i <= triangles + 1; ++i) points.append(Point(static_cast<float>(i), offset, 0));
  for (int i = 1; i <= triangles; ++i) {
    counts.append(3);
    for (int v : {0, i, i + 1}) connects.append(v);
  }
  MObject data = MFnMeshData().create();
  MStatus st;
  MFnMesh().create(static_cast<int>(points.length()), triangles, points, counts, connects, data, &st);
  return st ? data : MObject();
}

// Whether the mesh is the fan of that many triangles at that offset.
testing::AssertionResult isFan(const MObject& data, int triangles, float offset) {
  // Lengths are checked first so the indexing below stays in range; then every point and every
  // triangle's corners are compared to what fan builds, and the message names the first mismatch.
  MFnMesh mesh(data);
  MPointArray points;
  MIntArray counts, connects;
  if (!mesh.getPoints(points) || !mesh.getVertices(counts, connects)) return testing::AssertionFailure() << "no mesh";
  if (points.length() != static_cast<unsigned>(triangles + 2) || counts.length() != static_cast<unsigned>(triangles) ||
      connects.length() != 3u * triangles)
    return testing::AssertionFailure() << points.length() << " points, " << counts.length() << " polygons";
  for (unsigned i = 0; i < points.length(); ++i)
    if (points[i] != MPoint(i, offset, 0)) return testing::AssertionFailure() << "point " << i;
  for (unsigned f = 0; f < counts.length(); ++f)
    if (counts[f] != 3 || connects[3 * f] != 0 || connects[3 * f + 1] != static_cast<int>(f) + 1 ||
        connects[3 * f + 2] != static_cast<int>(f) + 2)
      return testing::AssertionFailure() << "polygon " << f;
  return testing::AssertionSuccess();
}

}  // namespace

// Points are kept in single precision, whichever array gave them.
TEST(MeshTest, PointsAreKeptInSinglePrecision) {
  MeshInput in = quadAndTriangle();
  // These coordinates are not exact floats, so matching the float-built point shows the mesh
  // rounded them; -7.000000001 rounds to exactly -7.
  in.points[4] = MPoint(0.1, 1e-3, -7.000000001);
  MObject data;
  ASSERT_TRUE(build(in, &data));
  MPoint p;
  ASSERT_TRUE(MFnMesh(data).getPoint(4, p));
  EXPECT_EQ(p, MPoint(0.1f, 1e-3f, -7.0f));
  // The same holds for points given as MFloatPointArray, checked through the fan helper.
  MObject single = fan<MFloatPointArray, MFloatPoint>(5, 0.1f);
  ASSERT_FALSE(single.isNull());
  EXPECT_TRUE(isFan(single, 5, 0.1f));
}

// Meshes freed leave their arrays to later ones: what any mesh shows is
// still its own, whether its arrays were new or another mesh's, larger or
// smaller than the one before, and whatever the caller's arrays held.
TEST(MeshTest, MeshesBuiltOneAfterAnotherEachShowTheirOwnArrays) {
  // Sizes repeat, grow and shrink so each new mesh follows freed ones of equal, larger or smaller
  // size; the offset is the index k, so one mesh's points cannot pass for another's.
  const int sizes[] = {20000, 20000, 20000, 15000, 40000, 3, 20000};
  std::vector<std::pair<MObject, int>> alive;
  for (int k = 0; k < static_cast<int>(sizeof sizes / sizeof sizes[0]); ++k) {
    SCOPED_TRACE(k);
    alive.emplace_back(fan<MPointArray, MPoint>(sizes[k], static_cast<float>(k)), k);
    // Two meshes alive at a time, as a host showing one frame while the next is built.
    if (alive.size() > 2) alive.erase(alive.begin());
    // Every mesh still alive is rechecked after each build, so a later create that disturbed an
    // earlier mesh is caught.
    for (const auto& m : alive) EXPECT_TRUE(isFan(m.first, sizes[m.second], static_cast<float>(m.second)));
  }
}

// A refused create leaves the data object with the mesh it held.
TEST(MeshTest, RefusedCreateLeavesTheDataAsItWas) {
  MObject data = fan<MPointArray, MPoint>(20000, 1.0f);
  ASSERT_FALSE(data.isNull());
  MeshInput in = quadAndTriangle();
  // Index 5 is past vertices 0 to 4, so create refuses this input.
  in.connects[6] = 5;
  MStatus st;
  MFnMesh().create(in.numVertices, in.numPolygons, in.points, in.counts, in.connects, data, &st);
  EXPECT_EQ(st, MStatus::kInvalidParameter);
  // The 20000-triangle fan must be intact after the refused create.
  EXPECT_TRUE(isFan(data, 20000, 1.0f));
}

// The getters fill arrays that held more or less before with exactly the mesh.
TEST(MeshTest, GettersFillArraysThatHeldOtherContent) {
  // The two fans differ in size and offset, 2 and 3; reading large, small, large into the same
  // arrays checks that each getter resizes its output both down and up.
  MObject small = fan<MPointArray, MPoint>(4, 2.0f), large = fan<MPointArray, MPoint>(50, 3.0f);
  MPointArray points;
  MIntArray counts, connects, corners;
  for (const MObject& data : {large, small, large}) {
    MFnMesh mesh(data);
    ASSERT_TRUE(mesh.getPoints(points));
    ASSERT_TRUE(mesh.getVertices(counts, connects));
    ASSERT_TRUE(mesh.getPolygonVertices(mesh.numPolygons() - 1, corners));
    const int n = mesh.numPolygons();
    ASSERT_EQ(points.length(), static_cast<unsigned>(n + 2));
    // The last rim point of n triangles is index n + 1 at x = n + 1.
    EXPECT_EQ(points[n + 1], MPoint(n + 1, data == small ? 2.0 : 3.0, 0));
    ASSERT_EQ(counts.length(), static_cast<unsigned>(n));
    ASSERT_EQ(connects.length(), 3u * n);
    // The last triangle is 0, n, n + 1, so its last index is n + 1 and its middle corner is n.
    EXPECT_EQ(connects[3 * n - 1], n + 1);
    ASSERT_EQ(corners.length(), 3u);
    EXPECT_EQ(corners[1], n);
  }
}

TEST(MeshTest, InjectedFaultFailsOneCreate) {
  zmaya::injectFault(zmaya::Fault::MeshCreate, 1, 1);
  EXPECT_TRUE(build(quadAndTriangle())) << "the first call passes";
  EXPECT_EQ(build(quadAndTriangle()), MStatus::kFailure);
  EXPECT_TRUE(build(quadAndTriangle())) << "only one call fails";
  // The fault is armed without a Host, so it is cleared here to keep it from reaching later tests.
  zmaya::clearFaults();
}

TEST(MeshTest, MeshShapePassesItsInputThrough) {
  zhost::Host host;
  MObject xform = host.createNode("transform", "T");
  MObject shape = host.createNode("mesh", "shape", xform);
  MObject data;
  ASSERT_TRUE(build(quadAndTriangle(), &data));
  // Setting inMesh dirties outMesh; the read below computes it once.
  ASSERT_TRUE(host.setMesh(shape, "inMesh", data));
  MObject out = host.plug(shape, "outMesh").asMObject();
  ASSERT_TRUE(out.hasFn(MFn::kMeshData));
  EXPECT_EQ(MFnMesh(out).numPolygons(), 2);
  EXPECT_EQ(host.computeCount(shape, "outMesh"), 1);
  // outMesh is an output, so any text is refused.
  EXPECT_FALSE(host.setFromText(shape, "outMesh", "x"));
}

namespace {

// Builds a triangle fan of `sides` corners into its output, as a preview node would.
class FanMaker : public MPxNode {
 public:
  static MObject sides, outMesh;
  MStatus compute(const MPlug& plug, MDataBlock& block) override {
    // kUnknownParameter tells the host this node does not compute that plug.
    if (plug != outMesh) return MStatus::kUnknownParameter;
    // sides = n gives n + 1 points and n - 1 triangles: the default 3 gives 2, and 6 gives 5.
    int n = block.inputValue(sides).asInt();
    MPointArray points;
    MIntArray counts, connects;
    points.append(MPoint(0, 0, 0));
    for (int i = 0; i < n; ++i) points.append(MPoint(i + 1, 1, 0));
    for (int i = 0; i + 1 < n; ++i) {
      counts.append(3);
      for (int v : {0, i + 1, i + 2}) connects.append(v);
    }
    MFnMeshData dataFn;
    MObject data = dataFn.create();
    MStatus st;
    MFnMesh().create(static_cast<int>(points.length()), static_cast<int>(counts.length()), points, counts, connects,
                     data, &st);
    // The output is set even when create failed, so the shape gets the data object along with the
    // failure status.
    MDataHandle out = block.outputValue(outMesh);
    out.set(data);
    // Marking the output clean keeps the host from computing it again until sides changes.
    out.setClean();
    return st;
  }
  static void* creator() { return new FanMaker; }
  static MStatus initialize() {
    MFnNumericAttribute n;
    sides = n.create("sides", "sd", MFnNumericData::kInt, 3);
    // A minimum of 2 sides guarantees at least one triangle.
    n.setMin(2);
    MFnTypedAttribute t;
    outMesh = t.create("outMesh", "om", MFnData::kMesh);
    t.setStorable(false);
    addAttribute(sides);
    addAttribute(outMesh);
    return attributeAffects(sides, outMesh);
  }
};
MObject FanMaker::sides, FanMaker::outMesh;

MStatus fanInit(MObject obj) {
  return MFnPlugin(obj).registerNode("fanMaker", MTypeId(0x7f300), FanMaker::creator, FanMaker::initialize);
}
MStatus fanUninit(MObject obj) { return MFnPlugin(obj).deregisterNode(MTypeId(0x7f300)); }

}  // namespace

TEST(MeshTest, ComputedMeshReachesAConnectedShape) {
  zhost::Host host;
  ASSERT_TRUE(host.loadPlugin("fan", fanInit, fanUninit));
  MObject maker = host.createNode("fanMaker");
  MObject xform = host.createNode("transform", "preview");
  MObject shape = host.createNode("mesh", "previewShape", xform);
  ASSERT_TRUE(host.connect(maker, "outMesh", shape, "inMesh"));
  // The default of 3 sides gives 2 triangles, pulled through the shape.
  EXPECT_EQ(MFnMesh(host.plug(shape, "outMesh").asMObject()).numPolygons(), 2);
  ASSERT_TRUE(host.setInt(maker, "sides", 6));
  EXPECT_EQ(MFnMesh(host.plug(shape, "outMesh").asMObject()).numPolygons(), 5);
  // Each of the two reads computed the maker and the shape once.
  EXPECT_EQ(host.computeCount(maker, "outMesh"), 2);
  EXPECT_EQ(host.computeCount(shape, "outMesh"), 2);
  // A failed create still hands over the data object, empty, with the failure.
  host.injectFault(zmaya::Fault::MeshCreate);
  // Changing sides dirties the chain so the next pull runs compute under the fault.
  ASSERT_TRUE(host.setInt(maker, "sides", 4));
  EXPECT_EQ(host.pull(maker, "outMesh"), MStatus::kFailure);
  EXPECT_EQ(MFnMesh(host.plug(shape, "outMesh").asMObject()).numPolygons(), 0);
}
