// The shading context's members that the plug-in library defines: copying,
// aiming the next ray, and tracing through the renderer's ray server.
#include <cmath>

#include "renderer/shading_context.h"

namespace ZUtils {

namespace {

// Traces the context's current ray and answers its result colour.
Color traceIn(ZarnContext& context) {
  // The ray server writes its answer into context.rayResult, and the colour is read from there
  // once the call returns.
  context.rayServer->traceContext(context);
  return context.rayResult.color;
}

// The traced result of a spawned context times mult; the spawned context goes
// back to the renderer before the answer.
Color traceSpawned(ZarnContext& parent, ZarnContext* spawned, const Color& mult) {
  // mult scales the traced colour channel by channel: a traced (0.5, 1, 0) with mult (0.2, 0.2,
  // 0.2) gives (0.1, 0.2, 0).
  const Color c = traceIn(*spawned);
  const Color answer(c.r * mult.r, c.g * mult.g, c.b * mult.b);
  // The answer is taken before the spawned context is released, so nothing of it is read
  // afterwards.
  parent.releaseContext(spawned);
  return answer;
}

}  // namespace

ZarnContext::ZarnContext() {
  // Only the renderer data of the two results is nulled here. Every other member keeps its default
  // initialisation.
  rayResult.rendererData = nullptr;
  savedResult.rendererData = nullptr;
}

ZarnContext::ZarnContext(const ZarnContext& other) = default;

ZarnContext& ZarnContext::operator=(const ZarnContext& other) = default;

// A nonzero unit means dir is taken as already normalised. Otherwise tracedDir is dir divided by
// its length, so (3, 0, 4) becomes (0.6, 0, 0.8). rayDir keeps dir as given.
void ZarnContext::setTracedRay(const TraceRay& ray, double minDist, double maxDist, int unit, void* skipTag) {
  const Vector& d = ray.dir;
  if (unit) {
    rayParams.tracedDir = d;
  } else {
    const float inv = 1.0f / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    rayParams.tracedDir = Vector(d.x * inv, d.y * inv, d.z * inv);
  }
  rayParams.tracedOrigin = ray.origin;
  rayParams.rayDir = d;
  rayParams.skipTag = skipTag;
  rayParams.minDist = minDist;
  rayParams.maxDist = maxDist;
}

void ZarnContext::setTracedDir(const Vector& dir, double minDist, double maxDist, int unit) {
  // Without a current hit there is no hit point or skip tag to start from, so the traced ray stays
  // as it was.
  if (!currentHit) return;
  setTracedRay(TraceRay(rayParams.hitPoint, dir), minDist, maxDist, unit, currentHit->skipTag);
}

Color ZarnContext::traceRay(const TraceRay& ray, double minDist, double maxDist, void* skipTag) {
  setTracedRay(ray, minDist, maxDist, 0, skipTag);
  return traceIn(*this);
}

Color ZarnContext::traceUnitRay(const TraceRay& ray, double minDist, double maxDist, void* skipTag) {
  setTracedRay(ray, minDist, maxDist, 1, skipTag);
  return traceIn(*this);
}

Color ZarnContext::traceDir(const Vector& dir, double minDist, double maxDist) {
  setTracedDir(dir, minDist, maxDist, 0);
  return traceIn(*this);
}

Color ZarnContext::traceUnitDir(const Vector& dir, double minDist, double maxDist) {
  setTracedDir(dir, minDist, maxDist, 1);
  return traceIn(*this);
}

Color ZarnContext::traceCurrentRay() { return traceIn(*this); }

Color ZarnContext::traceRay(const TraceRay& ray, const Color& mult, int rayType, double minDist, double maxDist) {
  // The spawned context gets the same mult and the ray's direction, and it is traced with no skip
  // tag.
  ZarnContext* spawned = newSpawnContext(0, mult, rayType, ray.dir);
  spawned->setTracedRay(ray, minDist, maxDist, 0, nullptr);
  return traceSpawned(*this, spawned, mult);
}

Color ZarnContext::traceDir(const Vector& dir, const Color& mult, int rayType, double minDist, double maxDist) {
  ZarnContext* spawned = newSpawnContext(0, mult, rayType, dir);
  // The direction starts from the spawned context's own hit point and current hit, not the
  // parent's.
  spawned->setTracedDir(dir, minDist, maxDist, 0);
  return traceSpawned(*this, spawned, mult);
}

void ZarnContext::evalDiffuse() { rayServer->services->diffuse->evalDiffuse(rayResult.color, *this); }

float ZarnContext::getDMCValue() { return rayServer->services->dmcSampler->getDMCValue(rayParams.samplerState); }

// Answers the masked bits rather than 0 or 1: with flag 4 set, the answer is 4.
int ZarnContext2::getExRayFlag(int flag) const { return exRayFlags & flag; }

void ZarnContext2::setExRayFlag(int flag, int on) {
  // The bits are cleared first so that on = 0 turns them off. For example, flags 0b0110 with flag
  // 0b0010 and on 0 give 0b0100.
  exRayFlags &= ~flag;
  if (on) exRayFlags |= flag;
}

}  // namespace ZUtils
