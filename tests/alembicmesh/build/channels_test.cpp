// Velocities, boxes, map channels, object ids and user attributes of built
// mesh voxels (poly_anim.abc, poly_hetero.abc, poly_basic.abc, params.abc).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/math/transform.h"
#include "build_support.h"

using buildtest::Built;
using buildtest::floats;
using buildtest::ints;

namespace {

ZUtils::Box box(AlembicMeshFile& f, int i) {
  ZUtils::Box b;
  f.getVoxelBBox(b, i);
  return b;
}

void expectBox(const ZUtils::Box& b, const ZUtils::Vector& lo, const ZUtils::Vector& hi, const char* what) {
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(b.pmin[k], lo[k], 1e-4) << what << " min " << k;
    EXPECT_NEAR(b.pmax[k], hi[k], 1e-4) << what << " max " << k;
  }
}

ZUtils::Transform transformSample(const MeshVoxel* mv, int k) {
  const MeshChannel* c = mv->getChannel(MCH_TRANSFORMS);
  ZUtils::TraceTransform t;
  std::memcpy(&t, static_cast<const unsigned char*>(c->data) + 64 * k, sizeof t);
  return ZUtils::Transform(t);
}

std::string userText(const MeshVoxel* mv) {
  const MeshChannel* c = mv->getChannel(MCH_USER_ATTRIBUTES);
  return c && c->data ? std::string(static_cast<const char*>(c->data)) : std::string("<none>");
}

}  // namespace

TEST(AlembicMeshChannels, VelocitySourcesAndScaling) {
  struct Case {
    const char* file;
    const char* object;
    const char* velocityName;  // null: none given
    float fps;
    // Expected velocity of vertex i per second, or a null function for none.
    ZUtils::Vector (*perSecond)(int i);
  };
  // wave at sample 2: .velocities = (0, 0, 7.2 cos(i + 0.6)); its "v" twice that.
  auto own = [](int i) { return ZUtils::Vector(0, 0, 7.2f * std::cos(static_cast<float>(i) + 0.6f)); };
  auto twice = [](int i) { return ZUtils::Vector(0, 0, 14.4f * std::cos(static_cast<float>(i) + 0.6f)); };
  // params /pm: "velocity" is a C3f of (0.1 i, 0, 0); p_c4f an rgba (i / 8, 0.5, 0.25, 0.75).
  auto colour = [](int i) { return ZUtils::Vector(0.1f * static_cast<float>(i), 0, 0); };
  auto rgba = [](int i) { return ZUtils::Vector(0.125f * static_cast<float>(i), 0.5f, 0.25f); };
  const Case cases[] = {
      {"poly_anim.abc", "/xfA/xfB/wave", nullptr, 24, own},   // the schema's own velocities win
      {"poly_anim.abc", "/xfA/xfB/wave", "v", 24, twice},     // a given name is searched first
      {"poly_anim.abc", "/xfA/xfB/wave", "nope", 24, twice},  // an absent name: "v" comes next
      {"params.abc", "/pm", nullptr, 24, colour},             // "velocity" as a colour
      {"params.abc", "/pm", nullptr, 12, colour},
      {"params.abc", "/pm", "p_c4f", 24, rgba},     // alpha dropped
      {"params.abc", "/pm", "p_idx", 24, nullptr},  // 4 values for 8 vertices ends the search
  };
  for (const Case& c : cases) {
    AlembicMeshFile f;
    f.setFps(c.fps);
    MeshFileParams p;
    p.version = 0x102;
    p.velocityName = c.velocityName;
    f.exchangeParams(p);
    LOAD_PARTS(f, c.file);
    f.setCurrentFrame(2.0f * c.fps / 24.0f);  // sample 2 of the wave
    const int i = buildtest::indexOf(f, c.object);
    Built mv(f, i);
    ASSERT_TRUE(mv.get()) << c.object;
    const std::string what = std::string(c.file) + " " + (c.velocityName ? c.velocityName : "-");
    const std::vector<float> v = floats(mv.get(), MCH_VELOCITIES);
    if (!c.perSecond) {
      EXPECT_TRUE(v.empty()) << what;
      continue;
    }
    ASSERT_EQ(v.size(), 3 * static_cast<size_t>(mv.channel(MCH_VERTICES)->count)) << what;
    for (size_t k = 0; k < v.size() / 3; ++k) {
      const ZUtils::Vector want = c.perSecond(static_cast<int>(k)) * (1.0f / c.fps);
      for (int d = 0; d < 3; ++d) EXPECT_NEAR(v[3 * k + d], want[d], 1e-5) << what << " vertex " << k;
    }
  }
}

TEST(AlembicMeshChannels, VelocitiesAlsoFillTheVelocityMapChannel) {
  AlembicMeshFile f;
  LOAD_PARTS(f, "poly_anim.abc");
  f.setCurrentFrame(2.0f);
  const int m = f.getChannelNumber("velocity");
  ASSERT_GE(m, 0);
  Built mv(f, buildtest::indexOf(f, "/xfA/xfB/wave"));
  ASSERT_TRUE(mv.get());
  const MeshChannel* map = mv.channel(MCH_MAP_VERTICES + m);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->data, mv.channel(MCH_VELOCITIES)->data);
  EXPECT_EQ(map->flags & MCF_OWNS_DATA, 0u);
}

TEST(AlembicMeshChannels, HeterogeneousMeshesMoveAlongTheirVelocities) {
  struct Case {
    const char* object;
    float frame;
    float xmin, xmax;  // of channel 0
    int triangles;
  };
  // /h: sample 1 (x 1..3) at 1/24, sample 2 at 2/24; halfway it moves 0.5.
  // /h_slow: sample 0 (x 0..1) at 0, sample 1 at 0.5 s; at 1/24 s it has moved
  // 24 units/s for 1/24 s, one unit (not a twelfth, the blend weight).
  const Case cases[] = {
      {"/h", 1.5f, 1.5f, 3.5f, 4},
      {"/h", 1.0f, 1.0f, 3.0f, 4},
      {"/h_slow", 1.0f, 1.0f, 2.0f, 2},
  };
  for (const Case& c : cases) {
    AlembicMeshFile f;
    LOAD_PARTS(f, "poly_hetero.abc");
    f.setCurrentFrame(c.frame);
    Built mv(f, buildtest::indexOf(f, c.object));
    ASSERT_TRUE(mv.get()) << c.object;
    EXPECT_EQ(mv->getNumFaces(), c.triangles) << c.object;
    const std::vector<float> p = floats(mv.get(), MCH_VERTICES);
    float lo = 1e9f, hi = -1e9f;
    for (size_t k = 0; k < p.size(); k += 3) {
      lo = std::min(lo, p[k]);
      hi = std::max(hi, p[k]);
    }
    EXPECT_NEAR(lo, c.xmin, 1e-5) << c.object << " at " << c.frame;
    EXPECT_NEAR(hi, c.xmax, 1e-5) << c.object << " at " << c.frame;
  }
}

TEST(AlembicMeshChannels, StoredAndExactBoxes) {
  {
    // Static: both ways give the transformed unit square.
    AlembicMeshFile f;
    LOAD_PARTS(f, "poly_basic.abc");
    const int i = buildtest::indexOf(f, "/grp/quad");
    Built mv(f, i);
    const ZUtils::Transform t = transformSample(mv.get(), 0);
    ZUtils::Box want;
    ZUtils::initEmptyBox(want);
    for (float x : {0.0f, 1.0f})
      for (float y : {0.0f, 1.0f}) {
        const ZUtils::Vector q = t * ZUtils::Vector(x, y, 0);
        for (int k = 0; k < 3; ++k) {
          want.pmin[k] = std::min(want.pmin[k], q[k]);
          want.pmax[k] = std::max(want.pmax[k], q[k]);
        }
      }
    expectBox(box(f, i), want.pmin, want.pmax, "stored");
    f.setBoundsMode(1);
    expectBox(box(f, i), want.pmin, want.pmax, "exact");
    EXPECT_NEAR(want.pmin.x, 10, 1e-5) << "under /grp's translate";
  }
  {
    // Animated: the exact box holds every vertex now and moved by its
    // velocity one frame later; the stored box holds every vertex now.
    AlembicMeshFile f;
    LOAD_PARTS(f, "poly_anim.abc");
    f.setCurrentFrame(2.5f);
    const int i = buildtest::indexOf(f, "/xfA/xfB/wave");
    Built mv(f, i);
    ASSERT_TRUE(mv.get());
    const ZUtils::Transform t0 = transformSample(mv.get(), 0), t1 = transformSample(mv.get(), 1);
    const std::vector<float> p = floats(mv.get(), MCH_VERTICES), v = floats(mv.get(), MCH_VELOCITIES);
    ASSERT_EQ(p.size(), v.size());
    ZUtils::Box want;
    ZUtils::initEmptyBox(want);
    const ZUtils::Box stored = box(f, i);
    for (size_t k = 0; k < p.size(); k += 3) {
      const ZUtils::Vector a(p[k], p[k + 1], p[k + 2]), d(v[k], v[k + 1], v[k + 2]);
      const ZUtils::Vector q0 = t0 * a, q1 = t1 * (a + d);
      for (int c = 0; c < 3; ++c) {
        want.pmin[c] = std::min({want.pmin[c], q0[c], q1[c]});
        want.pmax[c] = std::max({want.pmax[c], q0[c], q1[c]});
        EXPECT_GE(q0[c], stored.pmin[c] - 1e-4f);
        EXPECT_LE(q0[c], stored.pmax[c] + 1e-4f);
      }
    }
    f.setBoundsMode(1);
    expectBox(box(f, i), want.pmin, want.pmax, "exact animated");
  }
  {
    // Heterogeneous, halfway between samples 1 and 2: the stored bounds are
    // not blended; sample 1's move half a frame along the velocities, as the
    // build moves the vertices, and a frame later sample 2's, the last,
    // stay. The exact box takes the moved vertices and their velocities.
    AlembicMeshFile f;
    LOAD_PARTS(f, "poly_hetero.abc");
    f.setCurrentFrame(1.5f);
    const int i = buildtest::indexOf(f, "/h");
    expectBox(box(f, i), ZUtils::Vector(1.5f, 0, 0), ZUtils::Vector(6, 1, 0), "stored hetero");
    f.setBoundsMode(1);
    expectBox(box(f, i), ZUtils::Vector(1.5f, 0, 0), ZUtils::Vector(4.5f, 1, 0), "exact hetero");
    // A mesh with no points now has the empty box.
    f.setBoundsMode(0);
    const ZUtils::Box e = box(f, buildtest::indexOf(f, "/h_empty"));
    EXPECT_GT(e.pmin.x, e.pmax.x);
  }
}

// The default box (stored bounds) holds what the build makes: between two
// samples of a changing topology the build moves the floor sample along its
// velocities (24 units a second, one a frame), and the box moves with it.
TEST(AlembicMeshChannels, StoredBoxHoldsTheVerticesMovedByVelocities) {
  struct Case {
    const char* object;
    float frame;
    float xmin, xmax;  // of the box
  };
  const Case cases[] = {
      // Sample 0 (x 0..1) at 0 s, sample 1 (x 1..3) at 0.5 s: 6 and 7 frames on.
      {"/h_slow", 6.0f, 6.0f, 8.0f},
      // On sample 1, then one frame past it.
      {"/h_slow", 12.0f, 1.0f, 4.0f},
      // On sample 1 (x 1..3), then on sample 2 (x 2..6): nothing moves.
      {"/h", 1.0f, 1.0f, 6.0f},
  };
  for (const Case& c : cases) {
    AlembicMeshFile f;
    LOAD_PARTS(f, "poly_hetero.abc");
    f.setCurrentFrame(c.frame);
    const int i = buildtest::indexOf(f, c.object);
    const ZUtils::Box b = box(f, i);
    const std::string what = std::string(c.object) + " at " + std::to_string(c.frame);
    expectBox(b, ZUtils::Vector(c.xmin, 0, 0), ZUtils::Vector(c.xmax, 1, 0), what.c_str());
    Built mv(f, i);
    ASSERT_TRUE(mv.get()) << what;
    const ZUtils::Transform t0 = transformSample(mv.get(), 0);
    const std::vector<float> p = floats(mv.get(), MCH_VERTICES);
    ASSERT_FALSE(p.empty()) << what;
    for (size_t k = 0; k < p.size(); k += 3) {
      const ZUtils::Vector q = t0 * ZUtils::Vector(p[k], p[k + 1], p[k + 2]);
      for (int d = 0; d < 3; ++d) {
        EXPECT_GE(q[d], b.pmin[d]) << what << " vertex " << k / 3 << " axis " << d;
        EXPECT_LE(q[d], b.pmax[d]) << what << " vertex " << k / 3 << " axis " << d;
      }
    }
  }
}

TEST(AlembicMeshChannels, MapChannelFaceRule) {
  struct Case {
    const char* file;
    const char* object;
    float frame;
    int k;           // map channel
    uint32_t count;  // values
    int dependent;   // 1: the geometry's triangles
    int maxIndex;    // largest index of channel 2000 + k, -1 without one
  };
  const Case cases[] = {
      {"poly_basic.abc", "/grp/cube", 1, 0, 14, 2000, 13},  // uv: indexed per face corner
      {"poly_basic.abc", "/grp/cube", 1, 1, 8, 1, -1},      // uv2: per vertex
      {"poly_basic.abc", "/grp/cube", 1, 2, 24, 2002, 23},  // uvSet: per face corner, no indices
      {"poly_hetero.abc", "/h", 1.5f, 0, 6, 2000, 5},       // indices of the floor sample (6 values, 8 indices)
      {"poly_hetero.abc", "/h", 2.0f, 0, 3, 2000, 2},
  };
  for (const Case& c : cases) {
    AlembicMeshFile f;
    LOAD_PARTS(f, c.file);
    f.setCurrentFrame(c.frame);
    Built mv(f, buildtest::indexOf(f, c.object));
    ASSERT_TRUE(mv.get()) << c.object;
    const MeshChannel* v = mv.channel(MCH_MAP_VERTICES + c.k);
    ASSERT_TRUE(v) << c.object << " " << c.k;
    EXPECT_EQ(v->count, c.count) << c.object << " " << c.k;
    EXPECT_EQ(v->dependentId, c.dependent) << c.object << " " << c.k;
    const MeshChannel* t = mv.channel(MCH_MAP_FACES + c.k);
    if (c.maxIndex < 0) {
      EXPECT_FALSE(t);
      continue;
    }
    ASSERT_TRUE(t);
    EXPECT_EQ(static_cast<int>(t->count), mv->getNumFaces());
    int hi = -1;
    for (int x : ints(mv.get(), MCH_MAP_FACES + c.k)) hi = std::max(hi, x);
    EXPECT_EQ(hi, c.maxIndex) << c.object << " " << c.k;
  }
}

TEST(AlembicMeshChannels, ObjectIdAndUserText) {
  struct Case {
    const char* object;
    float frame;
    int id;
    const char* text;
  };
  const Case cases[] = {
      {"/pm", 1, 42, "roughness=0.25;tint=1,0.5,0;tag=rock;a_b=3;"},
      {"/pm_anim", 0, 1, "roughness=0;tint=0,0,0;tag=a;"},
      // Halfway: scalars and colours blend, strings and ids keep the floor sample.
      {"/pm_anim", 0.5f, 1, "roughness=0.5;tint=0.5,0.5,0.5;tag=a;"},
      {"/pm_anim", 1, 2, "roughness=1;tint=1,1,1;tag=b;"},
  };
  for (const Case& c : cases) {
    AlembicMeshFile f;
    LOAD_PARTS(f, "params.abc");
    f.setCurrentFrame(c.frame);
    Built mv(f, buildtest::indexOf(f, c.object));
    ASSERT_TRUE(mv.get()) << c.object;
    EXPECT_EQ(ints(mv.get(), MCH_OBJECT_ID), (std::vector<int>{c.id})) << c.object << " at " << c.frame;
    EXPECT_EQ(userText(mv.get()), c.text) << c.object << " at " << c.frame;
  }
  // Without "zarnObjectID" the object number is the id, and no text is made.
  AlembicMeshFile f;
  LOAD_PARTS(f, "poly_basic.abc");
  const int q = buildtest::indexOf(f, "/grp/quad");
  Built mv(f, q);
  EXPECT_EQ(ints(mv.get(), MCH_OBJECT_ID), (std::vector<int>{f.voxelAt(q)->objectNumber}));
  EXPECT_EQ(userText(mv.get()), "<none>");
}

TEST(AlembicMeshChannels, NamedChannelsFromArbitraryParameters) {
  AlembicMeshFile f;
  LOAD_PARTS(f, "params.abc");
  Built mv(f, buildtest::indexOf(f, "/pm"));
  ASSERT_TRUE(mv.get());
  struct Case {
    const char* name;
    int dependent;             // 1, or the channel's own triangles (-1)
    std::vector<float> first;  // element 0
  };
  const Case cases[] = {
      {"p_v3s", 1, {-4, 0, -32768}},
      {"p_c3c", 1, {0, 255, 128}},  // not divided by 255
      {"p_idx", -1, {1, 0, 0}},     // indexed per face corner
      {"velocity", 1, {0, 0, 0}},   // a colour: the mesh has no velocities of its own
      {"r_s_i32; g_s_u32; b_s_i8; ", 1, {-3000, 4294967295.0f, -128}},
      // s_f32x2 holds 16 values for 8 vertices: its component stays 0.
      {"r_s_i64; g_s_u64; b_s_f32x2; ", 1, {1099511627776.0f, 9223372036854775808.0f, 0}},
  };
  for (const Case& c : cases) {
    const int m = f.getChannelNumber(c.name);
    ASSERT_GE(m, 0) << c.name;
    const MeshChannel* v = mv.channel(MCH_MAP_VERTICES + m);
    ASSERT_TRUE(v) << c.name;
    EXPECT_EQ(v->dependentId, c.dependent < 0 ? MCH_MAP_FACES + m : c.dependent) << c.name;
    EXPECT_EQ(mv.channel(MCH_MAP_FACES + m) != nullptr, c.dependent < 0) << c.name;
    const std::vector<float> vals = floats(mv.get(), MCH_MAP_VERTICES + m);
    ASSERT_GE(vals.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(vals[k], c.first[k]) << c.name << " component " << k;
  }
}

TEST(AlembicMeshChannels, UvSetsPastTheLastMapChannelAreLeftOut) {
  AlembicMeshFile f;
  LOAD_PARTS(f, "poly_basic.abc");
  const int i = buildtest::indexOf(f, "/grp/cube");
  ASSERT_GE(i, 0);
  // An object with more "uv" properties than there are map channels: the
  // ones past the last map channel would take the ids of other channels.
  AlembicVoxel* cube = f.voxelAt(i);
  while (cube->uvSetNames.count < kMaxMapChannels + 3) cube->uvSetNames.append(ZUtils::CharString("uv"));
  Built mv(f, i);
  ASSERT_TRUE(mv.get());
  int maps = 0;
  for (int id : buildtest::channelIds(mv.get())) {
    if (id < MCH_MAP_VERTICES) continue;
    const bool vertices = id < MCH_MAP_VERTICES + kMaxMapChannels;
    const bool faces = id >= MCH_MAP_FACES && id < MCH_MAP_FACES + kMaxMapChannels;
    EXPECT_TRUE(vertices || faces) << "channel " << id;
    maps += vertices;
  }
  EXPECT_EQ(maps, kMaxMapChannels - 1);  // uvw (three floats) is no UV set
}
