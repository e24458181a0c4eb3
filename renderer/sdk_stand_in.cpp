#include "renderer/sdk_stand_in.h"

namespace zrender {

SdkCallCounts& sdkCallCounts() {
  // A function-local static, made on the first call and shared by every later caller.
  static SdkCallCounts counts;
  return counts;
}

void resetSdkCallCounts() { sdkCallCounts() = SdkCallCounts(); }

StandInRayServer::StandInRayServer(ZUtils::ZarnShadingServices* s, ZUtils::ZarnFrameRecord* f) {
  services = s;
  frame = f;
}

StandInRayServer::~StandInRayServer() = default;

void StandInRayServer::traceContext(ZUtils::ZarnContext& context) {
  ++sdkCallCounts().traces;
  const ZUtils::ZarnRayParams& r = context.rayParams;
  fTraced.push_back({&context, r.tracedDir, r.tracedOrigin, r.minDist, r.maxDist, r.skipTag});
  context.rayResult.color = ZUtils::Color(r.tracedDir.x, r.tracedDir.y, r.tracedDir.z);
}

void StandInDiffuse::evalDiffuse(ZUtils::Color& result, const ZUtils::ZarnContext& context) {
  ++sdkCallCounts().diffuseEvals;
  const ZUtils::Vector& n = context.isect.shadingNormal;
  result = ZUtils::Color(n.x, n.y, n.z);
}

float StandInDMCSampler::getDMCValue(const ZUtils::ZarnSamplerState& state) {
  ++sdkCallCounts().dmcValues;
  // The division runs in double and is then narrowed to float; for example, 2147483648 gives 0.5.
  return static_cast<float>(state.words[0] * (1.0 / 4294967296.0));
}

}  // namespace zrender
