// Particle voxels of points.abc: radii, motion, changing counts, boxes,
// primitive counts and the preview's even selection of particles.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "build_support.h"
#include "meshfile/bit_array.h"

using buildtest::Built;
using buildtest::channelIds;
using buildtest::floats;
using buildtest::ints;

namespace {

// Checks a box against six floats, the three minimum coordinates first and then the three maximum
// ones, each to within 1e-5.
void expectBox(const ZUtils::Box& b, const std::vector<float>& want, const std::string& what) {
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(b.pmin[k], want[k], 1e-5) << what << " min " << k;
    EXPECT_NEAR(b.pmax[k], want[3 + k], 1e-5) << what << " max " << k;
  }
}

// Masks out MCF_OWNS_DATA, so a flag comparison sees only the channel's kind, whether or not the
// channel owns its buffer.
uint32_t plainFlags(const MeshChannel* c) { return c->flags & ~static_cast<uint32_t>(MCF_OWNS_DATA); }

// Shows only the voxels listed (and the preview voxel).
void showOnly(AlembicMeshFile& f, const std::vector<int>& shown) {
  const int n = f.getNumVoxels();
  // One bit per voxel, lowest bit first in each byte, rounded up to whole bytes: with n = 12 there
  // are 2 bytes, and voxel 9 is bit 1 of byte 1.
  std::vector<unsigned char> bits((n + 7) / 8, 0);
  for (int i : shown) bits[i >> 3] |= static_cast<unsigned char>(1 << (i & 7));
  // The last voxel is the preview, and it is always set so the preview can still be built while
  // every other unlisted voxel is hidden.
  bits[(n - 1) >> 3] |= static_cast<unsigned char>(1 << ((n - 1) & 7));
  f.setVisibilityMask(BitArray(bits.data(), static_cast<int32_t>(bits.size()), n));
}

}  // namespace

TEST(AlembicParticles, RadiiFromSchemaWidthsRadiusOrTheScale) {
  struct Case {
    const char* name;
    float scale;
    float radius;
  };
  // A width is a diameter, so the radius is half the width times the scale, while ".radius" is
  // multiplied by the scale as it stands. /ptsD's single width falls back to the scale, as does
  // /ptsC, which has no widths.
  const Case cases[] = {
      {"/ptsA", 1.0f, 0.5f},                           // widths 1.0 are diameters
      {"/ptsA", 2.0f, 1.0f},   {"/ptsB", 1.0f, 1.0f},  // ".radius" 1.0 is a radius
      {"/ptsB", 2.0f, 2.0f},   {"/ptsD", 1.0f, 1.0f},  // one width for all does not count: the scale
      {"/ptsC", 0.25f, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " scale " + std::to_string(c.scale));
    AlembicMeshFile f;
    f.setParticleWidthScale(c.scale);
    LOAD_PARTS(f, "points.abc");
    Built mv(f, buildtest::indexOf(f, c.name));
    ASSERT_TRUE(mv.get());
    const MeshChannel* r = mv.channel(MCH_PARTICLE_RADII);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->dependentId, 0);
    EXPECT_EQ(plainFlags(r), static_cast<uint32_t>(MCF_PARTICLES));
    const std::vector<float> radii = floats(mv.get(), MCH_PARTICLE_RADII);
    ASSERT_EQ(radii.size(), 10u);
    for (float x : radii) EXPECT_FLOAT_EQ(x, c.radius);
  }
}

TEST(AlembicParticles, PositionsMotionIdsAndNamedChannels) {
  AlembicMeshFile f;
  LOAD_PARTS(f, "points.abc");
  const int a = buildtest::indexOf(f, "/ptsA");
  Built mv(f, a);
  ASSERT_TRUE(mv.get());
  const std::vector<float> p = floats(mv.get(), MCH_PARTICLE_POSITIONS);
  // Ten particles of three floats each; particle i sits at x = i and y = 0.5 i.
  ASSERT_EQ(p.size(), 30u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_FLOAT_EQ(p[3 * i], static_cast<float>(i));
    EXPECT_FLOAT_EQ(p[3 * i + 1], 0.5f * i);
  }
  // (24, 0, 0) per second at 24 frames per second.
  const std::vector<float> v = floats(mv.get(), MCH_PARTICLE_MOTION);
  ASSERT_EQ(v.size(), 30u);
  // Only the x component of each particle's motion is 1; the y and z components stay 0.
  for (size_t k = 0; k < v.size(); ++k) EXPECT_FLOAT_EQ(v[k], k % 3 == 0 ? 1.0f : 0.0f);
  for (int id : {MCH_PARTICLE_POSITIONS, MCH_PARTICLE_MOTION, MCH_PARTICLE_MATERIAL_BASE}) {
    EXPECT_EQ(plainFlags(mv.channel(id)), static_cast<uint32_t>(MCF_PARTICLES)) << id;
    EXPECT_EQ(mv.channel(id)->dependentId, 0) << id;
  }
  const AlembicVoxel* vx = f.voxelAt(a);
  EXPECT_EQ(ints(mv.get(), MCH_PARTICLE_OBJECT), (std::vector<int>{vx->objectNumber}));
  EXPECT_EQ(ints(mv.get(), MCH_PARTICLE_MATERIAL_BASE), std::vector<int>(10, vx->materialBase));
  EXPECT_EQ(f.getNumPrimitives(a), 10);

  // Cd (four components, the first three read), velocity sharing the motion
  // channel, and temp and cnt packed into one channel.
  const int cd = f.getChannelNumber("Cd"), vel = f.getChannelNumber("velocity");
  // Two scalar attributes are looked up under one combined name, since they travel packed into the
  // first two components of a single channel.
  const int packed = f.getChannelNumber("r_temp; g_cnt; ");
  ASSERT_GE(cd, 0);
  ASSERT_GE(vel, 0);
  ASSERT_GE(packed, 0);
  // The velocity map channel reuses the motion channel's buffer: the pointers are equal, not just
  // the values.
  EXPECT_EQ(mv.channel(MCH_MAP_VERTICES + vel)->data, mv.channel(MCH_PARTICLE_MOTION)->data);
  const MeshChannel* tc = mv.channel(MCH_MAP_VERTICES + packed);
  ASSERT_TRUE(tc);
  EXPECT_EQ(plainFlags(tc), static_cast<uint32_t>(MCF_PARTICLES));
  EXPECT_EQ(tc->dependentId, 0);
  const std::vector<float> t = floats(mv.get(), MCH_MAP_VERTICES + packed);
  ASSERT_EQ(t.size(), 30u);
  // Particle 4's packed triple holds temp 24 in r and cnt 40 in g, and the unused b stays 0.
  EXPECT_FLOAT_EQ(t[3 * 4], 24.0f);
  EXPECT_FLOAT_EQ(t[3 * 4 + 1], 40.0f);
  EXPECT_EQ(t[3 * 4 + 2], 0.0f);
  // Fixed particle and transform ids, plus 1000 plus the map number for each named channel.
  // Sorting makes the comparison require channelIds to list the ids in ascending order.
  std::vector<int> want = {30, 31, 32, 34, 35, 47};
  for (int m : {cd, vel, packed}) want.push_back(1000 + m);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(channelIds(mv.get()), want);

  // Without velocities there is no motion: no fallback from positions.
  Built c(f, buildtest::indexOf(f, "/ptsC"));
  ASSERT_TRUE(c.get());
  EXPECT_FALSE(c.channel(MCH_PARTICLE_MOTION));
}

TEST(AlembicParticles, ChangingCountsAreNotBlended) {
  AlembicMeshFile f;
  LOAD_PARTS(f, "points.abc");
  const int c = buildtest::indexOf(f, "/ptsC"), a = buildtest::indexOf(f, "/ptsA");
  struct Frame {
    float frame;
    int count;
    float z;
  };
  // /ptsC has 10, 12 and 8 points at frames 0, 1 and 2. At 0.5 the counts on either side differ,
  // so the frame-0 values are used unblended: z stays 10 and the count stays 10.
  for (const Frame& fr :
       {Frame{0.0f, 10, 10.0f}, Frame{0.5f, 10, 10.0f}, Frame{1.0f, 12, 11.0f}, Frame{2.0f, 8, 12.0f}}) {
    f.setCurrentFrame(fr.frame);
    EXPECT_EQ(f.getNumPrimitives(c), fr.count) << fr.frame;
    Built mv(f, c);
    ASSERT_TRUE(mv.get()) << fr.frame;
    const std::vector<float> p = floats(mv.get(), MCH_PARTICLE_POSITIONS);
    ASSERT_EQ(p.size(), 3u * fr.count) << fr.frame;
    for (int i = 0; i < fr.count; ++i) EXPECT_FLOAT_EQ(p[3 * i + 2], fr.z) << fr.frame;
    EXPECT_EQ(floats(mv.get(), MCH_PARTICLE_RADII).size(), static_cast<size_t>(fr.count));
  }
  // Points of equal count blend.
  f.setCurrentFrame(0.5f);
  // /ptsA keeps ten points and moves 1 in x per frame, so at frame 0.5 the first x is halfway
  // between 0 and 1.
  Built mv(f, a);
  ASSERT_TRUE(mv.get());
  EXPECT_FLOAT_EQ(floats(mv.get(), MCH_PARTICLE_POSITIONS)[0], 0.5f);
}

TEST(AlembicParticles, StoredOrComputedBoxes) {
  struct Case {
    const char* name;
    int boundsMode;
    float scale;
    float frame;
    std::vector<float> box;
  };
  // In these rows the box covers the points now and one frame on, a shift of 1 in x, grown by the
  // radius. With bounds mode 1 and radius 0.5, x runs from -0.5 to 9 + 1 + 0.5 = 10.5, and y tops
  // out at 4.5 + 0.5 = 5.
  const Case cases[] = {
      {"/ptsA", 0, 1.0f, 0.0f, {0, 0, 0, 9, 4.5f, 0}},
      {"/ptsA", 0, 1.0f, 0.5f, {0.5f, 0, 0, 9.5f, 4.5f, 0}},  // blended
      // Scale 2: the points now and one frame on, grown by radius 1.
      {"/ptsA", 0, 2.0f, 0.0f, {-1, -1, -1, 11, 5.5f, 1}},
      {"/ptsA", 1, 1.0f, 0.0f, {-0.5f, -0.5f, -0.5f, 10.5f, 5, 0.5f}},
      {"/ptsB", 0, 1.0f, 0.0f, {0, 0, 5, 9, 4.5f, 5}},
      // No widths: computed with the scale as radius. Halfway between
      // counts 10 and 12, and 12 and 8 one frame on: the points now twice.
      {"/ptsC", 0, 1.0f, 0.5f, {-1, -1, 9, 10, 1, 11}},
      // One constant width is a valid parameter: stored bounds.
      {"/ptsD", 0, 1.0f, 2.0f, {2, 0, 15, 11, 4.5f, 15}},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.name) + " mode " + std::to_string(c.boundsMode) + " scale " +
                             std::to_string(c.scale) + " frame " + std::to_string(c.frame);
    AlembicMeshFile f;
    f.setBoundsMode(c.boundsMode);
    f.setParticleWidthScale(c.scale);
    LOAD_PARTS(f, "points.abc");
    f.setCurrentFrame(c.frame);
    ZUtils::Box b;
    f.getVoxelBBox(b, buildtest::indexOf(f, c.name));
    expectBox(b, c.box, what);
  }
}

TEST(AlembicParticles, PreviewBuildsCarryPositionsAndRadii) {
  AlembicMeshFile f;
  LOAD_PARTS(f, "points.abc");
  f.setBuildingPreview(1);
  Built mv(f, buildtest::indexOf(f, "/ptsA"));
  ASSERT_TRUE(mv.get());
  // A preview build of particles keeps only positions (30), radii (31) and transforms (47).
  EXPECT_EQ(channelIds(mv.get()), (std::vector<int>{30, 31, 47}));
}

TEST(AlembicParticles, PreviewSpreadsItsBudgetOverTheParticles) {
  AlembicMeshFile f;
  // A budget of 4 particles, out of /ptsA's 10.
  f.setPreviewParticles(4);
  LOAD_PARTS(f, "points.abc");
  const int a = buildtest::indexOf(f, "/ptsA");
  // With only /ptsA visible, every particle in the preview comes from it.
  showOnly(f, {a});
  Built preview(f, f.getNumVoxels() - 1);
  ASSERT_TRUE(preview.get());
  // floor(4g / 10) changes after g = 2, 4, 7 and 9.
  const std::vector<float> p = floats(preview.get(), MCH_PARTICLE_POSITIONS);
  // Picked particle g sits at (g, 0.5 g, 0), so particles 2, 4, 7 and 9 give these twelve floats;
  // for example, particle 7 gives (7, 3.5, 0).
  const std::vector<float> want = {2, 1, 0, 4, 2, 0, 7, 3.5f, 0, 9, 4.5f, 0};
  ASSERT_EQ(p.size(), want.size());
  for (size_t k = 0; k < p.size(); ++k) EXPECT_FLOAT_EQ(p[k], want[k]) << k;
  // The preview keeps each particle's radius, 0.5 from its width of 1.0.
  EXPECT_EQ(floats(preview.get(), MCH_PARTICLE_RADII), std::vector<float>(4, 0.5f));
}
