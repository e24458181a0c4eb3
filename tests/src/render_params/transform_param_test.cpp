// The animated transform parameter: sampling rules, pre-render checks,
// discarding, interpolation, interfaces and clones, with a source that plays
// back a script of transforms; then the Maya-backed parameter and the axis
// matrix.
#include <gtest/gtest.h>
#include <maya/MMatrix.h>
#include <maya/internal/recorder.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "maya/host/host.h"
#include "renderer/shading_context.h"
#include "renderer/testing/sdk_stand_in.h"
#include "src/module/entry_points.h"
#include "src/render_params/axis_matrix.h"
#include "src/render_params/context_time.h"
#include "src/render_params/interpolated_transform_param.h"
#include "src/render_params/node_transform_param.h"
#include "tests/renderer/vtable_slot.h"

namespace {

using ZUtils::TraceTransform;

// Starts from TraceTransform(1), the identity, which NodeTransformTest also uses as the identity,
// and sets only the offset.
TraceTransform offsetBy(double x, double y, double z) {
  TraceTransform t(1);
  t.offset = ZUtils::TracePoint(x, y, z);
  return t;
}

// The columns are (c, s, 0) and (-s, c, 0). The matrix is float while the offset stays double,
// matching TraceTransform.
TraceTransform rotationZ(double degrees, double x, double y, double z) {
  const float c = static_cast<float>(std::cos(degrees * M_PI / 180.0));
  const float s = static_cast<float>(std::sin(degrees * M_PI / 180.0));
  return TraceTransform(ZUtils::Matrix(ZUtils::Vector(c, s, 0), ZUtils::Vector(-s, c, 0), ZUtils::Vector(0, 0, 1)),
                        ZUtils::TracePoint(x, y, z));
}

// Exact equality: the largest difference of any element or offset must be zero.
bool same(const TraceTransform& a, const TraceTransform& b) { return transformMaxDifference(a, b) == 0.0; }

// Answers the script's transforms one per sampling; the last one repeats.
class ScriptedParam : public MayaInterpolatedTransformParamBase {
 public:
  // Named "xf" with the identity transform conversion. preRender and flag pass straight through,
  // so tests choose both sampling modes.
  ScriptedParam(int preRender, int flag, std::vector<TraceTransform> s)
      : MayaInterpolatedTransformParamBase("xf", &IdentityTransform2TransformFunc::instance, preRender, flag),
        script(std::move(s)) {}
  // MayaAnimatedParam can be named here only as a virtual base, which the most derived class
  // constructs itself. It is default-constructed, while everything else is copied from o.
  ScriptedParam(const ScriptedParam& o)
      : MayaAnimatedParam(), MayaInterpolatedTransformParamBase(o), script(o.script) {}

  ZUtils::ZarnPluginParameter* clone() override { return new ScriptedParam(*this); }
  // Logs every request, then returns script[next] and advances, holding at the last entry once the
  // script runs out. For example, {a, b} gives a, b, b, b.
  TraceTransform sampleTransform(double time, int stage) override {
    requests.push_back({time, stage});
    const size_t k = next < script.size() ? next++ : script.size() - 1;
    return script[k];
  }

  // Reads the sample times through the public accessors, so the tests see what the renderer would
  // see.
  std::vector<double> times() {
    std::vector<double> t;
    for (int i = 0; i < getSampleCount(); ++i) t.push_back(getSampleTime(i));
    return t;
  }
  const TraceTransform& sample(int i) const { return samples[i].transform; }
  double lastRequest() const { return lastRequestTime; }
  double discarded() const { return discardTime; }
  void setUserFlag(int f) { userFlag = f; }

  // The script is copied by clone, next and requests included, so a clone continues where the
  // original stopped.
  std::vector<TraceTransform> script;
  size_t next = 0;
  std::vector<std::pair<double, int>> requests;
};

class TransformParamTest : public ::testing::Test {
 protected:
  // Warnings collected by earlier tests would break the count checks in the pre-render test.
  void SetUp() override { zmaya::clearMessages(); }
};

// The flag passes through unchanged. isRenderSampled is 1 with preRender 0 and 0 with preRender 1.
// getObject answers the parameter itself.
TEST_F(TransformParamTest, StartsEmptyWithTheDiscardTimeOfAFloat) {
  ScriptedParam p(0, 5, {offsetBy(1, 2, 3)});
  EXPECT_EQ(p.getSampleCount(), 0);
  EXPECT_EQ(p.discarded(), -999999984306749440.0);
  EXPECT_EQ(p.getFlag(), 5);
  EXPECT_EQ(p.isRenderSampled(), 1);
  EXPECT_EQ(p.getParamType(0), ZUtils::kParamTypeTransform);
  EXPECT_STREQ(p.getName(), "xf");
  EXPECT_EQ(p.getObject(0, 0.0, nullptr), static_cast<PluginBase*>(&p));
  ScriptedParam q(1, 0, {offsetBy(1, 2, 3)});
  EXPECT_EQ(q.isRenderSampled(), 0);
}

// Never marked changed, so only the first sample is kept. Reads at any time, even before it,
// return that sample, and discarding cannot remove it.
TEST_F(TransformParamTest, StillTransformKeepsItsFirstSample) {
  ScriptedParam p(0, 0, {offsetBy(1, 0, 0), offsetBy(2, 0, 0)});
  p.sampleAtTime(1.0, 0);
  p.sampleAtTime(2.0, 0);
  EXPECT_EQ(p.times(), std::vector<double>{1.0});
  EXPECT_EQ(p.requests.size(), 2u) << "the second request still asks Maya";
  EXPECT_EQ(p.lastRequest(), 2.0);
  EXPECT_TRUE(same(p.getTransform(0, 5.0), offsetBy(1, 0, 0)));
  EXPECT_TRUE(same(p.getTransform(0, -5.0), offsetBy(1, 0, 0)));
  p.discardSamplesBefore(10.0);
  EXPECT_EQ(p.getSampleCount(), 1) << "discarding does nothing while still";
}

// Stage 1 is a pre-render request. With preRender 0 it neither asks sampleTransform nor stores a
// sample.
TEST_F(TransformParamTest, PreRenderRequestsAreIgnoredWithoutPreRenderSampling) {
  ScriptedParam p(0, 0, {offsetBy(1, 0, 0)});
  p.sampleAtTime(1.0, 1);
  EXPECT_EQ(p.getSampleCount(), 0);
  EXPECT_TRUE(p.requests.empty());
}

// The first read with no samples samples once at the read's own time, 2.5 at stage 0. Later reads
// reuse that sample and never ask again.
TEST_F(TransformParamTest, FirstReadSamplesOnceAtItsTime) {
  ScriptedParam p(0, 0, {offsetBy(4, 0, 0), offsetBy(9, 0, 0)});
  EXPECT_TRUE(same(p.getTransform(0, 2.5), offsetBy(4, 0, 0)));
  EXPECT_TRUE(same(p.getTransform(0, 7.5), offsetBy(4, 0, 0)));
  ASSERT_EQ(p.requests.size(), 1u);
  EXPECT_EQ(p.requests[0], std::make_pair(2.5, 0));
  EXPECT_EQ(p.times(), std::vector<double>{2.5});
  const ZUtils::Matrix m = p.getMatrix(0, 1.0);
  EXPECT_EQ(m.element(0), 1.0f);
}

// Under preRender 1, equal answers add no sample. When b arrives at 2.0, the held a is first
// stamped at 1.5, the last request, so blending starts from there rather than from 1.0.
TEST_F(TransformParamTest, ChangeUnderPreRenderSamplingStartsAnimation) {
  const TraceTransform a = rotationZ(0, 0, 0, 0), b = rotationZ(90, 2, 4, 6);
  ScriptedParam p(1, 0, {a, a, b});
  p.sampleAtTime(1.0, 1);
  p.sampleAtTime(1.5, 1);
  EXPECT_EQ(p.times(), std::vector<double>{1.0});
  EXPECT_EQ(p.newInterface(ZUtils::EXT_INTERPOLATING), nullptr) << "not animated yet";
  p.sampleAtTime(2.0, 1);
  EXPECT_EQ(p.times(), (std::vector<double>{1.0, 1.5, 2.0})) << "the held transform is stamped at the last request";
  EXPECT_TRUE(same(p.sample(1), a));
  EXPECT_TRUE(same(p.sample(2), b));
  EXPECT_EQ(p.animated, 1);
  EXPECT_NE(p.newInterface(ZUtils::EXT_INTERPOLATING), nullptr);

  // Halfway between the last two: a 45 degree turn, the offset halved.
  const TraceTransform mid = p.getTransform(0, 1.75);
  // The matrix is compared within 1e-6 because cos and sin were rounded to float. The offsets,
  // blended in double, match exactly.
  const TraceTransform expected = rotationZ(45, 1, 2, 3);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(mid.m.element(k), expected.m.element(k), 1e-6) << k;
  EXPECT_EQ(mid.offset.x, 1.0);
  EXPECT_EQ(mid.offset.y, 2.0);
  EXPECT_EQ(mid.offset.z, 3.0);
  // Outside the samples: the first or the last.
  EXPECT_TRUE(same(p.getTransform(0, 0.5), a));
  // Between 1.0 and 1.5 both samples are a, so the blend is a itself.
  EXPECT_TRUE(same(p.getTransform(0, 1.25), a)) << "between two equal samples";
  EXPECT_TRUE(same(p.getTransform(0, 9.0), b));
}

// The change comes at 3.0 with no request after the 1.0 sample, so there is nothing to hold and
// the times stay 1.0 and 3.0.
TEST_F(TransformParamTest, NoHeldCopyWhenTheChangeComesAtTheSameRequestTime) {
  ScriptedParam p(1, 0, {offsetBy(0, 0, 0), offsetBy(1, 0, 0)});
  p.sampleAtTime(1.0, 1);
  p.sampleAtTime(3.0, 1);
  EXPECT_EQ(p.times(), (std::vector<double>{1.0, 3.0}));
}

TEST_F(TransformParamTest, PreRenderCheckReplacesAWrongSampleWithAWarning) {
  // The first stage-1 request stores a sample at 2.0. Later stage-0 requests at 2.0 re-ask and
  // compare. A difference of 1e-8 passes, while 0.5 replaces the sample and warns once.
  ScriptedParam p(1, 0, {offsetBy(1, 0, 0), offsetBy(1, 0, 0), offsetBy(1, 0, 1e-8), offsetBy(1.5, 0, 0)});
  p.sampleAtTime(2.0, 1);
  p.sampleAtTime(2.5, 0);  // no sample at 2.5: nothing asked, nothing changed
  EXPECT_EQ(p.requests.size(), 1u);
  p.sampleAtTime(2.0, 0);  // equal
  p.sampleAtTime(2.0, 0);  // differs by exactly 1e-8: still the same
  EXPECT_TRUE(same(p.sample(0), offsetBy(1, 0, 0)));
  EXPECT_TRUE(zmaya::warnings().empty());
  p.sampleAtTime(2.0, 0);  // differs by 0.5
  EXPECT_EQ(p.requests.back(), std::make_pair(2.0, 0));
  EXPECT_TRUE(same(p.sample(0), offsetBy(1.5, 0, 0)));
  EXPECT_EQ(p.times(), std::vector<double>{2.0});
  EXPECT_EQ(p.animated, 0) << "a check does not start animation";
  ASSERT_EQ(zmaya::warnings().size(), 1u);
  // The warning is matched in full, with the difference printed as 0.5.
  EXPECT_EQ(zmaya::warnings()[0],
            "Zarn: Wrong transformation used in the pre-render stage (dif: 0.5)!You can use the "
            "MAYA_ENABLE_PRE_RENDER environment variable to fix that.");
}

// An animated parameter without pre-render sampling: Maya reported a change.
std::unique_ptr<ScriptedParam> animatedParam(const std::vector<double>& times) {
  // Each offset x equals its time, so interpolated values can be read straight off. markChanged
  // comes before any query, which makes the parameter animated at once and lets every request
  // store a sample.
  std::vector<TraceTransform> script;
  for (double t : times) script.push_back(offsetBy(t, 0, 0));
  auto p = std::make_unique<ScriptedParam>(0, 0, script);
  p->markChanged();
  for (double t : times) p->sampleAtTime(t, 0);
  return p;
}

// Before any query, markChanged sets animated and touched. After isAnimated has been asked, it
// only sets changePending, and the next sample starts animation.
TEST_F(TransformParamTest, MarkChangedBeforeAndAfterAQuery) {
  ScriptedParam p(0, 0, {offsetBy(0, 0, 0)});
  p.markChanged();
  EXPECT_EQ(p.animated, 1);
  EXPECT_EQ(p.touched, 1);
  ScriptedParam q(0, 0, {offsetBy(0, 0, 0)});
  EXPECT_EQ(q.isAnimated(), 0);
  q.markChanged();
  EXPECT_EQ(q.animated, 0);
  EXPECT_EQ(q.changePending, 1) << "already queried: the change waits for the next sample";
  q.sampleAtTime(1.0, 0);
  EXPECT_EQ(q.animated, 1);
}

// With the second argument 1, the first sample 0.0 survives and 1.0 goes. 4.9999995 is within
// float slack of 5.0, so it stays. With 0 and a time past all samples, none remain.
TEST_F(TransformParamTest, RemoveSamplesBeforeUsesAFloatSlack) {
  auto p = animatedParam({0.0, 1.0, 4.9999995, 6.0});
  ASSERT_EQ(p->getSampleCount(), 4);
  p->removeSamplesBefore(5.0, 1);
  EXPECT_EQ(p->times(), (std::vector<double>{0.0, 4.9999995, 6.0}));
  p->removeSamplesBefore(100.0, 0);
  EXPECT_EQ(p->getSampleCount(), 0);
}

// The discard at 2.5 removes 1.0 and 2.0 but keeps 0.0. A read at 1.5 then gives the next sample,
// 3, instead of blending 0 with 3 across the gap.
TEST_F(TransformParamTest, DiscardKeepsTheFirstSampleAndStopsBlendingAcrossTheGap) {
  auto p = animatedParam({0.0, 1.0, 2.0, 3.0});
  p->discardSamplesBefore(2.5);
  EXPECT_EQ(p->times(), (std::vector<double>{0.0, 3.0}));
  EXPECT_EQ(p->discarded(), 2.5);
  EXPECT_TRUE(same(p->getTransform(0, 1.5), offsetBy(3, 0, 0))) << "nothing is known before the discard";

  // Worked: samples at 0 and 4 carry offsets 0 and 4, so at time 1.0 the blend is 1.
  auto q = animatedParam({0.0, 4.0});
  const TraceTransform mid = q->getTransform(0, 1.0);
  EXPECT_EQ(mid.offset.x, 1.0) << "without a discard the two are blended";
}

// Under preRender 1 the samples came from pre-render requests, and discarding leaves all three.
TEST_F(TransformParamTest, DiscardIsIgnoredUnderPreRenderSampling) {
  ScriptedParam p(1, 0, {offsetBy(0, 0, 0), offsetBy(1, 0, 0), offsetBy(2, 0, 0)});
  for (double t : {0.0, 1.0, 2.0}) p.sampleAtTime(t, 1);
  ASSERT_EQ(p.getSampleCount(), 3);
  p.discardSamplesBefore(5.0);
  EXPECT_EQ(p.getSampleCount(), 3);
}

// The result is the largest absolute difference over matrix elements and offsets, taken in either
// order.
TEST_F(TransformParamTest, TransformMaxDifference) {
  struct Row {
    const char* label;
    TraceTransform a, b;
    double expected;
  };
  TraceTransform scaled(1);
  scaled.m[1].y = 0.75f;
  TraceTransform big(1);
  // At 16777216 adjacent floats are 2 apart, so these two differ by exactly 2.0.
  big.m[2].x = 16777216.0f;
  TraceTransform bigger(1);
  bigger.m[2].x = 16777218.0f;
  const Row rows[] = {
      {"equal", rotationZ(30, 1, 2, 3), rotationZ(30, 1, 2, 3), 0.0},
      {"matrix element", scaled, TraceTransform(1), 0.25},
      {"offset in double", offsetBy(0, 1e-9, 0), offsetBy(0, 0, 0), 1e-9},
      {"negative offset difference", offsetBy(0, 0, -3), offsetBy(0, 0, 0), 3.0},
      {"the largest wins", offsetBy(0.5, 0, 0), scaled, 0.5},
      {"single precision matrix", bigger, big, 2.0},
  };
  // Each row is checked both ways round, which pins down symmetry.
  for (const Row& r : rows) {
    EXPECT_EQ(transformMaxDifference(r.a, r.b), r.expected) << r.label;
    EXPECT_EQ(transformMaxDifference(r.b, r.a), r.expected) << r.label;
  }
}

// Three interfaces are answered even while still. Asking for any of them sets queried. The
// interpolating interface needs animation, and the settable one is never answered here.
TEST_F(TransformParamTest, InterfacesById) {
  ScriptedParam p(0, 3, {offsetBy(0, 0, 0)});
  const struct {
    uint64_t id;
    const char* name;
  } ids[] = {{ZUtils::EXT_ANIMATEDPARAM, "EXT_ANIMATEDPARAM"},
             {ZUtils::EXT_TEXTURE_TRANSFORM, "EXT_TEXTURE_TRANSFORM"},
             {ZUtils::EXT_CLONEABLE_PARAM, "EXT_CLONEABLE_PARAM"}};
  EXPECT_EQ(p.queried, 0);
  for (const auto& i : ids) {
    PluginInterface* iface = p.newInterface(i.id);
    ASSERT_NE(iface, nullptr) << i.name;
    EXPECT_EQ(iface->getInterfaceID(), i.id);
    EXPECT_STREQ(iface->getInterfaceName(), i.name);
    EXPECT_EQ(iface->getPlugin(), static_cast<PluginBase*>(&p)) << i.name;
  }
  EXPECT_EQ(p.queried, 1) << "asking for an interface queries the animation";
  EXPECT_EQ(p.newInterface(ZUtils::EXT_INTERPOLATING), nullptr);
  EXPECT_EQ(p.newInterface(ZUtils::EXT_SETTABLE_PARAM), nullptr);
  auto* animatedIface = static_cast<ZUtils::AnimatedParameterInterface*>(p.newInterface(ZUtils::EXT_ANIMATEDPARAM));
  // The constructor's flag 3 is also readable through the animated interface.
  EXPECT_EQ(animatedIface->getFlag(), 3);

  // Once animated, the interpolating interface exposes the same samples: two of them, the second
  // at 2.0.
  auto q = animatedParam({1.0, 2.0});
  auto* interp = static_cast<ZUtils::MyInterpolatingInterface*>(q->newInterface(ZUtils::EXT_INTERPOLATING));
  ASSERT_NE(interp, nullptr);
  EXPECT_STREQ(interp->getInterfaceName(), "EXT_INTERPOLATING");
  EXPECT_EQ(interp->getInterfaceID(), 0xBABADED00001ull);
  EXPECT_EQ(interp->getPlugin(), static_cast<PluginBase*>(q.get()));
  EXPECT_EQ(interp->getSampleCount(), 2);
  EXPECT_EQ(interp->getSampleTime(1), 2.0);
}

TEST_F(TransformParamTest, CloneCopiesSamplesAndStateThenStandsAlone) {
  // Discarding before 1.5 leaves 0.0 and 2.0. The clone takes those, the discard time, the last
  // request, both flags and the name pointer.
  auto p = animatedParam({0.0, 1.0, 2.0});
  p->discardSamplesBefore(1.5);
  p->setUserFlag(4);
  std::unique_ptr<ZUtils::ZarnPluginParameter> copy(p->clone());
  auto* c = static_cast<ScriptedParam*>(copy.get());
  EXPECT_EQ(c->getName(), p->getName()) << "the name pointer is shared";
  EXPECT_EQ(c->times(), p->times());
  EXPECT_EQ(c->animated, 1);
  EXPECT_EQ(c->queried, p->queried);
  EXPECT_EQ(c->discarded(), 1.5);
  EXPECT_EQ(c->lastRequest(), 2.0);
  EXPECT_EQ(c->getFlag(), 4);
  // Sampling the clone at 3.0 gives it a third sample while p keeps two, so the sample tables are
  // not shared.
  c->sampleAtTime(3.0, 0);
  EXPECT_EQ(c->getSampleCount(), 3);
  EXPECT_EQ(p->getSampleCount(), 2);
}

// The renderer's threads sample, read and discard at once.
TEST_F(TransformParamTest, ConcurrentRequestsKeepTheTableWhole) {
  // Every request time t * 2000 + i is distinct and at least 0, and discarding before 0.0 removes
  // nothing. All 8000 requests must therefore survive, and a lost or doubled entry changes the
  // count.
  ScriptedParam p(0, 0, {offsetBy(0, 0, 0)});
  p.markChanged();
  constexpr int kThreads = 4, kRequests = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&p, t] {
      for (int i = 0; i < kRequests; ++i) {
        p.sampleAtTime(t * kRequests + i, 0);
        p.getTransform(0, i * 0.5);
        if (i % 500 == 499) p.discardSamplesBefore(0.0);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(p.getSampleCount(), kThreads * kRequests);
}

// The time a shading context carries: its second pointer field is the ray
// server, whose sixth pointer field (after its virtual table) is the frame
// record, whose third double is the time. The renderer lays the objects out
// so; the classes must agree with it.
TEST(ContextTime, FollowsTheRendererLayout) {
  // The frame's time is 1.75, the third double at byte offset 16, which the check below also pins.
  ZUtils::ZarnFrameRecord frame{{1.0, 2.0}, 1.75};
  ZUtils::ZarnShadingServices services{};
  zrender::StandInRayServer server(&services, &frame);
  ZUtils::ZarnContext context;
  context.rayServer = &server;
  EXPECT_EQ(ZarnPipe::shadingContextTime(context), 1.75);

  // Gives a field's offset from its object in pointer-sized words, so the indices below follow the
  // comment above.
  const auto wordOf = [](const void* object, const void* field) {
    return (static_cast<const char*>(field) - static_cast<const char*>(object)) / static_cast<long>(sizeof(void*));
  };
  EXPECT_EQ(wordOf(&context, &context.rayServer), 2);
  EXPECT_EQ(wordOf(&server, &server.frame), 6);
  EXPECT_EQ(wordOf(&server, &server.services), 5);
  EXPECT_EQ(reinterpret_cast<const char*>(&frame.time) - reinterpret_cast<const char*>(&frame), 16);

  // The texture interface reads the time from the context. 1.75 lies between samples at 1 and 2,
  // so offset x blends to 1.75.
  auto p = animatedParam({1.0, 2.0});
  auto* tex = static_cast<ZUtils::TextureTransformInterface*>(p->newInterface(ZUtils::EXT_TEXTURE_TRANSFORM));
  const ZUtils::Transform at = tex->getTransformAt(context);
  EXPECT_EQ(at.offset.x, 1.75f);

  // A null ray server or a null frame record gives time 0.0 instead of following the null.
  ZUtils::ZarnContext noServer;
  noServer.rayServer = nullptr;
  EXPECT_EQ(ZarnPipe::shadingContextTime(noServer), 0.0);
  server.frame = nullptr;
  EXPECT_EQ(ZarnPipe::shadingContextTime(context), 0.0);
}

// The bit patterns are compared, not the values, so the exact residues of the quarter turns are
// fixed. Element k is column k/3, row k%3.
TEST(AxisMatrix, BitsOfTheQuarterTurns) {
  const uint32_t expected[9] = {0x2709ADED, 0x333BBD2E, 0x3F800000, 0x3F800000, 0xB33BBD2E,
                                0x00000000, 0x333BBD2E, 0x3F800000, 0xB33BBD2E};
  const ZUtils::Matrix& f = ZarnPipe::axisFlipMatrix();
  for (int k = 0; k < 9; ++k) {
    uint32_t bits;
    const float v = f.element(k);
    std::memcpy(&bits, &v, sizeof bits);
    EXPECT_EQ(bits, expected[k]) << "column " << k / 3 << " row " << k % 3;
  }
}

// Pins each method's virtual-table slot, so inserting or reordering virtuals moves a number here.
// The cast picks the invalidate overload that takes no arguments.
TEST(VirtualOrder, TransformParameter) {
  EXPECT_EQ(vtableSlot(&MayaInterpolatedTransformParamBase::sampleTransform), 27);
  EXPECT_EQ(vtableSlot(&MayaAnimatedParam::markChanged), 2);
  EXPECT_EQ(vtableSlot(&MayaAnimatedParam::isAnimated), 3);
  EXPECT_EQ(vtableSlot(static_cast<void (MayaAnimatedParam::*)()>(&MayaAnimatedParam::invalidate)), 4);
}

// ---- the parameter on a Maya DAG path ----

class NodeTransformTest : public ::testing::Test {
 protected:
  // T has identity rotation and offset (1.5, -2, 30), and its DAG path is taken after the matrix
  // is set.
  void SetUp() override {
    ASSERT_TRUE(host.loadPlugin("ZarnSceneLinked", initializePlugin, uninitializePlugin));
    xform = host.createNode("transform", "T");
    const double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1.5, -2.0, 30.0, 1}};
    ASSERT_TRUE(host.setMatrix(xform, "matrix", MMatrix(m)));
    ASSERT_TRUE(MDagPath::getAPathTo(xform, path));
  }
  zhost::Host host;
  MObject xform;
  MDagPath path;
};

TEST_F(NodeTransformTest, FlipWithAnIdentityMatrixGivesTheAxisMatrix) {
  // With flip 1 and an identity rotation, the handed matrix must equal the axis matrix element for
  // element.
  ZarnSceneNodeTransfromParam p("transform", path, 1);
  const TraceTransform t = p.getTransform(0, 1.0);
  const ZUtils::Matrix& f = ZarnPipe::axisFlipMatrix();
  for (int k = 0; k < 9; ++k) EXPECT_EQ(t.m.element(k), f.element(k)) << k;
  EXPECT_EQ(t.offset.x, 1.5) << "the offset is not turned";
  EXPECT_EQ(t.offset.y, -2.0);
  EXPECT_EQ(t.offset.z, 30.0);
}

TEST_F(NodeTransformTest, SamplesOnceAndClonesWithItsPath) {
  // Flip 0. Moving T after the first read leaves later reads unchanged. The clone keeps the path
  // and the sample, and only a fresh parameter sampled directly sees the new 8.0.
  ZarnSceneNodeTransfromParam p("transform", path, 0);
  EXPECT_EQ(p.getTransform(0, 1.0).offset.x, 1.5);
  const double moved[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {8.0, 0, 0, 1}};
  ASSERT_TRUE(host.setMatrix(xform, "matrix", MMatrix(moved)));
  EXPECT_EQ(p.getTransform(0, 2.0).offset.x, 1.5) << "a still parameter keeps its first sample";
  std::unique_ptr<ZUtils::ZarnPluginParameter> copy(p.clone());
  auto* c = static_cast<ZarnSceneNodeTransfromParam*>(copy.get());
  EXPECT_TRUE(c->path() == path);
  EXPECT_EQ(c->flipsAxis(), 0);
  EXPECT_EQ(c->getTransform(0, 3.0).offset.x, 1.5) << "the clone has the sample";
  ZarnSceneNodeTransfromParam fresh("transform", path, 0);
  EXPECT_EQ(fresh.sampleTransform(0.0, 0).offset.x, 8.0);
}

TEST_F(NodeTransformTest, APathMayaCannotEvaluateGivesTheIdentity) {
  // An empty path, or a path to a deleted node, cannot be evaluated, so the sample is the
  // identity.
  ZarnSceneNodeTransfromParam empty("transform", MDagPath(), 0);
  EXPECT_TRUE(same(empty.sampleTransform(0.0, 0), TraceTransform(1)));
  ASSERT_TRUE(host.deleteNode(xform));
  ZarnSceneNodeTransfromParam gone("transform", path, 0);
  EXPECT_TRUE(same(gone.sampleTransform(0.0, 0), TraceTransform(1)));
}

}  // namespace
