#pragma once
// Test control of the renderer core's side of the SDK classes: counts of
// every call into the core's members, and stand-ins of the renderer objects a
// shading context reaches (the ray server, the diffuse evaluator, the
// sampler and the frame record).
#include <vector>

#include "renderer/shading_context.h"

namespace zrender {

// The context's virtual operations, in their order.
enum ContextOp {
  kInit,
  kSetRayResult,
  kReleaseContext,
  kClear,
  kSetRay,
  kNewSameContext,
  kNewSpawnContext,
  kEvalLight,
  kGetGBufferFragment,
  kOpenVolume,
  kCurrentVolume,
  kGetRelativeIOR,
  kIsFilteringRequired,
  kFlipNormal,
  kInitSpawnContext,
  kSetEnvironmentOverride,
  kEvalBSDF,
  kContextOpCount
};

// Calls into the core's members of the SDK classes since the last reset
// (process-wide).
struct SdkCallCounts {
  int context[kContextOpCount] = {};
  int liveSpawned = 0;  // contexts made by newSpawnContext or newSameContext, not yet released
  int traces = 0;       // by the stand-in ray server
  int diffuseEvals = 0;
  int dmcValues = 0;
  int brdfTraceForward = 0;
  int bsdfTraceForward = 0;
  int bsdfTransparency = 0;
  int lightEval = 0;
  int cameraRenderBegin = 0;
  int cameraRenderEnd = 0;
  int cameraFrameBegin = 0;
  int cameraFrameEnd = 0;
  int traceCamera = 0;
  int traceCameraRays = 0;
  int initRayContext = 0;
  int samplerRenderBegin = 0;
  int samplerRenderEnd = 0;
  int samplerFrameBegin = 0;
  int samplerFrameEnd = 0;
  int compileGeometryEx = 0;
  int clearGeometryEx = 0;
  int clearProcessedPlgList = 0;
  int isPluginProcessed = 0;
  int bsdfShadeableShade = 0;
};
SdkCallCounts& sdkCallCounts();
void resetSdkCallCounts();

// What the stand-in ray server saw of one traced context.
struct TracedRay {
  const ZUtils::ZarnContext* context;
  ZUtils::Vector dir;
  ZUtils::TracePoint origin;
  double minDist;
  double maxDist;
  void* skipTag;
};

// A ray server that answers every trace with the traced direction as the
// colour and records each trace; it carries the shading services and the
// frame record given to it.
class StandInRayServer : public ZUtils::ZarnRayServer {
 public:
  StandInRayServer(ZUtils::ZarnShadingServices* services, ZUtils::ZarnFrameRecord* frame);
  ~StandInRayServer();
  StandInRayServer(const StandInRayServer&) = delete;
  StandInRayServer& operator=(const StandInRayServer&) = delete;

  void traceContext(ZUtils::ZarnContext& context) override;

  const std::vector<TracedRay>& traced() const { return fTraced; }

 private:
  std::vector<TracedRay> fTraced;
};

// Answers the shading normal as the diffuse colour.
class StandInDiffuse : public ZUtils::ZarnDiffuseEvaluator {
 public:
  void evalDiffuse(ZUtils::Color& result, const ZUtils::ZarnContext& context) override;
};

// Answers the state's first word divided by 2^32.
class StandInDMCSampler : public ZUtils::ZarnDMCSampler {
 public:
  float getDMCValue(const ZUtils::ZarnSamplerState& state) override;
};

}  // namespace zrender
