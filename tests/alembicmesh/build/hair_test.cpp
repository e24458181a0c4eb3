// Hair voxels of curves.abc: radii from schema widths or ".radius", the
// velocity fallbacks, topology variance, UV sets per point and per strand,
// malformed strand counts, boxes and primitive counts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "alembicmesh/build/alembic_hair.h"
#include "build_support.h"
#include "tests/alembicmesh/curves_writer.h"

using buildtest::Built;
using buildtest::channelIds;
using buildtest::floats;
using buildtest::ints;

namespace {

// Three strands of four points: strand s, point j at (s, j + k, 0.1 j^2) at
// sample k (hairA, hairB, hairC).
float strandPoint(int s, int j, int k, int axis) {
  // Point j of strand s at sample k; for example strand 2, point 3 at sample 1 is (2, 4, 0.9),
  // which is the top corner of the stored /hairC box at frame 1 below.
  return axis == 0 ? static_cast<float>(s) : axis == 1 ? static_cast<float>(j + k) : 0.1f * j * j;
}

// want holds the three minimum coordinates followed by the three maximum ones, and each is
// compared within 1e-5 so blended and grown boxes can be checked against decimal literals.
void expectBox(const ZUtils::Box& b, const std::vector<float>& want, const std::string& what) {
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(b.pmin[k], want[k], 1e-5) << what << " min " << k;
    EXPECT_NEAR(b.pmax[k], want[3 + k], 1e-5) << what << " max " << k;
  }
}

// Clears MCF_OWNS_DATA so that the flag checks below hold whether or not a channel owns its
// buffer.
uint32_t plainFlags(const MeshChannel* c) { return c->flags & ~static_cast<uint32_t>(MCF_OWNS_DATA); }

}  // namespace

// Each case loads a fresh file, because the width scale is set before loading. Schema widths are
// halved and then scaled, so /hairA at scale 2 gives 0.2 / 2 * 2 = 0.2. A ".radius" value is only
// scaled. Per-strand widths, or no widths at all, leave the scale itself as the radius.
TEST(AlembicHair, RadiiFromSchemaWidthsRadiusOrTheScale) {
  struct Case {
    const char* name;
    float scale;
    float radius;
    uint32_t points;
  };
  const Case cases[] = {
      {"/hairA", 1.0f, 0.1f, 12},                              // widths 0.2 are diameters
      {"/hairA", 2.0f, 0.2f, 12}, {"/hairC", 1.0f, 0.2f, 12},  // ".radius" 0.2 is a radius
      {"/hairC", 0.5f, 0.1f, 12}, {"/hairB", 1.0f, 1.0f, 12},  // widths per strand do not count: the scale
      {"/hairB", 3.0f, 3.0f, 12}, {"/hairD", 1.0f, 1.0f, 6},   // no widths at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " scale " + std::to_string(c.scale));
    AlembicMeshFile f;
    f.setHairWidthScale(c.scale);
    LOAD_PARTS(f, "curves.abc");
    Built mv(f, buildtest::indexOf(f, c.name));
    ASSERT_TRUE(mv.get());
    const MeshChannel* r = mv.channel(MCH_HAIR_RADII);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->elementSize, 4u);
    // Radii are one float per point, tied to the strand-count channel like the vertices are.
    EXPECT_EQ(r->dependentId, MCH_HAIR_STRAND_COUNTS);
    EXPECT_EQ(plainFlags(r), static_cast<uint32_t>(MCF_PER_VERTEX));
    const std::vector<float> radii = floats(mv.get(), MCH_HAIR_RADII);
    ASSERT_EQ(radii.size(), c.points);
    for (float x : radii) EXPECT_FLOAT_EQ(x, c.radius);
  }
}

// /hairA at frame 0 has three strands of four points, so 12 points and 36 floats, each checked
// against strandPoint at sample 0.
TEST(AlembicHair, StrandsPointsAndTheirChannels) {
  AlembicMeshFile f;
  LOAD_PARTS(f, "curves.abc");
  const int i = buildtest::indexOf(f, "/hairA");
  Built mv(f, i);
  ASSERT_TRUE(mv.get());
  const MeshChannel* pts = mv.channel(MCH_HAIR_VERTICES);
  ASSERT_TRUE(pts);
  EXPECT_EQ(pts->dependentId, MCH_HAIR_STRAND_COUNTS);
  EXPECT_EQ(plainFlags(pts), static_cast<uint32_t>(MCF_PER_VERTEX));
  const std::vector<float> p = floats(mv.get(), MCH_HAIR_VERTICES);
  ASSERT_EQ(p.size(), 36u);
  for (int s = 0; s < 3; ++s)
    for (int j = 0; j < 4; ++j)
      for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(p[3 * (4 * s + j) + a], strandPoint(s, j, 0, a));
  EXPECT_EQ(ints(mv.get(), MCH_HAIR_STRAND_COUNTS), (std::vector<int>{4, 4, 4}));
  EXPECT_EQ(plainFlags(mv.channel(MCH_HAIR_STRAND_COUNTS)), static_cast<uint32_t>(MCF_HAIR_STRAND_COUNTS));
  const AlembicVoxel* v = f.voxelAt(i);
  // The object channel is a single record holding the voxel's object number, while the material
  // base is repeated once per strand.
  EXPECT_EQ(ints(mv.get(), MCH_HAIR_OBJECT), (std::vector<int>{v->objectNumber}));
  EXPECT_EQ(plainFlags(mv.channel(MCH_HAIR_OBJECT)), static_cast<uint32_t>(MCF_SINGLE_RECORD));
  EXPECT_EQ(ints(mv.get(), MCH_HAIR_MATERIAL_BASE), std::vector<int>(3, v->materialBase));
  EXPECT_EQ(plainFlags(mv.channel(MCH_HAIR_MATERIAL_BASE)), static_cast<uint32_t>(MCF_HAIR_PER_STRAND));
  EXPECT_EQ(f.getNumPrimitives(i), 3);

  // The named channels: col and velocity (vectors), rough, stiff and len
  // packed into one; velocity shares the motion channel's data.
  const int col = f.getChannelNumber("col");
  const int vel = f.getChannelNumber("velocity");
  // The three scalar properties are found under one channel whose name lists them as the r, g and
  // b parts, so the lookup uses that exact string.
  const int packed = f.getChannelNumber("r_rough; g_stiff; b_len; ");
  ASSERT_GE(col, 0);
  ASSERT_GE(vel, 0);
  ASSERT_GE(packed, 0);
  // Only the data pointers are compared, so the velocity map and the motion channel must be the
  // same buffer, not equal copies.
  EXPECT_EQ(mv.channel(MCH_MAP_VERTICES + vel)->data, mv.channel(MCH_HAIR_MOTION)->data);
  const std::vector<float> rsl = floats(mv.get(), MCH_MAP_VERTICES + packed);
  ASSERT_EQ(rsl.size(), 36u);
  EXPECT_FLOAT_EQ(rsl[0], 0.1f);            // rough of strand 0
  // Index 3 * 5 + 1 is the second component of point 5, which is point 1 of strand 1.
  EXPECT_FLOAT_EQ(rsl[3 * 5 + 1], 0.625f);  // stiff of strand 1, point 1
  EXPECT_FLOAT_EQ(rsl[3 * 11 + 2], 3.0f);   // len of the last point
  for (int m : {col, packed}) {
    const MeshChannel* c = mv.channel(MCH_MAP_VERTICES + m);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->count, 12u);
    EXPECT_EQ(c->dependentId, MCH_HAIR_STRAND_COUNTS);
  }
  EXPECT_EQ(mv->aux->voxelParam, 0u);
}

// Both objects must give the same per-strand values for set 0, each spread to its strand's four
// points: point k takes perStrand[k / 4], so point 5 takes 0.5.
TEST(AlembicHair, UvSetsPerPointOrSpreadFromTheirStrand) {
  AlembicMeshFile f;
  LOAD_PARTS(f, "curves.abc");
  // uv (per strand) is UV set 0, uvh (per point) UV set 1.
  for (const char* name : {"/hairA", "/hairB"}) {
    SCOPED_TRACE(name);
    Built mv(f, buildtest::indexOf(f, name));
    ASSERT_TRUE(mv.get());
    const MeshChannel* uv = mv.channel(MCH_MAP_VERTICES);
    ASSERT_TRUE(uv);
    EXPECT_EQ(uv->dependentId, MCH_HAIR_STRAND_COUNTS);
    EXPECT_EQ(plainFlags(uv), static_cast<uint32_t>(MCF_PER_VERTEX));
    const std::vector<float> u = floats(mv.get(), MCH_MAP_VERTICES);
    ASSERT_EQ(u.size(), 36u);
    const float perStrand[3] = {0.1f, 0.5f, 0.9f};
    for (int k = 0; k < 12; ++k) {
      EXPECT_FLOAT_EQ(u[3 * k], perStrand[k / 4]) << "point " << k;
      EXPECT_FLOAT_EQ(u[3 * k + 1], 0.5f);
      EXPECT_EQ(u[3 * k + 2], 0.0f);
    }
    // Hair carries no face map channel, only per-point UVs.
    EXPECT_FALSE(mv.channel(MCH_MAP_FACES));
  }
  Built a(f, buildtest::indexOf(f, "/hairA"));
  const std::vector<float> h = floats(a.get(), MCH_MAP_VERTICES + 1);
  ASSERT_EQ(h.size(), 36u);
  // Set 1 of /hairA is per point: point 5 (strand 1, point 1) has 1/3 as its second value and
  // point 11 (the last of strand 2) has 1.
  EXPECT_FLOAT_EQ(h[3 * 5], 0.5f);
  EXPECT_FLOAT_EQ(h[3 * 5 + 1], 0.333333343f);
  EXPECT_FLOAT_EQ(h[3 * 11 + 1], 1.0f);
}

TEST(AlembicHair, MotionFromVelocitiesOrTheNextPoints) {
  struct Case {
    const char* name;
    bool motion;
    bool fromVelocities;
  };
  const Case cases[] = {
      {"/hairA", true, true},    // (0, 24, 0) per second: (0, 1, 0) per frame
      {"/hairE", true, false},   // homogeneous, moving, no velocities
      {"/hairF", true, false},   // constant topology over three samples: no motion
      {"/hairD", false, false},  // heterogeneous without velocities: none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AlembicMeshFile f;
    LOAD_PARTS(f, "curves.abc");
    const int i = buildtest::indexOf(f, c.name);
    std::vector<float> now, next, motion;
    {
      Built mv(f, i);
      ASSERT_TRUE(mv.get());
      EXPECT_EQ(mv.channel(MCH_HAIR_MOTION) != nullptr, c.motion);
      if (!c.motion) continue;
      EXPECT_EQ(mv.channel(MCH_HAIR_MOTION)->dependentId, MCH_HAIR_STRAND_COUNTS);
      now = floats(mv.get(), MCH_HAIR_VERTICES);
      motion = floats(mv.get(), MCH_HAIR_MOTION);
    }
    ASSERT_EQ(motion.size(), now.size());
    if (c.fromVelocities) {
      // k % 3 == 1 picks the y component, the only one velocities move.
      for (size_t k = 0; k < motion.size(); ++k) EXPECT_FLOAT_EQ(motion[k], k % 3 == 1 ? 1.0f : 0.0f);
      continue;
    }
    // Without velocities, the motion must equal the next frame's points minus the current ones, so
    // a second build at frame 1 supplies them.
    f.setCurrentFrame(1.0f);
    Built later(f, i);
    ASSERT_TRUE(later.get());
    next = floats(later.get(), MCH_HAIR_VERTICES);
    ASSERT_EQ(next.size(), now.size());
    bool moves = false;
    for (size_t k = 0; k < motion.size(); ++k) {
      EXPECT_FLOAT_EQ(motion[k], next[k] - now[k]) << k;
      moves = moves || motion[k] != 0.0f;
    }
    // Only /hairE actually moves. /hairF still gets a motion channel, but every difference in it
    // is zero.
    EXPECT_EQ(moves, std::string(c.name) == "/hairE");
  }
}

TEST(AlembicHair, TopologyVarianceDecidesBlending) {
  AlembicMeshFile f;
  LOAD_PARTS(f, "curves.abc");
  const int a = buildtest::indexOf(f, "/hairA"), d = buildtest::indexOf(f, "/hairD");
  EXPECT_EQ(static_cast<AlembicHair*>(f.voxelAt(a))->topologyHomogeneous, 1u);
  EXPECT_EQ(static_cast<AlembicHair*>(f.voxelAt(d))->topologyHomogeneous, 0u);
  EXPECT_EQ(static_cast<AlembicHair*>(f.voxelAt(buildtest::indexOf(f, "/hairF")))->topologyHomogeneous, 0u);
  // Halfway between samples 0 and 1: homogeneous strands blend, changing
  // ones keep the floor sample's strands.
  f.setCurrentFrame(0.5f);
  {
    Built ha(f, a);
    ASSERT_TRUE(ha.get());
    const std::vector<float> p = floats(ha.get(), MCH_HAIR_VERTICES);
    ASSERT_EQ(p.size(), 36u);
    // p[1] is the y of strand 0, point 0, which goes from 0 to 1 between the samples, so it blends
    // to 0.5. Point 7 (strand 1, point 3) gives 3 + 0.5 = 3.5.
    EXPECT_FLOAT_EQ(p[1], 0.5f);
    EXPECT_FLOAT_EQ(p[3 * 7 + 1], 3.5f);
  }
  struct Frame {
    float frame;
    std::vector<int> counts;
  };
  // /hairD keeps the floor sample's strands at 0.5. Its strand and primitive counts follow the
  // current frame: three strands at frame 1 and one at frame 2.
  for (const Frame& fr : {Frame{0.0f, {3, 3}}, Frame{0.5f, {3, 3}}, Frame{1.0f, {3, 3, 3}}, Frame{2.0f, {2}}}) {
    f.setCurrentFrame(fr.frame);
    Built hd(f, d);
    ASSERT_TRUE(hd.get()) << fr.frame;
    EXPECT_EQ(ints(hd.get(), MCH_HAIR_STRAND_COUNTS), fr.counts) << fr.frame;
    int sum = 0;
    for (int c : fr.counts) sum += c;
    EXPECT_EQ(hd.channel(MCH_HAIR_VERTICES)->count, static_cast<uint32_t>(sum)) << fr.frame;
    EXPECT_EQ(f.getNumPrimitives(d), static_cast<int>(fr.counts.size())) << fr.frame;
  }
}

// /bad has strand counts that do not sum to its points, so its build returns null, while /ok in
// the same file still builds normally.
TEST(AlembicHair, StrandCountsThatDoNotAddUpFailTheBuild) {
  AlembicMeshFile f;
  LOAD_PARTS(f, "bad_strands.abc");
  const int bad = buildtest::indexOf(f, "/bad"), ok = buildtest::indexOf(f, "/ok");
  ASSERT_GE(bad, 0);
  {
    Built mv(f, bad);
    EXPECT_FALSE(mv.get());
  }
  Built good(f, ok);
  ASSERT_TRUE(good.get());
  EXPECT_EQ(ints(good.get(), MCH_HAIR_STRAND_COUNTS), (std::vector<int>{4, 4, 4}));
  // The preview leaves the failed voxel out and draws the other.
  Built preview(f, f.getNumVoxels() - 1);
  ASSERT_TRUE(preview.get());
  EXPECT_EQ(ints(preview.get(), MCH_HAIR_STRAND_COUNTS), (std::vector<int>{4, 4, 4}));
}

// Bounds mode and scale are set before loading and the frame after it, matching the order the
// cases depend on.
TEST(AlembicHair, StoredOrComputedBoxes) {
  struct Case {
    const char* name;
    int boundsMode;
    float scale;
    float frame;
    std::vector<float> box;
  };
  const Case cases[] = {
      // Stored self bounds (bounds mode 0, widths, scale exactly 1).
      {"/hairA", 0, 1.0f, 0.0f, {0, 0, 0, 2, 3, 0.9f}},
      {"/hairA", 0, 1.0f, 0.5f, {0, 0.5f, 0, 2, 3.5f, 0.9f}},  // blended
      {"/hairC", 0, 1.0f, 1.0f, {0, 1, 0, 2, 4, 0.9f}},
      // Computed: the points now and moved by one frame of velocity, grown
      // by the largest radius.
      {"/hairA", 0, 2.0f, 0.0f, {-0.2f, -0.2f, -0.2f, 2.2f, 4.2f, 1.1f}},
      {"/hairA", 1, 1.0f, 0.0f, {-0.1f, -0.1f, -0.1f, 2.1f, 4.1f, 1.0f}},
      // No widths: the scale is the radius; no velocities and changing
      // strands: the points now only.
      {"/hairD", 0, 1.0f, 0.0f, {9, -1, -1, 12, 3, 1}},
      // Per-strand widths are a valid parameter: stored bounds.
      {"/hairB", 0, 1.0f, 2.0f, {0, 2, 0, 2, 5, 0.9f}},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.name) + " mode " + std::to_string(c.boundsMode) + " scale " +
                             std::to_string(c.scale) + " frame " + std::to_string(c.frame);
    AlembicMeshFile f;
    f.setBoundsMode(c.boundsMode);
    f.setHairWidthScale(c.scale);
    LOAD_PARTS(f, "curves.abc");
    f.setCurrentFrame(c.frame);
    ZUtils::Box b;
    f.getVoxelBBox(b, buildtest::indexOf(f, c.name));
    expectBox(b, c.box, what);
  }
}

// A preview build yields only three channels, while a full build also has the fixed hair channels
// and the named channels at 1000 plus their channel number.
TEST(AlembicHair, PreviewBuildsCarryOnlyPointsAndStrands) {
  AlembicMeshFile f;
  LOAD_PARTS(f, "curves.abc");
  const int i = buildtest::indexOf(f, "/hairA");
  f.setBuildingPreview(1);
  {
    Built mv(f, i);
    ASSERT_TRUE(mv.get());
    EXPECT_EQ(channelIds(mv.get()), (std::vector<int>{14, 15, 47}));
  }
  f.setBuildingPreview(0);
  Built full(f, i);
  ASSERT_TRUE(full.get());
  std::vector<int> want = {14, 15, 16, 17, 20, 21, 47, 1000, 1001};
  for (const char* n : {"col", "velocity", "r_rough; g_stiff; b_len; "}) want.push_back(1000 + f.getChannelNumber(n));
  // Sorted because the vector comparison is element by element and the named channels were
  // appended after the fixed ids.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(channelIds(full.get()), want);
}

TEST(AlembicHair, WrittenArchiveOfManyStrands) {
  curvestest::CurvesArchive a;
  a.strands = 2500;
  a.pointsPerStrand = 5;
  // The process id in the path keeps parallel test runs from writing over each other's archive.
  const std::string path = std::string(ZARN_BINARY_DIR) + "/alembicmesh_hair_" + std::to_string(::getpid()) + ".abc";
  ASSERT_TRUE(a.write(path));
  AlembicMeshFile f;
  ASSERT_EQ(f.loadFile(path.c_str()), 1);
  std::remove(path.c_str());
  // One object plus the preview, so voxel 0 is the strand object.
  ASSERT_EQ(f.getNumVoxels(), 2);
  EXPECT_EQ(f.getNumPrimitives(0), 2500);
  Built mv(f, 0);
  ASSERT_TRUE(mv.get());
  EXPECT_EQ(mv.channel(MCH_HAIR_VERTICES)->count, 12500u);
  EXPECT_EQ(ints(mv.get(), MCH_HAIR_STRAND_COUNTS), std::vector<int>(2500, 5));
  const std::vector<float> p = floats(mv.get(), MCH_HAIR_VERTICES);
  float q[3];
  curvestest::CurvesArchive::point(1234, 3, q);
  // Point 3 of strand 1234 sits at flat index 1234 * 5 + 3 = 6173, and it must match the writer's
  // own point exactly.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(p[3 * (1234 * 5 + 3) + k], q[k]);
  for (float r : floats(mv.get(), MCH_HAIR_RADII)) ASSERT_FLOAT_EQ(r, 0.1f);
  const std::vector<float> v = floats(mv.get(), MCH_HAIR_MOTION);
  ASSERT_EQ(v.size(), 3u * 12500u);
  // The y component of point 777's motion is 1, one frame of the written velocity.
  EXPECT_FLOAT_EQ(v[3 * 777 + 1], 1.0f);
}

// With three strands of four points, 12 values are read as one per point and 3 as one per strand.
// Counts of 1 and 5 match neither, so the UV channel is dropped even though the voxel still
// reports one UV set.
TEST(AlembicHair, UvSetsOfAnyOtherCountAreLeftOut) {
  struct Case {
    int values;
    bool kept;
  };
  // Three strands of four points.
  for (const Case& c : {Case{12, true}, Case{3, true}, Case{1, false}, Case{5, false}}) {
    SCOPED_TRACE(c.values);
    curvestest::CurvesArchive a;
    a.uvCount = c.values;
    const std::string path =
        std::string(ZARN_BINARY_DIR) + "/alembicmesh_hair_uv_" + std::to_string(::getpid()) + ".abc";
    ASSERT_TRUE(a.write(path));
    AlembicMeshFile f;
    ASSERT_EQ(f.loadFile(path.c_str()), 1);
    std::remove(path.c_str());
    ASSERT_EQ(f.voxelAt(0)->getNumUvSets(), 1);
    Built mv(f, 0);
    ASSERT_TRUE(mv.get());
    ASSERT_EQ(mv.channel(MCH_MAP_VERTICES) != nullptr, c.kept);
    if (!c.kept) continue;
    const std::vector<float> uv = floats(mv.get(), MCH_MAP_VERTICES);
    ASSERT_EQ(uv.size(), 36u);
    for (int k = 0; k < 12; ++k) {
      // A per-strand UV repeats over its strand's points, so point 9 takes value 2 and gets (0.5,
      // 0.5).
      const int value = c.values == 12 ? k : k / 4;
      EXPECT_FLOAT_EQ(uv[3 * k], 0.25f * value) << k;
      EXPECT_FLOAT_EQ(uv[3 * k + 1], 1.0f - 0.25f * value) << k;
    }
  }
}
