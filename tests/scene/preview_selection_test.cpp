// Which triangles a preview keeps, and what a record holds of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "scene/preview_mesh_record.h"
#include "tests/scene/fake_parser.h"

using ZarnPipe::PreviewMeshRecord;

namespace {

// The selection rule written out triangle by triangle in 32-bit arithmetic,
// for sources small enough that no product overflows.
std::vector<int> referenceSelection(int n, int budget) {
  std::vector<int> out;
  for (int i = 0; i < n / 3; ++i) {
    int a = (i * budget) / n, b = ((i + 1) * budget) / n;
    if (a != b && static_cast<int>(out.size()) < budget) out.push_back(i);
  }
  return out;
}

std::vector<int> selection(int64_t n, int budget) {
  std::vector<int> out;
  ZarnPipe::forEachPreviewTriangle(n, budget, [&](int64_t i) { out.push_back(static_cast<int>(i)); });
  return out;
}

void fillRecord(PreviewMeshRecord& r, int triangles) {
  std::vector<ZUtils::Vector> v;
  std::vector<int> f;
  fake::stripMesh(triangles, &v, &f);
  r.vertices.allocate(static_cast<int>(v.size()));
  std::copy(v.begin(), v.end(), r.vertices.data);
  r.faces.allocate(static_cast<int>(f.size()));
  std::copy(f.begin(), f.end(), r.faces.data);
}

}  // namespace

TEST(PreviewSelection, KeepsAtMostAThirdOfTheBudgetSpreadEvenly) {
  struct Case {
    int budget, triangles, kept, first, second;
  } cases[] = {
      {2000, 500, 500, 0, 1},     {2000, 666, 666, 0, 1}, {2000, 667, 666, 1, 2},
      {2000, 10000, 666, 14, 29}, {200, 10, 10, 0, 1},    {200, 100, 66, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "budget " << c.budget << ", " << c.triangles << " triangles");
    PreviewMeshRecord r;
    fillRecord(r, c.triangles);
    r.selectPreview(c.budget);
    ASSERT_EQ(r.previewFaceCount, c.kept);
    EXPECT_EQ(r.previewVertexCount, 3 * c.kept);
    // Triangle i of the strip sits at x = i.
    EXPECT_EQ(r.previewVertices[0].x, static_cast<float>(c.first));
    EXPECT_EQ(r.previewVertices[3].x, static_cast<float>(c.second));
    for (int k = 0; k < r.previewFaceCount; ++k) {
      EXPECT_EQ(r.previewTriples[k].v[0], 3 * k);
      EXPECT_EQ(r.previewTriples[k].v[2], 3 * k + 2);
    }
  }
  PreviewMeshRecord big;
  fillRecord(big, 10000);
  big.selectPreview(2000);
  EXPECT_EQ(big.previewVertices[6].x, 44.0f);
  // The last kept triangle lies in the last fifteenth.
  EXPECT_GE(big.previewVertices[3 * 665].x, 10000.0f - 10000.0f / 15);
}

TEST(PreviewSelection, DirectStepsMatchTheTriangleByTriangleRule) {
  for (int budget : {1, 2, 3, 7, 200, 2000}) {
    for (int n = 0; n < 7000; n += (n < 100 ? 1 : 37)) {
      ASSERT_EQ(selection(n, budget), referenceSelection(n, budget)) << "n " << n << " budget " << budget;
    }
  }
}

TEST(PreviewSelection, HugeSourcesStayWithinTheBudget) {
  // Beyond about 1.07 million triangles the 32-bit products would overflow.
  const int64_t n = 3LL * 50000000;
  std::vector<int> s = selection(n, 2000);
  ASSERT_EQ(s.size(), 666u);
  EXPECT_LT(s.back(), 50000000);
  EXPECT_GT(s.back(), 50000000 - 50000000 / 600);
  EXPECT_TRUE(selection(3LL * 2000000000, 2000).size() <= 2000u);
}

TEST(PreviewSelection, ShortAndRaggedFaceLists) {
  std::vector<ZUtils::Vector> v(3, ZUtils::Vector(1, 2, 3));
  for (int n : {0, 1, 2}) {
    std::vector<int> f(n, 0);
    PreviewMeshRecord r;
    r.selectPreviewFrom(v.data(), 3, f.data(), n, 2000);
    EXPECT_EQ(r.previewFaceCount, 0) << n;
    EXPECT_EQ(r.previewVertices, nullptr);
  }
  // 3m + 2 ints: the trailing two are ignored but count in the divisor.
  std::vector<int> f = {0, 1, 2, 0, 1, 2, 0, 1};
  EXPECT_EQ(selection(8, 4), std::vector<int>({1}));
  PreviewMeshRecord r;
  r.selectPreviewFrom(v.data(), 3, f.data(), 8, 4);
  EXPECT_EQ(r.previewFaceCount, 1);
}

TEST(PreviewSelection, IndicesOutsideTheVerticesAreSkippedNotCounted) {
  std::vector<ZUtils::Vector> v;
  std::vector<int> f;
  fake::stripMesh(4, &v, &f);
  f[3] = -1;  // triangle 1
  f[8] = 12;  // triangle 2: one past the last vertex
  PreviewMeshRecord r;
  r.selectPreviewFrom(v.data(), static_cast<int>(v.size()), f.data(), static_cast<int64_t>(f.size()), 2000);
  ASSERT_EQ(r.previewFaceCount, 2);
  EXPECT_EQ(r.previewVertices[0].x, 0.0f);
  EXPECT_EQ(r.previewVertices[3].x, 3.0f);
  EXPECT_EQ(r.previewTriples[1].v[0], 3);
  // No vertices at all: nothing can be kept.
  PreviewMeshRecord none;
  none.selectPreviewFrom(nullptr, 0, f.data(), static_cast<int64_t>(f.size()), 2000);
  EXPECT_EQ(none.previewFaceCount, 0);
}

TEST(PreviewSelection, SharedCornersAreCopiedPerTriangle) {
  std::vector<ZUtils::Vector> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  std::vector<int> f = {0, 1, 2, 2, 1, 3};
  PreviewMeshRecord r;
  r.selectPreviewFrom(v.data(), 4, f.data(), 6, 2000);
  ASSERT_EQ(r.previewVertexCount, 6);
  EXPECT_EQ(r.previewVertices[2].y, 1.0f);
  EXPECT_EQ(r.previewVertices[3].y, 1.0f);
  EXPECT_NE(&r.previewVertices[2], &r.previewVertices[3]);
  // A second selection replaces the first.
  r.selectPreviewFrom(v.data(), 4, f.data(), 3, 2000);
  EXPECT_EQ(r.previewFaceCount, 1);
}
