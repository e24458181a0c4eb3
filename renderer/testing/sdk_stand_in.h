#pragma once
// Test control of the renderer core's side of the SDK classes: stand-ins of
// the renderer objects a shading context reaches (the ray server, the
// diffuse evaluator, the sampler and the frame record), and (through the
// core) counts of every call into the core's members.
#include <vector>

#include "renderer/internal/call_counts.h"
#include "renderer/internal/context_spawner.h"
#include "renderer/shading_context.h"

namespace zrender {

// What the stand-in ray server saw of one traced context.
struct TracedRay {
  const ZUtils::ZarnContext* context;
  ZUtils::Vector dir;
  ZUtils::TracePoint origin;
  double minDist;
  double maxDist;
  void* skipTag;
};

// Makes the contexts the core spawns as copies of their parent and frees
// them when they are released; frees those still out when it goes.
class StandInContextSpawner : public ContextSpawner {
 public:
  StandInContextSpawner() = default;
  ~StandInContextSpawner();
  StandInContextSpawner(const StandInContextSpawner&) = delete;
  StandInContextSpawner& operator=(const StandInContextSpawner&) = delete;

  ZUtils::ZarnContext* spawn(const ZUtils::ZarnContext& parent) override;
  bool release(ZUtils::ZarnContext* context) override;

 private:
  std::vector<ZUtils::ZarnContext*> fLive;
};

// A ray server that answers every trace with the traced direction as the
// colour and records each trace; it carries the shading services and the
// frame record given to it. While it exists, its spawner makes the contexts
// the core spawns, as a renderer thread hands out its own.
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
  StandInContextSpawner fSpawner;
  ContextSpawner* fPreviousSpawner;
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
