#include "renderer/testing/sdk_stand_in.h"

#include <algorithm>

namespace zrender {

namespace {

// A context the stand-in spawned: only these are freed on release.
class SpawnedContext final : public ZUtils::ZarnContext {
 public:
  explicit SpawnedContext(const ZUtils::ZarnContext& parent) : ZarnContext(parent) {}
};

}  // namespace

StandInContextSpawner::~StandInContextSpawner() {
  for (ZUtils::ZarnContext* c : fLive) {
    --sdkCallCounts().liveSpawned;
    // Every entry came from spawn, so the cast matches the object's real type.
    delete static_cast<SpawnedContext*>(c);
  }
}

ZUtils::ZarnContext* StandInContextSpawner::spawn(const ZUtils::ZarnContext& parent) {
  auto* c = new SpawnedContext(parent);
  fLive.push_back(c);
  ++sdkCallCounts().liveSpawned;
  return c;
}

bool StandInContextSpawner::release(ZUtils::ZarnContext* context) {
  auto it = std::find(fLive.begin(), fLive.end(), context);
  // A context not made here, or already released, is left alone and answered with false.
  if (it == fLive.end()) return false;
  fLive.erase(it);
  --sdkCallCounts().liveSpawned;
  delete static_cast<SpawnedContext*>(context);
  return true;
}

StandInRayServer::StandInRayServer(ZUtils::ZarnShadingServices* s, ZUtils::ZarnFrameRecord* f)
    : fPreviousSpawner(setContextSpawner(&fSpawner)) {
  services = s;
  frame = f;
}

// After this body runs, fSpawner's destructor frees the contexts still out.
StandInRayServer::~StandInRayServer() { setContextSpawner(fPreviousSpawner); }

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
  return static_cast<float>(state.words[0] * (1.0 / 4294967296.0));
}

}  // namespace zrender
