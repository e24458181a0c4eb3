// The subdivider's set-up, second meshes, creases and corners.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

#include <opensubdiv/far/topologyRefiner.h>

#include "meshfile/subdiv/far_refinement.h"
#include "meshfile/subdiv/mesh_info_subdivider.h"
#include "meshfile/subdiv/mesh_voxel_mesh_info.h"
#include "subdiv_test_mesh.h"

using namespace subdivtest;

namespace {

// A progress sink that never aborts and never asks for a message pump. It keeps every printed
// message, so a test can compare the exact warning text that init emits.
class RecordingProgress : public JobProgress {
 public:
  void setProgress(int) override {}
  int getAbort() override { return 0; }
  int wantsMessagePump() override { return 0; }
  void pumpMessages() override {}
  // The two int arguments are ignored. The text is formatted into a 512-byte buffer, so anything
  // longer is cut off before it is stored.
  void print(int, int, const char* format, ...) override {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    messages.push_back(text);
  }
  void jobStarting() override {}
  void jobFinished() override {}
  std::vector<std::string> messages;
};

// A voxel and its view, kept together.
struct ViewedVoxel {
  // Members are destroyed in reverse order, so the view goes before the voxel it was initialised
  // from.
  explicit ViewedVoxel(VoxelBuilder& b) : voxel(b.build()) { view.initFromVoxel(*voxel); }
  std::unique_ptr<MeshVoxel> voxel;
  MeshVoxelMeshInfo view;
};

// Only mesh, scheme and level are set. Every other field keeps SubdivParams's default, so tests
// set progress, name, secondMesh or pinBoundary on the result themselves.
SubdivParams paramsFor(MeshInfoSubdiv* mesh, uint32_t scheme, uint32_t level) {
  SubdivParams p;
  p.mesh = mesh;
  p.scheme = scheme;
  p.level = level;
  return p;
}

// Compares by the position at each triangle corner rather than by vertex number. It copies the
// vertices and 3 * numFaces indices out of the view before handing them to cornerPositions.
std::vector<Vector> viewCorners(const MeshInfoSubdiv& view) {
  std::vector<Vector> v(view.getVertices(), view.getVertices() + view.getNumVertices());
  std::vector<int> t(view.getFaces(), view.getFaces() + 3 * view.getNumFaces());
  return cornerPositions(v, t);
}

// An ASSERT failing here returns only from this helper. The calling test then carries on and is
// still marked failed.
void expectSameCorners(const std::vector<Vector>& a, const std::vector<Vector>& b, float tolerance = 1e-5f) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_NEAR(a[i].x, b[i].x, tolerance) << i;
    ASSERT_NEAR(a[i].y, b[i].y, tolerance) << i;
    ASSERT_NEAR(a[i].z, b[i].z, tolerance) << i;
  }
}

// Refines the mesh with the given crease channels and compares it with
// OpenSubdiv used directly with the sharpness it should have applied.
void expectCreasesAsReference(const PolyMesh& m, const std::vector<int>& creaseVertices,
                              const std::vector<float>& creaseValues, const std::vector<int>& cornerVertices,
                              const std::vector<float>& cornerValues, const Sharpness& applied) {
  // A channel pair is added only when its value list is non-empty. The caller's crease vertices
  // alone therefore never produce a channel.
  VoxelBuilder b;
  b.mesh(m);
  if (!creaseValues.empty()) b.ints(MCH_CREASE_EDGES, creaseVertices).floats(MCH_CREASE_SHARPNESS, creaseValues);
  if (!cornerValues.empty()) b.ints(MCH_CORNER_VERTICES, cornerVertices).floats(MCH_CORNER_SHARPNESS, cornerValues);
  ViewedVoxel v(b);
  std::unique_ptr<MeshInfoSubdivider> s(createMeshInfoSubdivider());
  s->init(paramsFor(&v.view, 0, 2));
  ASSERT_EQ(s->subdivide(), kSubdivRefined);
  // The reference is refined with `applied`, the sharpness the driver should have kept after
  // filtering, at the same scheme 0 and level 2 as the driver run above.
  const Refined ref = referenceRefine(m, 0, 2, applied);
  expectSameCorners(viewCorners(v.view), cornerPositions(ref.vertices, ref.triangles));
}

}  // namespace

// An all-triangle octahedron asked for scheme 1 keeps it. It reports a corner count of 0 and
// prints nothing.
TEST(MeshInfoSubdivider, LoopStaysLoopOnTriangles) {
  VoxelBuilder b;
  b.mesh(octahedron());
  ViewedVoxel v(b);
  RecordingProgress progress;
  MeshInfoSubdividerImpl s;
  SubdivParams p = paramsFor(&v.view, 1, 1);
  p.progress = &progress;
  s.init(p);
  EXPECT_EQ(s.params().scheme, 1u);
  EXPECT_EQ(s.cornerCount(), 0);
  EXPECT_EQ(s.boundaryInterpolation(), 1u);
  EXPECT_TRUE(progress.messages.empty());
}

// Two quads among triangles make init fall back from scheme 1 to scheme 0. The message goes
// through the progress object once, naming the shape, and nothing goes to stdout when there is no
// progress object.
TEST(MeshInfoSubdivider, LoopOnAQuadSwitchesToCatmullClarkOnce) {
  PolyMesh m = octahedron();
  m.vertices.push_back(Vector(3, 3, 3));
  m.polygons.push_back({0, 2, 6, 4});  // last polygon a quad
  m.polygons.push_back({1, 3, 6, 5});
  VoxelBuilder b;
  b.mesh(m);
  ViewedVoxel v(b);
  {
    RecordingProgress progress;
    MeshInfoSubdividerImpl s;
    SubdivParams p = paramsFor(&v.view, 1, 1);
    p.progress = &progress;
    p.name = "/root/shape";
    s.init(p);
    EXPECT_EQ(s.params().scheme, 0u);
    // Eight triangles with 3 corners each plus two quads with 4 each gives 24 + 4 + 4 = 32.
    EXPECT_EQ(s.cornerCount(), 8 * 3 + 4 + 4);
    ASSERT_EQ(progress.messages.size(), 1u);
    EXPECT_EQ(progress.messages[0],
              "Loop subdivision is supported only for triangular meshes. Switching /root/shape to Catmull-Clark "
              "subdivision.");
  }
  {
    // The second init has no progress object, so the switch must be silent here.
    testing::internal::CaptureStdout();
    MeshInfoSubdividerImpl s;
    s.init(paramsFor(&v.view, 1, 1));
    EXPECT_EQ(s.params().scheme, 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

// One Impl is initialised three times, so each init must recompute sameTopology rather than keep
// the previous result. Moved positions keep the topology, reordered indices break it, and no
// second mesh gives 0.
TEST(MeshInfoSubdivider, SameTopologyAndVelocities) {
  const PolyMesh m = cube();
  VoxelBuilder b1, b2, b3;
  b1.mesh(m);
  PolyMesh moved = m;
  for (auto& p : moved.vertices) p.z += 1;
  b2.mesh(moved);
  PolyMesh other = m;
  // Swapping a polygon's second and fourth index reverses its winding. The vertex set stays the
  // same, but each edge's direction changes.
  std::swap(other.polygons[0][1], other.polygons[0][3]);
  b3.mesh(other);
  ViewedVoxel a(b1), same(b2), different(b3);
  MeshInfoSubdividerImpl s;
  SubdivParams p = paramsFor(&a.view, 0, 1);
  p.secondMesh = &same.view;
  s.init(p);
  EXPECT_EQ(s.sameTopology(), 1u);
  EXPECT_EQ(s.hasVelocities(), 0u);
  p.secondMesh = &different.view;
  s.init(p);
  EXPECT_EQ(s.sameTopology(), 0u);
  p.secondMesh = nullptr;
  s.init(p);
  EXPECT_EQ(s.sameTopology(), 0u);
  EXPECT_EQ(isSameTopology(&a.view, &same.view), 1);

  std::vector<Vector> vel(m.vertices.size(), Vector(0, 0, 1));
  VoxelBuilder b4;
  // Per-vertex velocity records of 12 bytes (three floats), dependent on the face channel, one per
  // vertex.
  b4.mesh(m).add(MCH_VELOCITIES, MCH_FACES, MCF_PER_VERTEX, 12, vel.data(), uint32_t(vel.size()));
  ViewedVoxel withVelocities(b4);
  s.init(paramsFor(&withVelocities.view, 0, 1));
  EXPECT_EQ(s.hasVelocities(), 1u);
}

TEST(MeshInfoSubdivider, SecondMeshIsRefinedAlong) {
  // A second mesh that is an affine image of the first refines to the same
  // image, with the same triangles; it loses its map channels.
  const PolyMesh m = cube();
  PolyMesh image = m;
  for (auto& p : image.vertices) p = Vector(2 * p.x - 1, p.y + 3, -p.z);
  VoxelBuilder b1, b2;
  // Every cube triangle gets material 5. Only the first mesh carries face information.
  b1.mesh(m, std::vector<uint32_t>(12, 5));
  b2.mesh(image).map(0, image.vertices);
  ViewedVoxel first(b1), second(b2);
  std::unique_ptr<MeshInfoSubdivider> s(createMeshInfoSubdivider());
  SubdivParams p = paramsFor(&first.view, 0, 2);
  p.secondMesh = &second.view;
  s->init(p);
  ASSERT_EQ(s->subdivide(), kSubdivRefined);
  ASSERT_EQ(second.view.getNumVertices(), first.view.getNumVertices());
  ASSERT_EQ(second.view.getNumFaces(), first.view.getNumFaces());
  // Each face is 12 bytes, three 32-bit indices, so the second mesh's triangle array must match
  // the first byte for byte.
  EXPECT_EQ(0, std::memcmp(second.view.getFaces(), first.view.getFaces(), 12 * size_t(first.view.getNumFaces())));
  for (int i = 0; i < first.view.getNumVertices(); ++i) {
    const Vector& a = first.view.getVertices()[i];
    const Vector& c = second.view.getVertices()[i];
    ASSERT_NEAR(c.x, 2 * a.x - 1, 1e-5f);
    ASSERT_NEAR(c.y, a.y + 3, 1e-5f);
    ASSERT_NEAR(c.z, -a.z, 1e-5f);
  }
  EXPECT_EQ(second.view.getNumMapChannels(), 0);
  // The first mesh's material ids go to both.
  EXPECT_EQ(first.view.getFaceMaterialIds()[17], 5);
  EXPECT_EQ(second.view.getFaceMaterialIds()[17], 5);
}

// The sharpness threshold keeps 0.000001 and drops 0.0000005. A reversed crease counts the same as
// its forward pair, and a corner listed twice takes its last value. Invalid entries, or value
// counts that disagree with the vertex counts, leave nothing applied.
TEST(MeshInfoSubdivider, CreaseAndCornerThresholds) {
  const PolyMesh m = grid(3, 3);
  Sharpness none;
  {
    SCOPED_TRACE("below the threshold");
    expectCreasesAsReference(m, {5, 6}, {0.0000005f}, {5}, {0.0000005f}, none);
  }
  {
    SCOPED_TRACE("at the threshold");
    Sharpness applied;
    applied.creaseVertices = {5, 6};
    applied.creaseValues = {0.000001f};
    applied.cornerVertices = {9};
    applied.cornerValues = {0.000001f};
    expectCreasesAsReference(m, {5, 6}, {0.000001f}, {9}, {0.000001f}, applied);
  }
  {
    SCOPED_TRACE("a crease given as (b, a)");
    Sharpness applied;
    applied.creaseVertices = {5, 6};
    applied.creaseValues = {2.5f};
    expectCreasesAsReference(m, {6, 5}, {2.5f}, {}, {}, applied);
  }
  {
    SCOPED_TRACE("the last of a corner's values wins");
    Sharpness applied;
    applied.cornerVertices = {5};
    applied.cornerValues = {5.0f};
    expectCreasesAsReference(m, {}, {}, {5, 5}, {2.0f, 5.0f}, applied);
  }
  {
    SCOPED_TRACE("creases and corners outside the mesh, or naming no edge");
    // Grid(3, 3) has vertices 0..15. The pairs (5, 99) and (-1, 6) are out of range, and (0, 15)
    // are opposite corners with no edge between them. Corners 99 and -3 are out of range.
    expectCreasesAsReference(m, {5, 99, -1, 6, 0, 15}, {2, 2, 2}, {99, -3}, {2, 2}, none);
  }
  {
    SCOPED_TRACE("mismatched counts");
    // Three crease pairs get two values, and two corners get one value. Even the valid pair (5, 6)
    // is then dropped.
    expectCreasesAsReference(m, {5, 6, 6, 10, 9, 10}, {2, 2}, {5, 6}, {3}, none);
  }
}

// Level 3 splits each bottom edge into 2^3 = 8 segments. The bottom face then holds 9 x 9 = 81
// points at z = 0 exactly, with 9 of them on y = 0. The exact float comparisons rely on sharpness
// 100 keeping the points exact.
TEST(MeshInfoSubdivider, InfinitelySharpCreaseKeepsRefinedPointsOnTheEdge) {
  // The loop of edges around the cube's bottom face at 100, its corners
  // pinned: the refined points of those edges stay exactly on them (and the
  // face inside the loop stays flat).
  VoxelBuilder b;
  b.mesh(cube()).ints(MCH_CREASE_EDGES, {0, 1, 1, 2, 2, 3, 3, 0}).floats(MCH_CREASE_SHARPNESS, {100, 100, 100, 100});
  b.ints(MCH_CORNER_VERTICES, {0, 1, 2, 3}).floats(MCH_CORNER_SHARPNESS, {100, 100, 100, 100});
  ViewedVoxel v(b);
  std::unique_ptr<MeshInfoSubdivider> s(createMeshInfoSubdivider());
  s->init(paramsFor(&v.view, 0, 3));
  ASSERT_EQ(s->subdivide(), kSubdivRefined);
  int onEdge = 0, onFace = 0;
  for (int i = 0; i < v.view.getNumVertices(); ++i) {
    const Vector& p = v.view.getVertices()[i];
    if (p.z != 0.0f) continue;
    ++onFace;
    if (p.y == 0.0f) ++onEdge;
  }
  EXPECT_EQ(onEdge, 9);  // 2^3 segments along edge (0, 1)
  EXPECT_EQ(onFace, 81);
}

// Grid(3, 2) numbers vertices j * 4 + i. Ten of its twelve vertices are on the boundary, so only 5
// and 6 stay unpinned in the reference.
TEST(MeshInfoSubdivider, PinBoundaryPinsEveryBoundaryVertex) {
  const PolyMesh m = grid(3, 2);
  VoxelBuilder b;
  b.mesh(m);
  ViewedVoxel v(b);
  std::unique_ptr<MeshInfoSubdivider> s(createMeshInfoSubdivider());
  SubdivParams p = paramsFor(&v.view, 0, 2);
  p.pinBoundary = 1;
  s->init(p);
  ASSERT_EQ(s->subdivide(), kSubdivRefined);
  Sharpness pins;
  for (int j = 0; j <= 2; ++j)
    for (int i = 0; i <= 3; ++i)
      if (i == 0 || i == 3 || j == 0 || j == 2) {
        pins.cornerVertices.push_back(j * 4 + i);
        pins.cornerValues.push_back(100.0f);
      }
  const Refined ref = referenceRefine(m, 0, 2, pins);
  expectSameCorners(viewCorners(v.view), cornerPositions(ref.vertices, ref.triangles));
}

// If kFarMaxLevel + 1 fitted in the bit field too, this test would fail, since the limit would
// then not be the field's true maximum.
TEST(MeshInfoSubdivider, DeepestLevelIsTheOneOpenSubdivHolds) {
  // The refiner keeps its level in a bit field: the deepest level must come
  // through whole, and the next one must not, or a deeper request would be
  // refined to a wrapped-around level instead of being refused.
  using OpenSubdiv::Far::TopologyRefiner;
  const unsigned deepest = TopologyRefiner::UniformOptions(kFarMaxLevel).refinementLevel;
  const unsigned beyond = TopologyRefiner::UniformOptions(kFarMaxLevel + 1).refinementLevel;
  EXPECT_EQ(deepest, unsigned(kFarMaxLevel));
  EXPECT_NE(beyond, unsigned(kFarMaxLevel + 1));
  EXPECT_EQ(MeshInfoSubdividerImpl::kMaxLevel, unsigned(kFarMaxLevel));
}
