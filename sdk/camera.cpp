// The camera interfaces' members that the plug-in library defines: a camera
// and a camera sampler that do not move and cannot map points to the screen.
#include "renderer/camera.h"

namespace ZUtils {

// ---- ZarnCamera ----

ZarnCamera::ZarnCamera() {}

// Copy and assignment take no members from the source.
ZarnCamera::ZarnCamera(const ZarnCamera&) {}

ZarnCamera& ZarnCamera::operator=(const ZarnCamera&) { return *this; }

// 0: the camera gives no depth of field.
int ZarnCamera::canDoDOF() { return 0; }

// Both overloads answer 0 and write none of their outputs, so a caller reads the screen point and
// float only after a nonzero result.
int ZarnCamera::mapToScreen(ZarnContext&, Vector2&, float&) { return 0; }

int ZarnCamera::mapToScreen(const Vector&, Vector2&, double, float, float) { return 0; }

// White exposure: a colour multiplied by it comes back unchanged.
Color ZarnCamera::getExposure() { return Color(1.0f, 1.0f, 1.0f); }

// ---- ZarnCameraSampler ----

ZarnCameraSampler::ZarnCameraSampler() {}

// Copies camera and samplerFlags but builds the PluginInterface base afresh rather than copying
// it.
ZarnCameraSampler::ZarnCameraSampler(const ZarnCameraSampler& other)
    : PluginInterface(), camera(other.camera), samplerFlags(other.samplerFlags) {}

ZarnCameraSampler& ZarnCameraSampler::operator=(const ZarnCameraSampler& other) {
  camera = other.camera;
  samplerFlags = other.samplerFlags;
  return *this;
}

ZarnCameraSampler::~ZarnCameraSampler() {}

uint64_t ZarnCameraSampler::getInterfaceID() { return EXT_ZARN_CAMERA_SAMPLER_ID; }

PluginBase* ZarnCameraSampler::getPlugin() { return nullptr; }

const char* ZarnCameraSampler::getInterfaceName() { return "EXT_ZARN_CAMERA_SAMPLER_ID"; }

// At any time, points and directions come back as given, both forward and inverse.
TracePoint ZarnCameraSampler::interpolateTimePoint(const TracePoint& point, double) { return point; }

Vector ZarnCameraSampler::interpolateTimeDir(const Vector& dir, double) { return dir; }

// Built from the virtual point and direction calls, so a sampler that overrides those two also
// changes the ray form without overriding it.
TraceRay ZarnCameraSampler::interpolateTimeRay(const TraceRay& ray, double time) {
  return TraceRay(interpolateTimePoint(ray.origin, time), interpolateTimeDir(ray.dir, time));
}

TracePoint ZarnCameraSampler::interpolateTimePointInverse(const TracePoint& point, double) { return point; }

Vector ZarnCameraSampler::interpolateTimeDirInverse(const Vector& dir, double) { return dir; }

TraceRay ZarnCameraSampler::interpolateTimeRayInverse(const TraceRay& ray, double time) {
  return TraceRay(interpolateTimePointInverse(ray.origin, time), interpolateTimeDirInverse(ray.dir, time));
}

}  // namespace ZUtils
