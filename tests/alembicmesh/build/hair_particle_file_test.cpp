// Curves and points through the mesh-file interface: every object builds
// its voxel, and the preview voxel holds the thinned strands and particles
// with one record per object.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "alembicmesh/testing/preview_count.h"
#include "build_support.h"
#include "tests/alembicmesh/grid_writer.h"
#include "tests/common/temp_dir.h"

using buildtest::Built;
using buildtest::channelIds;
using buildtest::floats;
using buildtest::ints;

namespace {

// Item ranges of the records of a preview object table.
std::vector<std::pair<uint32_t, uint32_t>> itemRanges(const MeshVoxel* mv, int id, uint32_t totals[5]) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  const MeshChannel* c = mv->getChannel(id);
  EXPECT_TRUE(c) << "table " << id;
  if (!c) return out;
  const unsigned char* p = static_cast<const unsigned char*>(c->data);
  const unsigned char* end = p + c->elementSize;
  const auto u32 = [&]() {
    uint32_t v = 0;
    if (p + 4 <= end) v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    p += 4;
    return v;
  };
  for (int k = 0; k < 5; ++k) totals[k] = u32();
  const uint32_t n = u32();
  for (uint32_t i = 0; i < n && p < end; ++i) {
    u32();       // id
    p += u32();  // name
    u32();       // counts
    u32();
    const uint32_t a = u32(), b = u32();
    u32();  // voxel range
    u32();
    out.push_back({a, b});
  }
  EXPECT_EQ(p, end);
  return out;
}

bool hasAll(const std::vector<int>& ids, const std::vector<int>& want) {
  for (int w : want)
    if (std::find(ids.begin(), ids.end(), w) == ids.end()) return false;
  return true;
}

}  // namespace

TEST(AlembicHairParticleFile, EveryObjectBuildsItsVoxel) {
  struct Case {
    const char* file;
    uint32_t kind;
    int objects;
    std::vector<int> channels;
  };
  const Case cases[] = {
      {"curves.abc", 4, 6, {14, 15, 16, 20, 21, 47}},
      {"points.abc", 16, 4, {30, 31, 34, 35, 47}},
  };
  for (const Case& c : cases) {
    AlembicMeshFile f;
    LOAD_PARTS(f, c.file);
    ASSERT_EQ(f.getNumVoxels(), c.objects + 1) << c.file;  // and the preview
    for (int i = 0; i < c.objects; ++i) {
      EXPECT_TRUE(f.getVoxelFlags(i) & c.kind) << c.file << " voxel " << i;
      Built mv(f, i);
      ASSERT_TRUE(mv.get()) << c.file << " voxel " << i;
      EXPECT_TRUE(hasAll(channelIds(mv.get()), c.channels)) << c.file << " voxel " << i;
      EXPECT_GT(f.getNumPrimitives(i), 0);
      ZUtils::Box b;
      f.getVoxelBBox(b, i);
      EXPECT_LE(b.pmin.x, b.pmax.x) << c.file << " voxel " << i;
    }
  }
}

TEST(AlembicHairParticleFile, PreviewThinsStrandsEvenly) {
  struct Case {
    int budget;
    std::vector<int> strands;
  };
  // Six objects of 3, 3, 3, 2, 3 and 3 strands: 17 in all. A budget of 5
  // takes every fourth strand of each object, the first.
  const Case cases[] = {
      {5, {4, 4, 4, 3, 4, 4}},
      {1000, {4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 4, 4, 4, 4, 4, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    AlembicMeshFile f;
    f.setPreviewStrands(c.budget);
    LOAD_PARTS(f, "curves.abc");
    Built preview(f, f.getNumVoxels() - 1);
    ASSERT_TRUE(preview.get());
    EXPECT_EQ(ints(preview.get(), MCH_HAIR_STRAND_COUNTS), c.strands);
    int points = 0;
    for (int s : c.strands) points += s;
    const std::vector<float> p = floats(preview.get(), MCH_HAIR_VERTICES);
    ASSERT_EQ(p.size(), 3u * points);
    // The first strand of /hairA, in world space (no transforms above it).
    for (int j = 0; j < 4; ++j) {
      EXPECT_FLOAT_EQ(p[3 * j], 0.0f);
      EXPECT_FLOAT_EQ(p[3 * j + 1], static_cast<float>(j));
      EXPECT_FLOAT_EQ(p[3 * j + 2], 0.1f * j * j);
    }
    uint32_t totals[5];
    const auto ranges = itemRanges(preview.get(), MCH_PREVIEW_HAIR_TABLE, totals);
    ASSERT_EQ(ranges.size(), 6u);
    EXPECT_EQ(totals[2], static_cast<uint32_t>(points));
    EXPECT_EQ(totals[3], c.strands.size());
    uint32_t next = 0;
    for (const auto& r : ranges) {
      EXPECT_EQ(r.first, next);
      next = r.second;
    }
    EXPECT_EQ(next, c.strands.size());
    EXPECT_FALSE(preview.channel(MCH_PARTICLE_POSITIONS));
  }
}

TEST(AlembicHairParticleFile, PreviewTakesParticlesWithTheirRadii) {
  AlembicMeshFile f;
  LOAD_PARTS(f, "points.abc");
  Built preview(f, f.getNumVoxels() - 1);
  ASSERT_TRUE(preview.get());
  const std::vector<float> p = floats(preview.get(), MCH_PARTICLE_POSITIONS);
  ASSERT_EQ(p.size(), 120u);
  // ptsA, ptsB (+5 in z), ptsC (at z 10), ptsD (+15 in z), ten each.
  EXPECT_FLOAT_EQ(p[3 * 13], 3.0f);
  EXPECT_FLOAT_EQ(p[3 * 13 + 2], 5.0f);
  EXPECT_FLOAT_EQ(p[3 * 25 + 2], 10.0f);
  EXPECT_FLOAT_EQ(p[3 * 39 + 2], 15.0f);
  std::vector<float> radii(10, 0.5f);
  radii.resize(40, 1.0f);
  EXPECT_EQ(floats(preview.get(), MCH_PARTICLE_RADII), radii);
  uint32_t totals[5];
  const auto ranges = itemRanges(preview.get(), MCH_PREVIEW_PARTICLE_TABLE, totals);
  ASSERT_EQ(ranges.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(ranges[k].first, 10u * k);
    EXPECT_EQ(ranges[k].second, 10u * k + 10u);
  }
  EXPECT_EQ(totals[2], 40u);
  EXPECT_EQ(totals[3], 40u);
  EXPECT_FALSE(preview.channel(MCH_HAIR_VERTICES));
}

// Instances of curves and points cost the preview what it takes of them,
// not every strand or point once per instance: the strands a build gives
// are chosen once and shared by its instances, and particles go from one
// taken to the next. A 10-level diamond reaches its master of 2,000
// one-point strands (or points) 2,047 times; looked at per instance, that
// was more than 4 million items for the 2,047 strands (or 20,000 points)
// the preview takes.
TEST(AlembicHairParticleFile, InstancesCostThePreviewWhatItTakesOfThem) {
  const ztest::TempDir dir("alembicmesh_cloud_diamond");
  for (bool curves : {true, false}) {
    SCOPED_TRACE(curves ? "curves" : "points");
    gridtest::Cloud cloud;
    cloud.strands = 2000;
    cloud.pointsPerStrand = 1;
    const std::string path = dir.file(curves ? "curves.abc" : "points.abc");
    ASSERT_TRUE(gridtest::cloudDiamond(cloud, curves, 10).write(path));
    AlembicMeshFile f;
    ASSERT_EQ(f.loadFile(path.c_str()), 1);
    const int instances = (1 << 11) - 1;
    ASSERT_EQ(f.getNumVoxels(), instances + 1);
    Built preview(f, instances);
    const MeshChannel* items = preview.channel(curves ? MCH_HAIR_STRAND_COUNTS : MCH_PARTICLE_POSITIONS);
    ASSERT_TRUE(items);
    EXPECT_EQ(items->count, curves ? static_cast<uint32_t>(instances) : 20000u);
    const uint64_t examined = alembictesting::previewItemsExamined(f);
    // The master's strands once (to choose from), then what is taken.
    EXPECT_LE(examined, (curves ? uint64_t(cloud.strands) : 0) + items->count);
  }
}

// The particles taken spread over every instance however many particles
// the instances reach: a 16-level diamond over 30,000 points reaches 2.3
// billion, and while the count was cut at 2^31 the last 6,000 instances
// drawn got none.
TEST(AlembicHairParticleFile, ParticlesSpreadOverInstancesPast2To31) {
  const ztest::TempDir dir("alembicmesh_points_diamond");
  gridtest::Cloud cloud;
  cloud.strands = 30000;
  cloud.pointsPerStrand = 1;
  const std::string path = dir.file("points.abc");
  ASSERT_TRUE(gridtest::cloudDiamond(cloud, false, 16).write(path));
  AlembicMeshFile f;
  ASSERT_EQ(f.loadFile(path.c_str()), 1);
  const int instances = f.getNumVoxels() - 1;
  ASSERT_GT(static_cast<int64_t>(instances) * cloud.strands, int64_t(1) << 31);
  Built preview(f, instances);
  ASSERT_TRUE(preview.get());
  uint32_t totals[5];
  const auto ranges = itemRanges(preview.get(), MCH_PREVIEW_PARTICLE_TABLE, totals);
  ASSERT_EQ(ranges.size(), static_cast<size_t>(instances));
  EXPECT_EQ(totals[2], 20000u);
  // The last particle taken is the last one of the last instance drawn.
  EXPECT_LT(ranges.back().first, ranges.back().second);
  EXPECT_EQ(ranges.back().second, 20000u);
}
