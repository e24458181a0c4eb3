#include "src/render_params/interpolated_transform_param.h"

#include <maya/MGlobal.h>
#include <maya/MString.h>

#include <cmath>

#include "base/math/transform_interpolation.h"
#include "src/render_params/context_time.h"

namespace {

// Times closer than this count as the same sample time (a float constant).
const double kTimeSlack = static_cast<double>(1e-6f);
// Transforms that differ by no more than this count as equal.
const double kSameTransform = 1e-8;

}  // namespace

IdentityTransform2TransformFunc IdentityTransform2TransformFunc::instance;

void MayaAnimatedParam::markChanged() {
  touched = 1;
  if (queried)
    changePending = 1;
  else
    animated = 1;
  invalidate();
}

int MayaAnimatedParam::isAnimated() {
  queried = 1;
  return animated;
}

double transformMaxDifference(const ZUtils::TraceTransform& a, const ZUtils::TraceTransform& b) {
  double most = 0.0;
  for (int k = 0; k < 9; ++k) {
    const float d = a.m.element(k) - b.m.element(k);
    const double magnitude = static_cast<float>(std::fabs(static_cast<double>(d)));
    if (magnitude > most) most = magnitude;
  }
  for (double d : {a.offset.x - b.offset.x, a.offset.y - b.offset.y, a.offset.z - b.offset.z}) {
    if (std::fabs(d) > most) most = std::fabs(d);
  }
  return most;
}

MayaInterpolatedTransformParamBase::MayaInterpolatedTransformParamBase(const char* paramName,
                                                                       Transform2TransformFunc* conv, int preRender,
                                                                       int flag)
    : converter(conv),
      name(paramName),
      samples(1),
      preRenderSampling(preRender),
      userFlag(flag),
      lastRequestTime(0.0),
      discardTime(static_cast<double>(-1e18f)) {}

MayaInterpolatedTransformParamBase::MayaInterpolatedTransformParamBase(const MayaInterpolatedTransformParamBase& o)
    : ZarnPluginParameter(),
      MyInterpolatingInterface(),
      AnimatedParameterInterface(),
      TextureTransformInterface(),
      ZarnCloneableParamInterface(),
      converter(o.converter),
      name(o.name),
      samples(1),
      preRenderSampling(o.preRenderSampling),
      userFlag(o.userFlag),
      lastRequestTime(0.0),
      discardTime(0.0) {
  std::lock_guard<std::recursive_mutex> hold(o.sampleLock);
  animated = o.animated;
  queried = o.queried;
  changePending = o.changePending;
  touched = o.touched;
  lastRequestTime = o.lastRequestTime;
  discardTime = o.discardTime;
  samples.appendTable(o.samples);
}

PluginInterface* MayaInterpolatedTransformParamBase::newInterface(uint64_t id) {
  // Asking marks the parameter queried; the interpolating interface is only
  // handed out while it is animated.
  const int animatedNow = isAnimated();
  if (animatedNow && id == ZUtils::EXT_INTERPOLATING) return static_cast<ZUtils::MyInterpolatingInterface*>(this);
  if (id == ZUtils::EXT_ANIMATEDPARAM) return static_cast<ZUtils::AnimatedParameterInterface*>(this);
  if (id == ZUtils::EXT_TEXTURE_TRANSFORM) return static_cast<ZUtils::TextureTransformInterface*>(this);
  if (id == ZUtils::EXT_CLONEABLE_PARAM) return static_cast<ZUtils::ZarnCloneableParamInterface*>(this);
  return PluginBase::newInterface(id);
}

void MayaInterpolatedTransformParamBase::markChanged() {
  std::lock_guard<std::recursive_mutex> hold(sampleLock);
  MayaAnimatedParam::markChanged();
}

int MayaInterpolatedTransformParamBase::isAnimated() {
  std::lock_guard<std::recursive_mutex> hold(sampleLock);
  return MayaAnimatedParam::isAnimated();
}

int MayaInterpolatedTransformParamBase::getSampleCount() {
  std::lock_guard<std::recursive_mutex> hold(sampleLock);
  return samples.count;
}

double MayaInterpolatedTransformParamBase::getSampleTime(int i) {
  std::lock_guard<std::recursive_mutex> hold(sampleLock);
  if (i < 0 || i >= samples.count) return 0.0;
  return samples[i].time;
}

ZUtils::TraceTransform MayaInterpolatedTransformParamBase::freshSample(double time, int preRenderStage) {
  const ZUtils::TraceTransform raw = sampleTransform(time, preRenderStage);
  if (!converter) return raw;
  ZUtils::TraceTransform out(raw);
  converter->convert(out, raw);
  return out;
}

void MayaInterpolatedTransformParamBase::sampleAtTime(double time, int preRenderStage) {
  try {
    std::lock_guard<std::recursive_mutex> hold(sampleLock);
    sampleAtTimeLocked(time, preRenderStage);
  } catch (...) {
    // Out of memory while appending: the request is dropped, the table stays valid.
  }
}

void MayaInterpolatedTransformParamBase::sampleAtTimeLocked(double time, int preRenderStage) {
  if (!preRenderSampling && preRenderStage) return;

  if (preRenderSampling && !preRenderStage) {
    // Check a sample taken before rendering against what Maya says now.
    for (int i = 0; i < samples.count; ++i) {
      if (samples[i].time != time) continue;
      const ZUtils::TraceTransform fresh = freshSample(time, 0);
      const double d = transformMaxDifference(fresh, samples[i].transform);
      if (d > kSameTransform) {
        MString text("Zarn: Wrong transformation used in the pre-render stage (dif: ");
        text += d;
        text += ")!You can use the MAYA_ENABLE_PRE_RENDER environment variable to fix that.";
        MGlobal::displayWarning(text);
        samples[i].transform = fresh;
      }
      return;
    }
    return;
  }

  const ZUtils::TraceTransform s = freshSample(time, preRenderStage);
  if (preRenderSampling && samples.count > 0 &&
      transformMaxDifference(s, samples[samples.count - 1].transform) > kSameTransform)
    changePending = 1;
  if (!animated && changePending) {
    animated = 1;
    // The transform held still up to the previous request: keep that as a sample.
    if (samples.count > 0 && std::fabs(samples[samples.count - 1].time - lastRequestTime) > 1e-6) {
      const TransformSample held = {samples[samples.count - 1].transform, lastRequestTime};
      samples.append(held);
    }
  }
  lastRequestTime = time;
  if (!animated && samples.count > 0) return;  // a still transform keeps its one sample
  samples.append(TransformSample{s, time});
}

void MayaInterpolatedTransformParamBase::removeSamplesBefore(double t, int first) {
  std::lock_guard<std::recursive_mutex> hold(sampleLock);
  if (first < 0) first = 0;
  int i = first;
  while (i < samples.count && t > samples[i].time + kTimeSlack) ++i;
  if (i == first) return;
  int to = first;
  for (int from = i; from < samples.count; ++from, ++to) samples[to] = samples[from];
  samples.resize(to, 1);
}

void MayaInterpolatedTransformParamBase::discardSamplesBefore(double time) {
  std::lock_guard<std::recursive_mutex> hold(sampleLock);
  if (preRenderSampling || !isAnimated()) return;
  removeSamplesBefore(time, 1);
  discardTime = time;
}

ZUtils::TraceTransform MayaInterpolatedTransformParamBase::getTransform(int, double time) {
  try {
    std::lock_guard<std::recursive_mutex> hold(sampleLock);
    return transformAtLocked(time);
  } catch (...) {
    return ZUtils::TraceTransform(1);
  }
}

ZUtils::TraceTransform MayaInterpolatedTransformParamBase::transformAtLocked(double t) {
  if (samples.count == 0) sampleAtTimeLocked(t, preRenderSampling);
  if (samples.count == 0) return ZUtils::TraceTransform(1);  // nothing could be stored
  if (!isAnimated()) return samples[0].transform;

  const int n = samples.count;
  if (samples[0].time >= t) return samples[0].transform;
  if (t >= samples[n - 1].time) return samples[n - 1].transform;

  int i = 1;
  while (t > samples[i].time) ++i;  // stops at n - 1 at the latest
  // Nothing is known between a discarded sample and the next one.
  if (discardTime > samples[i - 1].time - kTimeSlack) return samples[i].transform;

  const double k = (t - samples[i - 1].time) / (samples[i].time - samples[i - 1].time);
  const ZUtils::Transform a(samples[i - 1].transform);
  const ZUtils::Transform b(samples[i].transform);
  return ZUtils::TraceTransform(ZUtils::interpolateTransform(a, b, k));
}

ZUtils::Matrix MayaInterpolatedTransformParamBase::getMatrix(int index, double time) {
  return getTransform(index, time).m;
}

ZUtils::Transform MayaInterpolatedTransformParamBase::getTransformAt(const ZUtils::ZarnContext& context) {
  return ZUtils::Transform(getTransform(0, ZarnPipe::shadingContextTime(context)));
}
