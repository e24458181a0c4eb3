// The shading interfaces' members that the library defines: the samplers'
// defaults and copying, the shadeable plug-in with its BSDF interface, and
// the image sampler's render-mask test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "renderer/core_services.h"
#include "renderer/shading_samplers.h"
#include "renderer/testing/sdk_stand_in.h"
#include "tests/sdk/shading_world.h"

namespace {

using sdktest::ShadingWorld;
using ZUtils::Color;
using ZUtils::Vector;
using ZUtils::ZarnContext;

bool sameColor(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// A BRDF with the pure operations filled in and a transparency to choose.
class TestBRDF final : public ZUtils::BRDFSampler {
 public:
  // The pure operations answer black; no test here reads them.
  Color getDiffuseColor(Color&) override { return Color(0.0f, 0.0f, 0.0f); }
  Color getLightMult(Color&) override { return Color(0.0f, 0.0f, 0.0f); }
  Color eval(const ZarnContext&, const Vector&, float&) override { return Color(0.0f, 0.0f, 0.0f); }
  // useBase picks the base class's transparency or the chosen one, so the base getAlpha can be
  // driven through the virtual call.
  Color getTransparency(const ZarnContext& c) override {
    return useBase ? BRDFSampler::getTransparency(c) : transparency;
  }
  bool useBase = true;
  Color transparency{0.0f, 0.0f, 0.0f};
};

class TestBSDF : public ZUtils::BSDFSampler {
 public:
  Color eval(const ZarnContext&, const Vector&, float&) override { return Color(0.0f, 0.0f, 0.0f); }
  int tag = 0;
};

class TestLight : public ZUtils::LightSampler2 {
 public:
  int tag = 0;
};

// Each test gets a fresh world and a context filled to point at that world's server and hit.
class ZarnContextTest : public ::testing::Test {
 protected:
  void SetUp() override { world.fill(context); }
  ShadingWorld world;
  ZarnContext context;
};

using BRDFSamplerTest = ZarnContextTest;

// getDiffuseNormal answers the shading normal. getColor hands back its argument. With the base's
// black transparency, getAlpha answers 1 per component. multiplyLight and lightFinished are only
// called; no effect of theirs is checked.
TEST_F(BRDFSamplerTest, Defaults) {
  TestBRDF s;
  context.isect.shadingNormal = Vector(0.5f, -1.0f, 2.0f);
  const Vector n = s.getDiffuseNormal(context);
  EXPECT_TRUE(n.x == 0.5f && n.y == -1.0f && n.z == 2.0f);
  s.multiplyLight(3.0f);
  s.lightFinished(2);
  EXPECT_EQ(s.getUseIrradianceMap(), 1);
  EXPECT_EQ(s.getNumSamples(context, 1), 0);
  EXPECT_TRUE(sameColor(s.getTransparency(context), Color(0.0f, 0.0f, 0.0f)));
  EXPECT_TRUE(sameColor(s.getSelfIllumination(context), Color(0.0f, 0.0f, 0.0f)));
  EXPECT_TRUE(sameColor(s.getColor(context, Color(0.1f, -7.0f, 3.5f)), Color(0.1f, -7.0f, 3.5f)));
  EXPECT_TRUE(sameColor(s.getAlpha(context, Color(9.0f, 9.0f, 9.0f)), Color(1.0f, 1.0f, 1.0f)));
  // The value 42 is kept to show getNewContext answers null and leaves its output argument
  // untouched.
  int samplerId = 42;
  EXPECT_EQ(s.getNewContext(context, samplerId), nullptr);
  EXPECT_EQ(samplerId, 42) << "output arguments stay as they were";
  EXPECT_EQ(s.setupContext(context, context, 0.5f, 1), 0.0f);
  EXPECT_EQ(s.getNumSubBRDFs(), 0);
  EXPECT_EQ(s.getRenderChannels(), nullptr);
  EXPECT_EQ(s.getSubBRDF(0), nullptr);
  EXPECT_EQ(s.chooseRandomSubBRDF(0.3f), nullptr);
  // evalPdfs writes 0 to both outputs, whatever they held before.
  float a = 5.0f, b = -5.0f;
  s.evalPdfs(Vector(0.0f, 0.0f, 1.0f), a, b, 0);
  EXPECT_EQ(a, 0.0f);
  EXPECT_EQ(b, 0.0f);
}

// 1 - transparency per component, never below 0; the transparency is asked
// through the virtual operation.
TEST_F(BRDFSamplerTest, AlphaFollowsTheTransparency) {
  struct Row {
    Color t, alpha;
  };
  const std::vector<Row> rows = {
      {Color(0.25f, 1.5f, -0.5f), Color(0.75f, 0.0f, 1.5f)},
      {Color(1.0f, 0.0f, 0.9f), Color(0.0f, 1.0f, 1.0f - 0.9f)},
  };
  TestBRDF s;
  s.useBase = false;
  for (const Row& r : rows) {
    s.transparency = r.t;
    const Color alpha = s.getAlpha(context, Color(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(sameColor(alpha, r.alpha)) << alpha.r << " " << alpha.g << " " << alpha.b;
  }
}

TEST_F(BRDFSamplerTest, ConstructionAndCopyOfTheState) {
  // The storage is pre-filled with 0xEE, so flags reading 0 proves the constructor writes it.
  // Placement new needs the explicit destructor call.
  alignas(TestBRDF) unsigned char storage[sizeof(TestBRDF)];
  std::memset(storage, 0xEE, sizeof storage);
  TestBRDF* fresh = new (storage) TestBRDF;
  EXPECT_EQ(fresh->state.flags, 0);
  fresh->~TestBRDF();

  TestBRDF source;
  source.state.flags = 0x1234;
  source.state.rendererData = -9;
  TestBRDF copy(source);
  EXPECT_EQ(copy.state.flags, 0x1234);
  EXPECT_EQ(copy.state.rendererData, -9);
  TestBRDF target;
  target.state.rendererData = 1;
  // Assigning through a BRDFSampler reference runs the base's operator=, which copies both state
  // fields and returns the target.
  ZUtils::BRDFSampler& self = (static_cast<ZUtils::BRDFSampler&>(target) = source);
  EXPECT_EQ(&self, &target);
  EXPECT_EQ(target.state.flags, 0x1234);
  EXPECT_EQ(target.state.rendererData, -9);
}

TEST_F(ZarnContextTest, CoreOperationsOfTheSamplersAreCalledThrough) {
  TestBRDF brdf;
  TestBSDF bsdf;
  TestLight light;
  brdf.traceForward(context, 1);
  bsdf.traceBSDFForward(context, 0);
  bsdf.getBSDFTransparency(context);
  light.eval(context, Vector(0.0f, 0.0f, 1.0f));
  const zrender::SdkCallCounts& n = zrender::sdkCallCounts();
  EXPECT_EQ(n.brdfTraceForward, 1);
  EXPECT_EQ(n.bsdfTraceForward, 1);
  EXPECT_EQ(n.bsdfTransparency, 1);
  EXPECT_EQ(n.lightEval, 1);
}

// The BSDF has no volume, and the light's default operations answer zero, null, or leave their
// outputs unchanged.
TEST_F(ZarnContextTest, BSDFAndLightDefaults) {
  TestBSDF bsdf;
  EXPECT_EQ(bsdf.getVolume(context), nullptr);

  TestLight light;
  EXPECT_EQ(light.getNumSamples(context, 0), 0);
  int samplerId = 3;
  EXPECT_EQ(light.getNewContext(context, samplerId), nullptr);
  EXPECT_EQ(samplerId, 3);
  EXPECT_EQ(light.setupContext(context, context, 0.5f, 0), 0.0f);
  light.getLightInfo(context, *reinterpret_cast<ZUtils::ZarnLightInfo*>(&samplerId));
  EXPECT_EQ(samplerId, 3);
  float probability = -2.0f;
  light.getPhotonProbability(context, probability);
  EXPECT_EQ(probability, -2.0f);
  // Shadow probability and light contribution answer the same large limit. Widening to double pins
  // the float value exactly.
  for (float limit : {light.getShadowProbability(context), light.getLightContribution(context)}) {
    EXPECT_EQ(static_cast<double>(limit), 999999984306749440.0);
  }
}

// The samplers without state: copies are objects of their own class, and
// assignments answer the object they were given, unchanged.
TEST_F(ZarnContextTest, StatelessSamplersCopyNothing) {
  TestBSDF b1, b2;
  b1.tag = 1;
  b2.tag = 2;
  // Base assignment returns the target and leaves its own tag at 1.
  ZUtils::BSDFSampler& rb = (static_cast<ZUtils::BSDFSampler&>(b1) = b2);
  EXPECT_EQ(&rb, &b1);
  EXPECT_EQ(b1.tag, 1);
  TestBSDF copy(b2);
  EXPECT_EQ(copy.tag, 2);
  EXPECT_EQ(copy.getVolume(context), nullptr);

  TestLight l1, l2;
  l1.tag = 1;
  ZUtils::LightSampler& rl = (static_cast<ZUtils::LightSampler&>(l1) = l2);
  ZUtils::LightSampler2& rl2 = (static_cast<ZUtils::LightSampler2&>(l1) = l2);
  EXPECT_EQ(&rl, &l1);
  EXPECT_EQ(&rl2, &l1);
  EXPECT_EQ(l1.tag, 1);
  // The copies are sliced into the base types and still answer the defaults.
  ZUtils::LightSampler2 copy2(l2);
  ZUtils::LightSampler copy1(static_cast<const ZUtils::LightSampler&>(l2));
  EXPECT_EQ(static_cast<double>(copy2.getLightContribution(context)), 999999984306749440.0);
  EXPECT_EQ(copy1.getNumSamples(context, 0), 0);

  // The copy, the assignment and the shade call all run. Two shaders are destroyed, each through
  // the core's destructor.
  zrender::resetCallCounts();
  {
    ZUtils::ZarnIntersectionShader shader;
    ZUtils::ZarnIntersectionShader shaderCopy(shader);
    EXPECT_EQ(&(shaderCopy = shader), &shaderCopy);
    shaderCopy.shade(context);
  }
  EXPECT_EQ(zrender::callCounts().intersectionShaderDestroyed, 2) << "the core's destructor";
}

// ---- Shadeable, BSDFInterface, BSDFShadeable ----

// An interface that records its release.
class CountedInterface : public PluginInterface {
 public:
  explicit CountedInterface(uint64_t id, int* releases) : fId(id), fReleases(releases) {}
  uint64_t getInterfaceID() override { return fId; }
  PluginBase* getPlugin() override { return nullptr; }
  void release() override { ++*fReleases; }

 private:
  uint64_t fId;
  int* fReleases;
};

// The stubbed BSDF operations make the class concrete. The defaulted copy and assignment run
// BSDFShadeable's, which share the interface list.
class TestShadeable : public ZUtils::BSDFShadeable {
 public:
  TestShadeable() = default;
  TestShadeable(const TestShadeable& other) = default;
  TestShadeable& operator=(const TestShadeable& other) = default;
  ZUtils::BSDFSampler* newBSDF(const ZarnContext&) override { return nullptr; }
  void deleteBSDF(const ZarnContext&, ZUtils::BSDFSampler*) override {}
};

// EXT_BSDF answers the object itself as its BSDF interface. ID 77 answers null until extra is
// added, and getPlugin leads back to the same object.
TEST_F(ZarnContextTest, BSDFShadeableAnswersItsInterfaceAndTheList) {
  int releases = 0;
  // extra is declared outside the block so it still exists when s's destructor releases it.
  CountedInterface extra(77, &releases);
  {
    TestShadeable s;
    PluginBase* base = &s;
    EXPECT_EQ(base->newInterface(ZUtils::EXT_BSDF), static_cast<ZUtils::BSDFInterface*>(&s));
    EXPECT_EQ(base->newInterface(77), nullptr);
    // The 1 makes extra one of the owned interfaces that the destructor releases, as the check
    // after the block shows.
    ASSERT_EQ(base->addInterface(&extra, 1), 1);
    EXPECT_EQ(base->newInterface(77), &extra);
    ZUtils::BSDFInterface* bsdf = &s;
    EXPECT_EQ(bsdf->getInterfaceID(), 0x77770020u);
    EXPECT_STREQ(bsdf->getInterfaceName(), "EXT_BSDF");
    EXPECT_EQ(bsdf->getPlugin(), base);
    EXPECT_EQ(s.getShadeData(context), nullptr);
    static_cast<ZUtils::Shadeable&>(s).shade(context);
    EXPECT_EQ(zrender::sdkCallCounts().bsdfShadeableShade, 1);
    EXPECT_EQ(releases, 0);
  }
  EXPECT_EQ(releases, 1) << "the destructor releases the owned interfaces of its list";
}

// A copy takes the source's list itself. Only one of the two may be
// destroyed: the copies here are made in storage that is never destroyed.
TEST_F(ZarnContextTest, BSDFShadeableCopiesShareTheList) {
  int releases = 0;
  CountedInterface extra(77, &releases);
  {
    TestShadeable source;
    ASSERT_EQ(source.addInterface(&extra, 1), 1);

    // The copy lives in raw storage and is never destroyed, so the shared list is released only
    // once.
    alignas(TestShadeable) unsigned char copyStorage[sizeof(TestShadeable)];
    TestShadeable* copy = new (copyStorage) TestShadeable(source);
    EXPECT_EQ(copy->newInterface(77), &extra);
    EXPECT_EQ(copy->newInterface(ZUtils::EXT_BSDF), static_cast<ZUtils::BSDFInterface*>(copy));
    EXPECT_EQ(static_cast<ZUtils::BSDFInterface*>(copy)->getPlugin(), static_cast<PluginBase*>(copy));

    alignas(TestShadeable) unsigned char targetStorage[sizeof(TestShadeable)];
    // The target also stays in raw storage; after assignment it answers ID 77 from the source's
    // list.
    TestShadeable* target = new (targetStorage) TestShadeable;
    TestShadeable& self = (*target = source);
    EXPECT_EQ(&self, target);
    EXPECT_EQ(target->newInterface(77), &extra);
    EXPECT_EQ(releases, 0);
  }
  EXPECT_EQ(releases, 1) << "the source alone frees the shared list";
}

// ---- ImageSamplerParams ----

class TestMask : public ZUtils::ZarnRenderMask {
 public:
  explicit TestMask(int answer) : fAnswer(answer) {}
  int isActive() override { return fAnswer; }

 private:
  int fAnswer;
};

// A null mask answers 0. Otherwise any nonzero isActive answers 1, so -5 also gives 1.
TEST(ImageSamplerParams, HasRenderMask) {
  TestMask off(0), on(1), other(-5);
  struct Row {
    ZUtils::ZarnRenderMask* mask;
    int expected;
  };
  const std::vector<Row> rows = {{nullptr, 0}, {&off, 0}, {&on, 1}, {&other, 1}};
  for (const Row& r : rows) {
    // Value-initialised, so every member except renderMask is zero.
    ZUtils::ImageSamplerParams p{};
    p.renderMask = r.mask;
    EXPECT_EQ(p.hasRenderMask(), r.expected);
  }
}

}  // namespace
