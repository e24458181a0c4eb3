#pragma once
// The renderer SDK's shading interfaces: BRDF, BSDF and light samplers, the
// shadeable plug-in with its BSDF interface, and the image sampler's
// parameters. Members marked "renderer core" are defined there; the others by
// the plug-in library. The order of virtual operations is shared with the
// renderer core: never reorder, insert or remove.
#include <cstdint>

#include "base/math/color.h"
#include "base/math/vector.h"
#include "base/plugin_base.h"
#include "renderer/sdk_api.h"
#include "renderer/shading_context.h"

namespace ZUtils {

class ZarnRenderChannels;
struct ZarnLightInfo;

constexpr uint64_t EXT_BSDF = 0x77770020ull;

// The state every BRDF sampler carries.
struct BRDFSamplerState {
  int32_t flags;
  int32_t rendererData;
};

// Samples a surface's BRDF. The defaults describe a sampler without
// transparency, sub-BRDFs or self-illumination.
class ZARN_SDK_CLASS BRDFSampler {
 public:
  virtual Color getDiffuseColor(Color& alpha) = 0;
  virtual Vector getDiffuseNormal(const ZarnContext& context);
  virtual Color getLightMult(Color& lightColor) = 0;
  virtual Color eval(const ZarnContext& context, const Vector& dir, float& pdf) = 0;
  virtual void multiplyLight(float mult);
  virtual void lightFinished(int lightIndex);
  virtual int getUseIrradianceMap();
  virtual void traceForward(ZarnContext& context, int doDiffuse);  // renderer core
  virtual int getNumSamples(const ZarnContext& context, int doDiffuse);
  virtual Color getTransparency(const ZarnContext& context);
  virtual Color getColor(const ZarnContext& context, const Color& color);
  virtual Color getAlpha(const ZarnContext& context, const Color& color);
  virtual ZarnContext* getNewContext(const ZarnContext& context, int& samplerId);
  virtual float setupContext(const ZarnContext& parent, ZarnContext& context, float uc, int samplerId);
  virtual int getNumSubBRDFs();
  virtual ZarnRenderChannels* getRenderChannels();
  virtual BRDFSampler* getSubBRDF(int index);
  virtual Color getSelfIllumination(const ZarnContext& context);
  virtual void evalPdfs(const Vector& dir, float& pdfA, float& pdfB, int flags);
  virtual BRDFSampler* chooseRandomSubBRDF(float uc);

  BRDFSampler();
  BRDFSampler(const BRDFSampler& other);
  BRDFSampler& operator=(const BRDFSampler& other);

  BRDFSamplerState state;
};

// Samples a volume's or a layered surface's BSDF.
class ZARN_SDK_CLASS BSDFSampler {
 public:
  virtual Color eval(const ZarnContext& context, const Vector& dir, float& pdf) = 0;
  virtual void traceBSDFForward(ZarnContext& context, int doDiffuse);  // renderer core
  virtual Color getBSDFTransparency(const ZarnContext& context);       // renderer core
  virtual ZarnVolume* getVolume(const ZarnContext& context);

  BSDFSampler();
  BSDFSampler(const BSDFSampler& other);
  BSDFSampler& operator=(const BSDFSampler& other);
};

// Samples a light. The defaults describe a light that casts shadows
// everywhere and gives no samples, contexts or photons.
class ZARN_SDK_CLASS LightSampler {
 public:
  virtual Color eval(ZarnContext& context, const Vector& dir);  // renderer core
  virtual int getNumSamples(const ZarnContext& context, int lightIndex);
  virtual ZarnContext* getNewContext(const ZarnContext& context, int& samplerId);
  virtual float setupContext(const ZarnContext& parent, ZarnContext& context, float uc, int samplerId);
  virtual void getLightInfo(const ZarnContext& context, ZarnLightInfo& info);
  virtual float getShadowProbability(const ZarnContext& context);
  virtual void getPhotonProbability(const ZarnContext& context, float& probability);

  LightSampler();
  LightSampler(const LightSampler& other);
  LightSampler& operator=(const LightSampler& other);
};

class ZARN_SDK_CLASS LightSampler2 : public LightSampler {
 public:
  virtual float getLightContribution(const ZarnContext& context);

  LightSampler2();
  LightSampler2(const LightSampler2& other);
  LightSampler2& operator=(const LightSampler2& other);
};

// A plug-in that shades surfaces.
class ZARN_SDK_CLASS Shadeable : public PluginBase {
 public:
  Shadeable();

  virtual void shade(ZarnContext& context) = 0;
  // Extra shading data; none by default.
  virtual void* getShadeData(const ZarnContext& context);
};

// Hands out the BSDF sampler of a shadeable plug-in.
class ZARN_SDK_CLASS BSDFInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() override;
  const char* getInterfaceName() override;

  virtual BSDFSampler* newBSDF(const ZarnContext& context) = 0;
  virtual void deleteBSDF(const ZarnContext& context, BSDFSampler* bsdf) = 0;
};

// A shadeable plug-in that has a BSDF. A copy shares the source's interface
// list: only one of the two may be destroyed.
class ZARN_SDK_CLASS BSDFShadeable : public Shadeable, public BSDFInterface {
 public:
  ~BSDFShadeable() override;
  BSDFShadeable();
  BSDFShadeable(const BSDFShadeable& other);
  BSDFShadeable& operator=(const BSDFShadeable& other);

  PluginInterface* newInterface(uint64_t id) override;
  void shade(ZarnContext& context) override;  // renderer core
  PluginBase* getPlugin() override;
};

// Which pixels the renderer renders.
class ZarnRenderMask {
 public:
  // Non-zero when the mask is in use.
  virtual int isActive() = 0;

 protected:
  ~ZarnRenderMask() = default;
};

// The image sampler's settings, filled by the renderer.
struct ZARN_SDK_CLASS ImageSamplerParams {
  void* rendererSettings[9];
  ZarnRenderMask* renderMask;

  // 1 when there is a render mask and it is in use.
  int hasRenderMask() const;
};

}  // namespace ZUtils
