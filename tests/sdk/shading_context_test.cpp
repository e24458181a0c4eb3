// The shading context's members that the library defines: construction and
// copying, aiming rays, tracing in the context and in spawned contexts, and
// the renderer services it reaches.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "renderer/shading_context.h"
#include "renderer/testing/sdk_stand_in.h"
#include "tests/sdk/shading_world.h"

namespace {

using sdktest::sameBytes;
using sdktest::ShadingWorld;
using ZUtils::Color;
using ZUtils::TracePoint;
using ZUtils::TraceRay;
using ZUtils::Vector;
using ZUtils::ZarnContext;

// memcpy reads the float's bits without breaking aliasing rules. Comparing bits catches last-bit
// rounding differences and tells -0 from 0, which == on floats does not.
uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Compares each component bit for bit and labels a failure with what.
void expectVectorBits(const Vector& v, uint32_t x, uint32_t y, uint32_t z, const std::string& what) {
  EXPECT_EQ(bitsOf(v.x), x) << what;
  EXPECT_EQ(bitsOf(v.y), y) << what;
  EXPECT_EQ(bitsOf(v.z), z) << what;
}

// Exact equality with no tolerance; the expected colours are built with the same float arithmetic.
bool sameColor(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The context is built in uninitialised storage, so null rendererData in both results must come
// from the default constructor itself.
TEST(ZarnContext, DefaultConstructionClearsTheResultsLastMembers) {
  alignas(ZarnContext) unsigned char storage[sizeof(ZarnContext)];
  ZarnContext* c = new (storage) ZarnContext;
  EXPECT_EQ(c->rayResult.rendererData, nullptr);
  EXPECT_EQ(c->savedResult.rendererData, nullptr);
  zrender::resetSdkCallCounts();
  c->clear();  // the virtual table is the context's: the core's operation runs
  EXPECT_EQ(zrender::sdkCallCounts().context[zrender::kClear], 1);
}

// assigned is filled with a different byte and has two pointers nulled, so any field left uncopied
// by assignment shows up.
TEST(ZarnContext, CopyAndAssignmentCopyEveryRecord) {
  ShadingWorld w;
  ZarnContext source;
  w.fill(source, 0x5A);
  ZarnContext copy(source);
  ZarnContext assigned;
  w.fill(assigned, 0x11);
  assigned.rayServer = nullptr;
  assigned.currentHit = nullptr;
  ZarnContext& self = (assigned = source);
  EXPECT_EQ(&self, &assigned);
  // Results and ray parameters are compared member by member, because padding bytes need not be
  // copied.
  for (const ZarnContext* c : {&copy, &assigned}) {
    EXPECT_EQ(c->rendererThread, source.rendererThread);
    EXPECT_EQ(c->rayServer, source.rayServer);
    EXPECT_EQ(c->currentHit, source.currentHit);
    EXPECT_EQ(c->rendererVolumes, source.rendererVolumes);
    EXPECT_EQ(c->rendererUser, source.rendererUser);
    EXPECT_TRUE(sdktest::sameRayParams(c->rayParams, source.rayParams));
    EXPECT_TRUE(sameBytes(c->isect.geomNormal, source.isect.geomNormal));
    EXPECT_TRUE(sameBytes(c->isect.shadingNormal, source.isect.shadingNormal));
    EXPECT_TRUE(sameBytes(c->isect.rendererPrimitive, source.isect.rendererPrimitive));
    EXPECT_TRUE(sdktest::sameResult(c->rayResult, source.rayResult));
    EXPECT_TRUE(sdktest::sameResult(c->savedResult, source.savedResult));
  }
}

// unit nonzero means the direction is taken as already unit length and stored as given.
struct NormaliseCase {
  Vector dir;
  int unit;
  uint32_t x, y, z;  // the traced direction's bits
};

// Each component times 1 / sqrtf(x*x + y*y + z*z): the rows with 3/7 and 3/13
// differ in their last bit from a division by the length.
TEST(ZarnContext, SetTracedRayNormalisesUnlessTheDirectionIsUnit) {
  const std::vector<NormaliseCase> cases = {
      {Vector(2.0f, 3.0f, 6.0f), 0, 0x3E924925u, 0x3EDB6DB8u, 0x3F5B6DB8u},
      {Vector(3.0f, 4.0f, 12.0f), 0, 0x3E6C4EC6u, 0x3E9D89D9u, 0x3F6C4EC6u},
      {Vector(0.0f, 0.0f, -2.0f), 0, 0x00000000u, 0x00000000u, 0xBF800000u},
      {Vector(2.0f, 3.0f, 6.0f), 1, 0x40000000u, 0x40400000u, 0x40C00000u},
  };
  ShadingWorld w;
  for (const NormaliseCase& k : cases) {
    ZarnContext c;
    w.fill(c);
    // 1e12 cannot be held exactly in a float, so reading it back unchanged shows the origin is
    // kept at double precision.
    const TraceRay ray(TracePoint(1.0, -2.0, 1e12), k.dir);
    c.setTracedRay(ray, 0.25, 1e30, k.unit, &w.skipB);
    const std::string what = "unit " + std::to_string(k.unit) + " dir " + std::to_string(k.dir.x) + "," +
                             std::to_string(k.dir.y) + "," + std::to_string(k.dir.z);
    expectVectorBits(c.rayParams.tracedDir, k.x, k.y, k.z, what);
    // rayDir keeps the caller's direction bit for bit in every row, even where tracedDir is
    // normalised.
    expectVectorBits(c.rayParams.rayDir, bitsOf(k.dir.x), bitsOf(k.dir.y), bitsOf(k.dir.z), what);
    EXPECT_EQ(c.rayParams.tracedOrigin.z, 1e12) << what;
    EXPECT_EQ(c.rayParams.tracedOrigin.y, -2.0) << what;
    EXPECT_EQ(c.rayParams.minDist, 0.25) << what;
    EXPECT_EQ(c.rayParams.maxDist, 1e30) << what;
    EXPECT_EQ(c.rayParams.skipTag, &w.skipB) << what;
  }
}

// The origin comes from rayParams.hitPoint, (10, 20, 30) from fill. The skip tag comes from the
// current hit, replacing skipA. (0, 3, 4) has length 5, so y becomes 3 * (1/5).
TEST(ZarnContext, SetTracedDirStartsAtTheHitPointOrDoesNothing) {
  ShadingWorld w;
  ZarnContext c;
  w.fill(c);
  c.setTracedDir(Vector(0.0f, 3.0f, 4.0f), 0.5, 8.0, 0);
  EXPECT_EQ(c.rayParams.tracedOrigin.x, 10.0);
  EXPECT_EQ(c.rayParams.tracedOrigin.z, 30.0);
  EXPECT_EQ(c.rayParams.skipTag, &w.skipB) << "the current intersection's, not the previous ray's";
  EXPECT_EQ(c.rayParams.tracedDir.y, 3.0f * (1.0f / 5.0f));
  EXPECT_EQ(c.rayParams.maxDist, 8.0);

  // With currentHit null, setTracedDir leaves every ray parameter exactly as it was.
  ZarnContext noHit;
  w.fill(noHit);
  noHit.currentHit = nullptr;
  const ZUtils::ZarnRayParams before = noHit.rayParams;
  noHit.setTracedDir(Vector(1.0f, 0.0f, 0.0f), 0.5, 8.0, 1);
  EXPECT_TRUE(sdktest::sameRayParams(noHit.rayParams, before));
}

TEST(ZarnContext, TracesInTheContextAnswerTheResultColour) {
  const TraceRay ray(TracePoint(1.0, 2.0, 3.0), Vector(0.0f, 0.0f, 2.0f));
  struct Row {
    const char* name;
    std::function<Color(ZarnContext&, ShadingWorld&)> call;
    Vector traced;
    double originX;
    bool skipIsB;
  };
  const std::vector<Row> rows = {
      {"traceRay", [&](ZarnContext& c, ShadingWorld& w) { return c.traceRay(ray, 0.0, 9.0, &w.skipB); },
       Vector(0.0f, 0.0f, 1.0f), 1.0, true},
      {"traceUnitRay", [&](ZarnContext& c, ShadingWorld& w) { return c.traceUnitRay(ray, 0.0, 9.0, &w.skipB); },
       Vector(0.0f, 0.0f, 2.0f), 1.0, true},
      {"traceDir", [](ZarnContext& c, ShadingWorld&) { return c.traceDir(Vector(4.0f, 0.0f, 0.0f), 0.0, 9.0); },
       Vector(1.0f, 0.0f, 0.0f), 10.0, true},
      {"traceUnitDir", [](ZarnContext& c, ShadingWorld&) { return c.traceUnitDir(Vector(4.0f, 0.0f, 0.0f), 0.0, 9.0); },
       Vector(4.0f, 0.0f, 0.0f), 10.0, true},
  };
  for (const Row& r : rows) {
    ShadingWorld w;
    ZarnContext c;
    w.fill(c);
    const Color answer = r.call(c, w);
    // Each call sends exactly one ray to the server, from the context itself.
    ASSERT_EQ(w.server.traced().size(), 1u) << r.name;
    const zrender::TracedRay& t = w.server.traced()[0];
    EXPECT_EQ(t.context, &c) << r.name;
    EXPECT_TRUE(sameColor(answer, Color(r.traced.x, r.traced.y, r.traced.z))) << r.name;
    EXPECT_TRUE(sameColor(answer, c.rayResult.color)) << r.name;
    EXPECT_EQ(t.origin.x, r.originX) << r.name;
    EXPECT_EQ(t.maxDist, 9.0) << r.name;
    EXPECT_EQ(t.skipTag, &w.skipB) << r.name;
    // None of these forms spawns a context.
    EXPECT_EQ(zrender::sdkCallCounts().context[zrender::kNewSpawnContext], 0) << r.name;
  }
}

// traceCurrentRay sends the parameters as setTracedRay left them. Unit mode kept (0, 5, 0), so the
// answer is (0, 5, 0).
TEST(ZarnContext, TraceCurrentRayTracesTheRayAsItIs) {
  ShadingWorld w;
  ZarnContext c;
  w.fill(c);
  c.setTracedRay(TraceRay(TracePoint(0.0, 0.0, 0.0), Vector(0.0f, 5.0f, 0.0f)), 1.0, 2.0, 1, nullptr);
  const Color answer = c.traceCurrentRay();
  ASSERT_EQ(w.server.traced().size(), 1u);
  EXPECT_EQ(w.server.traced()[0].dir.y, 5.0f);
  EXPECT_TRUE(sameColor(answer, Color(0.0f, 5.0f, 0.0f)));
}

// Without a current intersection the direction is not taken, and the trace
// repeats the previous ray: plug-ins built against these classes see that.
TEST(ZarnContext, TraceDirWithoutAnIntersectionTracesThePreviousRay) {
  ShadingWorld w;
  ZarnContext c;
  w.fill(c);
  const Color first = c.traceRay(TraceRay(TracePoint(5.0, 5.0, 5.0), Vector(0.0f, -3.0f, 0.0f)), 0.0, 7.0, &w.skipA);
  c.currentHit = nullptr;
  const Color again = c.traceDir(Vector(1.0f, 0.0f, 0.0f), 0.0, 100.0);
  ASSERT_EQ(w.server.traced().size(), 2u);
  const zrender::TracedRay& t = w.server.traced()[1];
  EXPECT_EQ(t.dir.y, -1.0f);
  EXPECT_EQ(t.dir.x, 0.0f);
  EXPECT_EQ(t.origin.x, 5.0);
  EXPECT_EQ(t.maxDist, 7.0);
  EXPECT_EQ(t.skipTag, &w.skipA);
  EXPECT_TRUE(sameColor(again, first));
}

// The tint multiplies the spawned colour per component. (0, 3, 4) normalises to (0, 0.6, 0.8), and
// times (2, 0.5, -1) gives (0, 0.3, -0.8).
TEST(ZarnContext, SpawnedTracesAnswerTheSpawnedResultTimesTheTint) {
  ShadingWorld w;
  ZarnContext c;
  w.fill(c);
  const ZUtils::ZarnRayParams before = c.rayParams;
  const Color mult(2.0f, 0.5f, -1.0f);

  // This overload takes no skip tag, so the spawned trace carries null.
  const Color a = c.traceRay(TraceRay(TracePoint(0.0, 1.0, 0.0), Vector(0.0f, 3.0f, 4.0f)), mult, 7, 0.5, 50.0);
  ASSERT_EQ(w.server.traced().size(), 1u);
  const zrender::TracedRay ta = w.server.traced()[0];
  EXPECT_NE(ta.context, &c) << "traced in the spawned context";
  EXPECT_EQ(ta.skipTag, nullptr);
  EXPECT_EQ(ta.origin.y, 1.0);
  EXPECT_EQ(ta.maxDist, 50.0);
  const float y = 3.0f * (1.0f / 5.0f), z = 4.0f * (1.0f / 5.0f);
  EXPECT_TRUE(sameColor(a, Color(0.0f * 2.0f, y * 0.5f, z * -1.0f)));

  // From hit point (10, 20, 30) with skipB, (0, 0, 2) normalises to (0, 0, 1), and times the tint
  // gives (0, 0, -1).
  const Color b = c.traceDir(Vector(0.0f, 0.0f, 2.0f), mult, 7, 0.0, 3.0);
  ASSERT_EQ(w.server.traced().size(), 2u);
  const zrender::TracedRay& tb = w.server.traced()[1];
  EXPECT_EQ(tb.origin.z, 30.0) << "from the hit point the spawned context took over";
  EXPECT_EQ(tb.skipTag, &w.skipB);
  EXPECT_TRUE(sameColor(b, Color(0.0f, 0.0f, -1.0f)));

  EXPECT_TRUE(sdktest::sameRayParams(c.rayParams, before)) << "the parent's own ray stays";
  const zrender::SdkCallCounts& n = zrender::sdkCallCounts();
  // Each spawned trace makes, initialises and releases one context, so after two traces every
  // count is 2 and none stays live.
  EXPECT_EQ(n.context[zrender::kNewSpawnContext], 2);
  EXPECT_EQ(n.context[zrender::kInitSpawnContext], 2);
  EXPECT_EQ(n.context[zrender::kReleaseContext], 2);
  EXPECT_EQ(n.liveSpawned, 0) << "every spawned context goes back";
}

// The core cannot build a context (its constructors are the plug-in
// library's): spawned contexts come from the ray server's spawner while it
// exists, and a context it did not make is left alone on release.
TEST(ZarnContext, SpawnedContextsComeFromTheRayServerWhileItExists) {
  // parent is declared outside the block, so it outlives the world and its ray server.
  ZarnContext parent;
  {
    ShadingWorld w;
    w.fill(parent);
    ZarnContext* same = parent.newSameContext();
    ASSERT_NE(same, nullptr);
    EXPECT_NE(same, &parent);
    EXPECT_EQ(same->rayServer, &w.server) << "a copy of the parent";
    // The rendererKind argument, 3, lands in the spawned context's ray parameters.
    ZarnContext* spawned = parent.newSpawnContext(0, Color(1.0f, 1.0f, 1.0f), 3, Vector(0.0f, 0.0f, 1.0f));
    ASSERT_NE(spawned, nullptr);
    EXPECT_EQ(spawned->rayParams.rendererKind, 3);
    EXPECT_EQ(zrender::sdkCallCounts().liveSpawned, 2);
    // Releasing a context the spawner did not make changes nothing; liveSpawned drops only for
    // same.
    parent.releaseContext(&parent);  // not spawned: stays
    parent.releaseContext(same);
    EXPECT_EQ(zrender::sdkCallCounts().liveSpawned, 1);
  }
  EXPECT_EQ(zrender::sdkCallCounts().liveSpawned, 0) << "what is still out goes with the ray server";
  EXPECT_EQ(parent.newSameContext(), nullptr) << "no ray server, no spawner";
  EXPECT_EQ(parent.newSpawnContext(0, Color(1.0f, 1.0f, 1.0f), 3, Vector(0.0f, 0.0f, 1.0f)), nullptr);
  parent.releaseContext(&parent);
}

TEST(ZarnContext, DiffuseAndSamplerComeFromTheShadingServices) {
  ShadingWorld w;
  ZarnContext c;
  w.fill(c);
  c.isect.shadingNormal = Vector(0.25f, -0.5f, 1.0f);
  c.evalDiffuse();
  EXPECT_TRUE(sameColor(c.rayResult.color, Color(0.25f, -0.5f, 1.0f)));
  EXPECT_EQ(zrender::sdkCallCounts().diffuseEvals, 1);

  for (uint32_t word : {0u, 0x80000000u, 0x40000000u}) {
    c.rayParams.samplerState.words[0] = word;
    EXPECT_EQ(c.getDMCValue(), static_cast<float>(word / 4294967296.0)) << word;
  }
  EXPECT_EQ(zrender::sdkCallCounts().dmcValues, 3);
}

// on nonzero sets the bits of flag; zero clears them.
struct FlagCase {
  int32_t before;
  int flag;
  int on;
  int32_t after;
};

// Every bit of the mask is set or cleared together: 0x6 cleared from 0x7 leaves 0x1, and on = 7
// counts as set. getExRayFlag answers the masked bits, not 0 or 1.
TEST(ZarnContext2, ExtraRayFlags) {
  const std::vector<FlagCase> cases = {
      {0x0, 0x4, 1, 0x4}, {0x4, 0x4, 0, 0x0}, {0x5, 0x4, 7, 0x5},
      {0x5, 0x6, 1, 0x7}, {0x7, 0x6, 0, 0x1}, {-1, 0x10, 0, ~0x10},
  };
  for (const FlagCase& k : cases) {
    ZUtils::ZarnContext2 c;
    c.exRayFlags = k.before;
    c.setExRayFlag(k.flag, k.on);
    EXPECT_EQ(c.exRayFlags, k.after) << k.before << " " << k.flag << " " << k.on;
    EXPECT_EQ(c.getExRayFlag(k.flag), k.after & k.flag);
  }
}

}  // namespace
