// The shading interfaces' members that the plug-in library defines: the
// samplers' defaults, their construction and copying, the shadeable plug-in's
// BSDF interface and the image sampler's render-mask test.
#include "renderer/shading_samplers.h"
#include "renderer/core_services.h"

namespace ZUtils {

namespace {

// No light, shadow or photon weighting: 1e18 in single precision.
constexpr float kNoProbabilityLimit = 1e18f;

}  // namespace

// ---- BRDFSampler ----

BRDFSampler::BRDFSampler() { state.flags = 0; }

BRDFSampler::BRDFSampler(const BRDFSampler& other) = default;

BRDFSampler& BRDFSampler::operator=(const BRDFSampler& other) = default;

Vector BRDFSampler::getDiffuseNormal(const ZarnContext& context) { return context.isect.shadingNormal; }

void BRDFSampler::multiplyLight(float) {}

void BRDFSampler::lightFinished(int) {}

int BRDFSampler::getUseIrradianceMap() { return 1; }

int BRDFSampler::getNumSamples(const ZarnContext&, int) { return 0; }

Color BRDFSampler::getTransparency(const ZarnContext&) { return Color(0.0f, 0.0f, 0.0f); }

Color BRDFSampler::getColor(const ZarnContext&, const Color& color) { return color; }

Color BRDFSampler::getAlpha(const ZarnContext& context, const Color&) {
  const Color t = getTransparency(context);
  const float r = 1.0f - t.r, g = 1.0f - t.g, b = 1.0f - t.b;
  return Color(r > 0.0f ? r : 0.0f, g > 0.0f ? g : 0.0f, b > 0.0f ? b : 0.0f);
}

ZarnContext* BRDFSampler::getNewContext(const ZarnContext&, int&) { return nullptr; }

float BRDFSampler::setupContext(const ZarnContext&, ZarnContext&, float, int) { return 0.0f; }

int BRDFSampler::getNumSubBRDFs() { return 0; }

ZarnRenderChannels* BRDFSampler::getRenderChannels() { return nullptr; }

BRDFSampler* BRDFSampler::getSubBRDF(int) { return nullptr; }

Color BRDFSampler::getSelfIllumination(const ZarnContext&) { return Color(0.0f, 0.0f, 0.0f); }

void BRDFSampler::evalPdfs(const Vector&, float& pdfA, float& pdfB, int) {
  pdfA = 0.0f;
  pdfB = 0.0f;
}

BRDFSampler* BRDFSampler::chooseRandomSubBRDF(float) { return nullptr; }

// ---- BSDFSampler ----

BSDFSampler::BSDFSampler() {}

BSDFSampler::BSDFSampler(const BSDFSampler&) {}

BSDFSampler& BSDFSampler::operator=(const BSDFSampler&) { return *this; }

ZarnVolume* BSDFSampler::getVolume(const ZarnContext&) { return nullptr; }

// ---- LightSampler, LightSampler2 ----

LightSampler::LightSampler() {}

LightSampler::LightSampler(const LightSampler&) {}

LightSampler& LightSampler::operator=(const LightSampler&) { return *this; }

int LightSampler::getNumSamples(const ZarnContext&, int) { return 0; }

ZarnContext* LightSampler::getNewContext(const ZarnContext&, int&) { return nullptr; }

float LightSampler::setupContext(const ZarnContext&, ZarnContext&, float, int) { return 0.0f; }

void LightSampler::getLightInfo(const ZarnContext&, ZarnLightInfo&) {}

float LightSampler::getShadowProbability(const ZarnContext&) { return kNoProbabilityLimit; }

void LightSampler::getPhotonProbability(const ZarnContext&, float&) {}

LightSampler2::LightSampler2() {}

LightSampler2::LightSampler2(const LightSampler2& other) : LightSampler(other) {}

LightSampler2& LightSampler2::operator=(const LightSampler2&) { return *this; }

float LightSampler2::getLightContribution(const ZarnContext&) { return kNoProbabilityLimit; }

// ---- ZarnIntersectionShader (its destructor and shade are the core's) ----

ZarnIntersectionShader::ZarnIntersectionShader() {}

ZarnIntersectionShader::ZarnIntersectionShader(const ZarnIntersectionShader&) {}

ZarnIntersectionShader& ZarnIntersectionShader::operator=(const ZarnIntersectionShader&) { return *this; }

// ---- Shadeable, BSDFInterface, BSDFShadeable ----

Shadeable::Shadeable() {}

void* Shadeable::getShadeData(const ZarnContext&) { return nullptr; }

uint64_t BSDFInterface::getInterfaceID() { return EXT_BSDF; }

const char* BSDFInterface::getInterfaceName() { return "EXT_BSDF"; }

BSDFShadeable::~BSDFShadeable() {}

BSDFShadeable::BSDFShadeable() {}

// The copy takes the source's interface list itself, not a copy of it: code
// built against these classes relies on that. Only one of the two may then be
// destroyed.
BSDFShadeable::BSDFShadeable(const BSDFShadeable& other) : Shadeable(), BSDFInterface() {
  interfaces = other.interfaces;
}

BSDFShadeable& BSDFShadeable::operator=(const BSDFShadeable& other) {
  interfaces = other.interfaces;
  return *this;
}

PluginInterface* BSDFShadeable::newInterface(uint64_t id) {
  if (id == EXT_BSDF) return static_cast<BSDFInterface*>(this);
  return PluginBase::newInterface(id);
}

PluginBase* BSDFShadeable::getPlugin() { return static_cast<Shadeable*>(this); }

// ---- ImageSamplerParams ----

int ImageSamplerParams::hasRenderMask() const { return renderMask && renderMask->isActive() ? 1 : 0; }

}  // namespace ZUtils
