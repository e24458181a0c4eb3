// The outMesh arrays of a frame: points bit for bit as the single-precision
// formula gives them, faces indexing each record's own points.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "src/preview_mesh/preview_mesh_build.h"

using ZarnPipe::PreviewMeshRecord;

namespace {

// The record holds `triangles` unshared triangles: 3 * triangles random points, each indexed
// exactly once and in order, so index i names point i.
std::unique_ptr<PreviewMeshRecord> randomRecord(std::mt19937& rng, int triangles) {
  std::uniform_real_distribution<float> u(-1000.0f, 1000.0f);
  std::vector<ZUtils::Vector> v(3 * triangles);
  std::vector<int> idx(3 * triangles);
  for (int i = 0; i < 3 * triangles; ++i) {
    v[i] = ZUtils::Vector(u(rng), u(rng), u(rng));
    idx[i] = i;
  }
  std::unique_ptr<PreviewMeshRecord> r(new PreviewMeshRecord);
  // Dividing by 100 puts each of the nine matrix elements in [-10, 10].
  for (int k = 0; k < 9; ++k) r->transform.m.element(k) = u(rng) / 100.0f;
  // The double x offset is up to 1e6 in magnitude and carries a fine fraction, so narrowing it to
  // float rounds it. This exercises the double-to-float step.
  r->transform.offset = ZUtils::TracePoint(u(rng) * 1000.0 + 0.123456789, u(rng), -u(rng));
  r->selectPreviewFrom(v.data(), 3 * triangles, idx.data(), 3 * triangles, 6 * triangles);
  return r;
}

// The raw bytes are compared, so unlike ==, -0.0f and 0.0f differ and a NaN matches the same NaN.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(PreviewMeshBuild, PointsMatchTheScalarFormulaExactly) {
  std::mt19937 rng(7);
  std::vector<std::unique_ptr<PreviewMeshRecord>> owned;
  ZarnPipe::PreviewRecordList records;
  // Records of 1, 5 and 40 triangles give 46 faces and 3 * 46 = 138 vertices, which the asserts
  // below expect.
  for (int n : {1, 5, 40}) {
    owned.push_back(randomRecord(rng, n));
    records.push_back(owned.back().get());
  }
  for (bool flip : {false, true}) {
    MFloatPointArray points;
    MIntArray counts, connects;
    int vertices = -1;
    const int faces = ZarnPipe::buildPreviewMeshArrays(records, flip, points, counts, connects, &vertices);
    ASSERT_EQ(faces, 46);
    ASSERT_EQ(vertices, 138);
    ASSERT_EQ(points.length(), 138u);
    ASSERT_EQ(connects.length(), 138u);
    unsigned at = 0;
    for (const PreviewMeshRecord* r : records) {
      // The expected point uses the offset narrowed to float first, as in the single-precision
      // formula, so identical bits can be demanded.
      const ZUtils::Vector o(static_cast<float>(r->transform.offset.x), static_cast<float>(r->transform.offset.y),
                             static_cast<float>(r->transform.offset.z));
      // at keeps counting across records, so each record's points must follow the previous
      // record's points in the array.
      for (int i = 0; i < r->previewVertexCount; ++i, ++at) {
        const ZUtils::Vector q = ZarnPipe::previewPoint(r->transform.m, o, r->previewVertices[i], flip);
        EXPECT_TRUE(sameBits(points[at].x, q.x) && sameBits(points[at].y, q.y) && sameBits(points[at].z, q.z))
            << "point " << at << (flip ? " flipped" : "");
        EXPECT_EQ(points[at].w, 1.0f);
      }
    }
    for (unsigned i = 0; i < counts.length(); ++i) EXPECT_EQ(counts[i], 3);
    // Indices run on across records. The 1-triangle record uses 0 to 2, so connects[3] is the
    // second record's first index, and 137 is the last of the 138.
    EXPECT_EQ(connects[3], 3);
    EXPECT_EQ(connects[137], 137);
  }
}

// The arrays start nonempty (4 points, 2 counts, 6 connects), so the build must shrink them to
// zero rather than only append.
TEST(PreviewMeshBuild, NoRecordsGiveEmptyArrays) {
  MFloatPointArray points(4);
  MIntArray counts(2), connects(6);
  int vertices = -1;
  EXPECT_EQ(ZarnPipe::buildPreviewMeshArrays({}, true, points, counts, connects, &vertices), 0);
  EXPECT_EQ(vertices, 0);
  EXPECT_EQ(points.length(), 0u);
  EXPECT_EQ(counts.length(), 0u);
  EXPECT_EQ(connects.length(), 0u);
}

// The node reuses its arrays from compute to compute: arrays that still hold
// a larger frame, or a smaller one, are filled exactly as fresh ones are.
TEST(PreviewMeshBuild, ArraysOfAnEarlierFrameAreFilledAsFreshOnes) {
  // The 7-triangle record goes to small, and the 3- and 30-triangle records go to large. large
  // then also gets the small record, for 40 triangles against small's 7.
  std::mt19937 rng(11);
  std::vector<std::unique_ptr<PreviewMeshRecord>> owned;
  ZarnPipe::PreviewRecordList small, large;
  for (int n : {3, 30, 7}) {
    owned.push_back(randomRecord(rng, n));
    (n == 7 ? small : large).push_back(owned.back().get());
  }
  large.push_back(small.front());
  MFloatPointArray points;
  MIntArray counts, connects;
  // The order large, small, large makes the reused arrays shrink first and then grow again.
  for (const ZarnPipe::PreviewRecordList* frame : {&large, &small, &large}) {
    for (bool flip : {false, true}) {
      MFloatPointArray freshPoints;
      MIntArray freshCounts, freshConnects;
      int freshVertices = -1, vertices = -1;
      const int freshFaces =
          ZarnPipe::buildPreviewMeshArrays(*frame, flip, freshPoints, freshCounts, freshConnects, &freshVertices);
      EXPECT_EQ(ZarnPipe::buildPreviewMeshArrays(*frame, flip, points, counts, connects, &vertices), freshFaces);
      EXPECT_EQ(vertices, freshVertices);
      ASSERT_EQ(points.length(), freshPoints.length());
      ASSERT_EQ(counts.length(), freshCounts.length());
      ASSERT_EQ(connects.length(), freshConnects.length());
      // Element-wise == is enough here, because the fresh arrays were built by the same call.
      for (unsigned i = 0; i < points.length(); ++i) EXPECT_EQ(points[i], freshPoints[i]) << i;
      for (unsigned i = 0; i < counts.length(); ++i) EXPECT_EQ(counts[i], freshCounts[i]) << i;
      for (unsigned i = 0; i < connects.length(); ++i) EXPECT_EQ(connects[i], freshConnects[i]) << i;
    }
  }
}
