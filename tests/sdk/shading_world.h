#pragma once
// A small renderer around one shading context: a stand-in ray server with its
// shading services (diffuse evaluator, sampler) and frame record, a current
// intersection, and a context whose every field holds a known value.
#include <cstring>

#include "renderer/shading_context.h"
#include "renderer/testing/sdk_stand_in.h"

namespace sdktest {

// Fills a plain record with a byte pattern.
template <class T>
void fillRecord(T& record, unsigned char byte) {
  std::memset(static_cast<void*>(&record), byte, sizeof record);
}

template <class T>
bool sameBytes(const T& a, const T& b) {
  return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof a) == 0;
}

// Member by member: the records have padding that copies need not carry.
inline bool sameRayParams(const ZUtils::ZarnRayParams& a, const ZUtils::ZarnRayParams& b) {
  return sameBytes(a.rendererKind, b.rendererKind) && sameBytes(a.tracedDir, b.tracedDir) &&
         sameBytes(a.tracedOrigin, b.tracedOrigin) && sameBytes(a.rayDir, b.rayDir) &&
         sameBytes(a.minDist, b.minDist) && sameBytes(a.maxDist, b.maxDist) &&
         sameBytes(a.rendererStamp, b.rendererStamp) && sameBytes(a.rendererWords, b.rendererWords) &&
         sameBytes(a.hitPoint, b.hitPoint) && sameBytes(a.skipTag, b.skipTag) &&
         sameBytes(a.rendererHitWords, b.rendererHitWords) && sameBytes(a.rendererVectors, b.rendererVectors) &&
         sameBytes(a.rendererLevels, b.rendererLevels) && sameBytes(a.samplerState, b.samplerState) &&
         sameBytes(a.rendererVectorA, b.rendererVectorA) && sameBytes(a.rendererVectorB, b.rendererVectorB) &&
         sameBytes(a.rendererFloat, b.rendererFloat) && sameBytes(a.rendererInt, b.rendererInt) &&
         sameBytes(a.rendererVectorC, b.rendererVectorC) && sameBytes(a.rendererTail, b.rendererTail) &&
         sameBytes(a.rendererFlags, b.rendererFlags);
}

inline bool sameResult(const ZUtils::ZarnRayResult& a, const ZUtils::ZarnRayResult& b) {
  return sameBytes(a.color, b.color) && sameBytes(a.transparency, b.transparency) && sameBytes(a.alpha, b.alpha) &&
         sameBytes(a.rendererData, b.rendererData);
}

struct ShadingWorld {
  zrender::StandInDiffuse diffuse;
  zrender::StandInDMCSampler dmc;
  ZUtils::ZarnShadingServices services{};
  ZUtils::ZarnFrameRecord frame{{0.0, 0.0}, 1.75};
  zrender::StandInRayServer server{&services, &frame};
  int skipA = 0, skipB = 0;  // their addresses are the surfaces to skip
  ZUtils::ZarnHit hit{&skipB};

  ShadingWorld() {
    services.diffuse = &diffuse;
    services.dmcSampler = &dmc;
    zrender::resetSdkCallCounts();
  }

  // Every record of the context filled (pattern bytes where the renderer's
  // own members are), pointing at this world.
  void fill(ZUtils::ZarnContext& c, unsigned char byte = 0x5A) {
    c.rendererThread = &skipA;
    c.rayServer = &server;
    c.currentHit = &hit;
    c.rendererVolumes = nullptr;
    c.rendererUser = &frame;
    fillRecord(c.rayParams, byte);
    c.rayParams.hitPoint = ZUtils::TracePoint(10.0, 20.0, 30.0);
    c.rayParams.skipTag = &skipA;
    fillRecord(c.isect, byte);
    c.isect.shadingNormal = ZUtils::Vector(0.0f, 1.0f, 0.0f);
    fillRecord(c.rayResult, byte);
    fillRecord(c.savedResult, static_cast<unsigned char>(byte + 1));
  }
};

}  // namespace sdktest
