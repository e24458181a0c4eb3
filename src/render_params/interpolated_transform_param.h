#pragma once
// An animated transform parameter sampled from Maya. The renderer asks for
// samples at the times it needs (sampleAtTime), drops old ones
// (discardSamplesBefore) and reads the transform at any time, answered by
// interpolating between samples. The renderer does all of this from its own
// threads, so the samples and flags are kept under a lock.
#include <mutex>

#include "base/containers/table.h"
#include "base/math/transform.h"
#include "renderer/plugin_parameter.h"

struct TransformSample {
  ZUtils::TraceTransform transform;
  double time;
};

// Whether a parameter changes over time, as far as Maya has told.
class MayaAnimatedParam {
 public:
  MayaAnimatedParam() : animated(0), queried(0), changePending(0), touched(0) {}
  virtual ~MayaAnimatedParam() = default;

  // The value changed: animated, or pending when somebody already asked.
  virtual void markChanged();
  // Marks the parameter queried and answers whether it is animated.
  virtual int isAnimated();
  virtual void invalidate() {}

  int animated;
  int queried;
  int changePending;
  int touched;
};

// Turns each fresh sample into what the parameter stores.
class Transform2TransformFunc {
 public:
  virtual void convert(ZUtils::TraceTransform& out, const ZUtils::TraceTransform& in) = 0;

 protected:
  ~Transform2TransformFunc() = default;
};

class IdentityTransform2TransformFunc : public Transform2TransformFunc {
 public:
  void convert(ZUtils::TraceTransform& out, const ZUtils::TraceTransform& in) override { out = in; }
  // The one instance every Maya transform parameter uses.
  static IdentityTransform2TransformFunc instance;
};

// The largest difference of two transforms: each matrix element differenced
// and its magnitude taken in single precision, each offset component in double.
double transformMaxDifference(const ZUtils::TraceTransform& a, const ZUtils::TraceTransform& b);

class MayaInterpolatedTransformParamBase : public ZUtils::ZarnPluginParameter,
                                           public ZUtils::MyInterpolatingInterface,
                                           public ZUtils::AnimatedParameterInterface,
                                           public ZUtils::TextureTransformInterface,
                                           public ZUtils::ZarnCloneableParamInterface,
                                           public virtual MayaAnimatedParam {
 public:
  // The name is not copied: it must outlive the parameter.
  MayaInterpolatedTransformParamBase(const char* paramName, Transform2TransformFunc* conv, int preRender, int flag);
  ~MayaInterpolatedTransformParamBase() override = default;

  // ZarnPluginParameter
  PluginInterface* newInterface(uint64_t id) override;
  const char* getName() override { return name; }
  ZUtils::Matrix getMatrix(int index, double time) override;
  ZUtils::TraceTransform getTransform(int index, double time) override;
  PluginBase* getObject(int, double, void*) override { return this; }
  int getParamType(int) override { return ZUtils::kParamTypeTransform; }
  // Takes a fresh transform from the source; time and stage are the request's.
  virtual ZUtils::TraceTransform sampleTransform(double time, int preRenderStage) = 0;

  // Every interface answers the parameter.
  PluginBase* getPlugin() override { return this; }

  // MyInterpolatingInterface
  int getSampleCount() override;
  double getSampleTime(int i) override;
  int isRenderSampled() override { return preRenderSampling == 0; }

  // AnimatedParameterInterface
  void discardSamplesBefore(double time) override;
  void sampleAtTime(double time, int preRenderStage) override;
  int getFlag() override { return userFlag; }

  // TextureTransformInterface
  ZUtils::Transform getTransformAt(const ZUtils::ZarnContext& context) override;

  // MayaAnimatedParam, under the lock
  void markChanged() override;
  int isAnimated() override;

  // Drops the samples from index first on whose time lies more than 1e-6
  // before t, keeping the later ones in order.
  void removeSamplesBefore(double t, int first);

 protected:
  // Copies everything but the interface list, under the other's lock.
  MayaInterpolatedTransformParamBase(const MayaInterpolatedTransformParamBase& other);
  MayaInterpolatedTransformParamBase& operator=(const MayaInterpolatedTransformParamBase&) = delete;

  Transform2TransformFunc* converter;
  const char* name;
  Table<TransformSample> samples;  // ascending time
  int preRenderSampling;
  int userFlag;
  double lastRequestTime;
  double discardTime;
  mutable std::recursive_mutex sampleLock;

 private:
  ZUtils::TraceTransform freshSample(double time, int preRenderStage);
  void sampleAtTimeLocked(double time, int preRenderStage);
  ZUtils::TraceTransform transformAtLocked(double time);
};
