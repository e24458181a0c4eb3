#pragma once
// The renderer SDK's shading context and the renderer objects it reaches.
//
// A ZarnContext is made and filled by the renderer; its virtual operations
// come from the renderer core, the members after them from the plug-in
// library. The order of the virtual operations and the layout of the fields
// are shared with the renderer core: never reorder, insert or remove.
#include <cstdint>

#include "base/math/color.h"
#include "base/math/trace_point.h"
#include "base/math/vector.h"
#include "renderer/sdk_api.h"

namespace ZUtils {

class BSDFSampler;
class ZarnContext;
class ZarnVolume;

// A ray in trace space.
struct TraceRay {
  TracePoint origin;
  Vector dir;

  TraceRay() = default;
  TraceRay(const TracePoint& o, const Vector& d) : origin(o), dir(d) {}
};

// The state a context hands to the renderer's sampler.
struct ZarnSamplerState {
  uint32_t words[8];
};

// What the renderer knows of the ray a context traces. Members whose names
// say "renderer" are the renderer's own; no SDK member reads them.
struct ZarnRayParams {
  int32_t rendererKind;
  Vector tracedDir;  // unit length unless the caller says it already is
  TracePoint tracedOrigin;
  Vector rayDir;  // as the caller gave it
  double minDist;
  double maxDist;
  uint64_t rendererStamp;
  int32_t rendererWords[4];
  TracePoint hitPoint;
  void* skipTag;  // the surface the ray must not hit again
  uint64_t rendererHitWords[2];
  Vector rendererVectors[4];
  int32_t rendererLevels[5];
  ZarnSamplerState samplerState;
  Vector rendererVectorA;
  Vector rendererVectorB;
  float rendererFloat;
  int32_t rendererInt;
  Vector rendererVectorC;
  uint64_t rendererTail[3];
  int32_t rendererFlags;
};

// The surface point a context shades.
struct ZarnIsectRecord {
  Vector geomNormal;
  Vector shadingNormal;
  int32_t rendererPrimitive[2];
};

// What a trace answers.
struct ZarnRayResult {
  Color color;
  Color transparency;
  float alpha;
  void* rendererData;
};

// The intersection a context currently shades.
struct ZarnHit {
  void* skipTag;  // what a ray leaving this surface must skip
};

// The frame being rendered.
struct ZarnFrameRecord {
  double rendererFrame[2];
  double time;  // the current time, in seconds
};

// Evaluates diffuse lighting. Only the last operation is used by the SDK; the
// others are the renderer's and keep their places.
class ZarnDiffuseEvaluator {
 public:
  virtual void rendererOp0() {}
  virtual void rendererOp1() {}
  virtual void rendererOp2() {}
  virtual void rendererOp3() {}
  virtual void rendererOp4() {}
  virtual void rendererOp5() {}
  virtual void rendererOp6() {}
  virtual void rendererOp7() {}
  virtual void rendererOp8() {}
  virtual void rendererOp9() {}
  virtual void rendererOp10() {}
  virtual void rendererOp11() {}
  virtual void rendererOp12() {}
  virtual void rendererOp13() {}
  // The diffuse lighting at the context's surface point.
  virtual void evalDiffuse(Color& result, const ZarnContext& context) = 0;

 protected:
  ~ZarnDiffuseEvaluator() = default;
};

// The renderer's deterministic sampler. Only the last operation is used by
// the SDK.
class ZarnDMCSampler {
 public:
  virtual void rendererOp0() {}
  virtual void rendererOp1() {}
  virtual void rendererOp2() {}
  virtual void rendererOp3() {}
  virtual void rendererOp4() {}
  virtual void rendererOp5() {}
  virtual void rendererOp6() {}
  virtual void rendererOp7() {}
  virtual void rendererOp8() {}
  virtual void rendererOp9() {}
  // The next sample value in [0, 1) for the state.
  virtual float getDMCValue(const ZarnSamplerState& state) = 0;

 protected:
  ~ZarnDMCSampler() = default;
};

// The renderer's shading services, a plain record of pointers.
struct ZarnShadingServices {
  void* renderer0[10];
  ZarnDiffuseEvaluator* diffuse;
  void* renderer1[4];
  ZarnDMCSampler* dmcSampler;
};

// The renderer object that traces rays for a context. Only the last operation
// is used by the SDK.
class ZarnRayServer {
 public:
  virtual void rendererOp0() {}
  virtual void rendererOp1() {}
  virtual void rendererOp2() {}
  virtual void rendererOp3() {}
  virtual void rendererOp4() {}
  virtual void rendererOp5() {}
  virtual void rendererOp6() {}
  virtual void rendererOp7() {}
  virtual void rendererOp8() {}
  virtual void rendererOp9() {}
  virtual void rendererOp10() {}
  virtual void rendererOp11() {}
  virtual void rendererOp12() {}
  // Traces the context's current ray and fills the context's result.
  virtual void traceContext(ZarnContext& context) = 0;

  void* rendererFields[4];
  ZarnShadingServices* services;
  ZarnFrameRecord* frame;

 protected:
  ZarnRayServer() : rendererFields(), services(nullptr), frame(nullptr) {}
  ~ZarnRayServer() = default;
};

// A shading context.
class ZARN_SDK_CLASS ZarnContext {
 public:
  // The renderer core's operations.
  virtual void init(ZarnRayServer* server, int threadIndex);
  virtual void setRayResult(int hit);
  // Takes back a context that newSpawnContext or newSameContext made.
  virtual void releaseContext(ZarnContext* context);
  virtual void clear();
  virtual void setRay(const TraceRay& ray);
  virtual ZarnContext* newSameContext();
  virtual ZarnContext* newSpawnContext(int flags, const Color& mult, int rayType, const Vector& dir);
  virtual Color evalLight(int lightIndex);
  virtual void* getGBufferFragment(int channel);
  virtual void openVolume(ZarnVolume* volume);
  virtual ZarnVolume* currentVolume();
  virtual float getRelativeIOR();
  virtual int isFilteringRequired();
  virtual void flipNormal();
  virtual void initSpawnContext(ZarnContext& parent, const Color& mult, int rayType, const Vector& dir);
  virtual void setEnvironmentOverride(void* environment);
  virtual Color evalBSDF(BSDFSampler* bsdf, int flags);

  // Leaves every field but the results' last members as it was: the renderer
  // fills a context before it hands it out.
  ZarnContext();
  ZarnContext(const ZarnContext& other);
  ZarnContext& operator=(const ZarnContext& other);

  // Makes the ray the next one traced: its direction normalised unless unit
  // is non-zero, its origin, and the distances and surface to skip.
  void setTracedRay(const TraceRay& ray, double minDist, double maxDist, int unit, void* skipTag);
  // The same from the current hit point; does nothing without a current
  // intersection (the ray traced next is then the previous one).
  void setTracedDir(const Vector& dir, double minDist, double maxDist, int unit);

  // Trace in this context and answer the result colour.
  Color traceRay(const TraceRay& ray, double minDist, double maxDist, void* skipTag);
  Color traceUnitRay(const TraceRay& ray, double minDist, double maxDist, void* skipTag);
  Color traceDir(const Vector& dir, double minDist, double maxDist);
  Color traceUnitDir(const Vector& dir, double minDist, double maxDist);
  Color traceCurrentRay();
  // Trace in a spawned context and answer its result times mult.
  Color traceRay(const TraceRay& ray, const Color& mult, int rayType, double minDist, double maxDist);
  Color traceDir(const Vector& dir, const Color& mult, int rayType, double minDist, double maxDist);

  // The diffuse lighting at the surface point, into the result colour.
  void evalDiffuse();
  // The sampler's next value for this context.
  float getDMCValue();

  void* rendererThread;
  ZarnRayServer* rayServer;
  ZarnHit* currentHit;  // null when the context shades no surface
  void* rendererVolumes;
  void* rendererUser;
  ZarnRayParams rayParams;
  ZarnIsectRecord isect;
  ZarnRayResult rayResult;
  ZarnRayResult savedResult;
};

// A context with extra ray flags.
class ZARN_SDK_CLASS ZarnContext2 : public ZarnContext {
 public:
  int getExRayFlag(int flag) const;
  void setExRayFlag(int flag, int on);

  int32_t rendererExtra[4];
  int32_t exRayFlags;
};

}  // namespace ZUtils
