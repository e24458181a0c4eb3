// The renderer core's members of the SDK classes, as far as the stand-in
// needs them: each counts its calls; spawned contexts come from the
// installed spawner.
#include "renderer/camera.h"
#include "renderer/internal/call_counts.h"
#include "renderer/internal/context_spawner.h"
#include "renderer/renderer_ext.h"
#include "renderer/shading_context.h"
#include "renderer/shading_samplers.h"

namespace {

using zrender::sdkCallCounts;

// One spawner for the whole process, with none installed at start. setContextSpawner replaces it.
zrender::ContextSpawner* gSpawner = nullptr;

// With no spawner installed, every spawning call answers null.
ZUtils::ZarnContext* spawnFrom(const ZUtils::ZarnContext& parent) {
  return gSpawner ? gSpawner->spawn(parent) : nullptr;
}

// The op indexes the context counter array, so it must lie below kContextOpCount.
void count(zrender::ContextOp op) { ++sdkCallCounts().context[op]; }

}  // namespace

namespace ZUtils {

// Only the ray server is kept; the integer argument is ignored.
void ZarnContext::init(ZarnRayServer* server, int) {
  count(zrender::kInit);
  rayServer = server;
}

void ZarnContext::setRayResult(int) { count(zrender::kSetRayResult); }

// Whether the spawner frees the context or leaves it alone is ignored here. Without a spawner
// nothing is freed.
void ZarnContext::releaseContext(ZarnContext* context) {
  count(zrender::kReleaseContext);
  if (gSpawner) gSpawner->release(context);
}

void ZarnContext::clear() { count(zrender::kClear); }

// Only the origin and direction are copied into the traced fields; the rest of the ray is not
// read.
void ZarnContext::setRay(const TraceRay& ray) {
  count(zrender::kSetRay);
  rayParams.tracedOrigin = ray.origin;
  rayParams.tracedDir = ray.dir;
}

// The child is whatever the spawner copies from this context, with nothing reinitialised.
ZarnContext* ZarnContext::newSameContext() {
  count(zrender::kNewSameContext);
  return spawnFrom(*this);
}

// One call counts twice: kNewSpawnContext here and kInitSpawnContext on the child. Only the ray
// type reaches the child; the other arguments are not read.
ZarnContext* ZarnContext::newSpawnContext(int, const Color& mult, int rayType, const Vector& dir) {
  count(zrender::kNewSpawnContext);
  ZarnContext* c = spawnFrom(*this);
  if (c) c->initSpawnContext(*this, mult, rayType, dir);
  return c;
}

// These evaluations answer fixed neutral values: black light, no G-buffer fragment, no volume,
// relative IOR 1 and no filtering.
Color ZarnContext::evalLight(int) {
  count(zrender::kEvalLight);
  return Color(0.0f, 0.0f, 0.0f);
}

void* ZarnContext::getGBufferFragment(int) {
  count(zrender::kGetGBufferFragment);
  return nullptr;
}

void ZarnContext::openVolume(ZarnVolume*) { count(zrender::kOpenVolume); }

ZarnVolume* ZarnContext::currentVolume() {
  count(zrender::kCurrentVolume);
  return nullptr;
}

float ZarnContext::getRelativeIOR() {
  count(zrender::kGetRelativeIOR);
  return 1.0f;
}

int ZarnContext::isFilteringRequired() {
  count(zrender::kIsFilteringRequired);
  return 0;
}

// The negation is exact, so flipping twice restores the normal.
void ZarnContext::flipNormal() {
  count(zrender::kFlipNormal);
  isect.shadingNormal = -isect.shadingNormal;
}

// Only the ray type is kept, as the child's renderer kind; the parent, multiplier and direction
// are not read.
void ZarnContext::initSpawnContext(ZarnContext&, const Color&, int rayType, const Vector&) {
  count(zrender::kInitSpawnContext);
  rayParams.rendererKind = rayType;
}

void ZarnContext::setEnvironmentOverride(void*) { count(zrender::kSetEnvironmentOverride); }

Color ZarnContext::evalBSDF(BSDFSampler*, int) {
  count(zrender::kEvalBSDF);
  return Color(0.0f, 0.0f, 0.0f);
}

// The sampler and light calls only count; the colour ones answer black.
void BRDFSampler::traceForward(ZarnContext&, int) { ++sdkCallCounts().brdfTraceForward; }

void BSDFSampler::traceBSDFForward(ZarnContext&, int) { ++sdkCallCounts().bsdfTraceForward; }

Color BSDFSampler::getBSDFTransparency(const ZarnContext&) {
  ++sdkCallCounts().bsdfTransparency;
  return Color(0.0f, 0.0f, 0.0f);
}

Color LightSampler::eval(ZarnContext&, const Vector&) {
  ++sdkCallCounts().lightEval;
  return Color(0.0f, 0.0f, 0.0f);
}

void BSDFShadeable::shade(ZarnContext&) { ++sdkCallCounts().bsdfShadeableShade; }

// The camera lifecycle hooks only count their calls, one counter per hook.
void ZarnCamera::renderBegin(ZarnRenderer*) { ++sdkCallCounts().cameraRenderBegin; }
void ZarnCamera::renderEnd(ZarnRenderer*) { ++sdkCallCounts().cameraRenderEnd; }
void ZarnCamera::frameBegin(ZarnRenderer*) { ++sdkCallCounts().cameraFrameBegin; }
void ZarnCamera::frameEnd(ZarnRenderer*) { ++sdkCallCounts().cameraFrameEnd; }

// This always reports success without reading the context, point or time.
int ZarnCameraSampler::traceCamera(ZarnContext&, const Vector2&, double) {
  ++sdkCallCounts().traceCamera;
  return 1;
}

// It answers count as given, without reading the screen points. For example, 16 gives 16, and 0 or
// a negative value comes back unchanged.
int ZarnCameraSampler::traceCameraRays(ZarnContext&, const Vector2*, int count) {
  ++sdkCallCounts().traceCameraRays;
  return count;
}

void ZarnCameraSampler::initRayContext(ZarnContext&, const Vector2&) { ++sdkCallCounts().initRayContext; }
void ZarnCameraSampler::renderBegin(ZarnRenderer*) { ++sdkCallCounts().samplerRenderBegin; }
void ZarnCameraSampler::renderEnd(ZarnRenderer*) { ++sdkCallCounts().samplerRenderEnd; }
void ZarnCameraSampler::frameBegin(ZarnRenderer*) { ++sdkCallCounts().samplerFrameBegin; }
void ZarnCameraSampler::frameEnd(ZarnRenderer*) { ++sdkCallCounts().samplerFrameEnd; }

// Compiling and clearing report success without touching the processed map or the renderer tables.
int ZarnPluginRenderer2Ext::compileGeometryEx(const GeomRebuildParams&, ZarnPluginRenderer2Interface*, ZarnRenderer*,
                                              PluginManager*) {
  ++sdkCallCounts().compileGeometryEx;
  return 1;
}

int ZarnPluginRenderer2Ext::clearGeometryEx(const GeomRebuildParams&, ZarnPluginRenderer2Interface*, ZarnRenderer*,
                                            PluginManager*) {
  ++sdkCallCounts().clearGeometryEx;
  return 1;
}

void ZarnPluginRenderer2Ext::clearProcessedPlgList() { ++sdkCallCounts().clearProcessedPlgList; }

// Every plug-in reads as unprocessed, whatever clearProcessedPlgList did before.
int ZarnPluginRenderer2Ext::isPluginProcessed(PluginInterface*) {
  ++sdkCallCounts().isPluginProcessed;
  return 0;
}

}  // namespace ZUtils

namespace zrender {

// Handing back the previous spawner lets a caller put it back when its render ends, e.g.
// setContextSpawner(setContextSpawner(mine)) after use.
ContextSpawner* setContextSpawner(ContextSpawner* spawner) {
  ContextSpawner* previous = gSpawner;
  gSpawner = spawner;
  return previous;
}

}  // namespace zrender
