#pragma once
// The renderer SDK's camera interfaces. Members marked "renderer core" are
// defined there; the others by the plug-in library. The order of virtual
// operations is shared with the renderer core: never reorder, insert or remove.
#include <cstdint>

#include "base/math/color.h"
#include "base/math/trace_point.h"
#include "base/math/vector.h"
#include "base/plugin_base.h"
#include "renderer/sdk_api.h"
#include "renderer/shading_context.h"

namespace ZUtils {

class ZarnRenderer;

constexpr uint64_t EXT_ZARN_CAMERA_SAMPLER_ID = 201140202ull;

// A camera: makes the rays of screen points. The defaults describe a pinhole
// camera that cannot map points back to the screen.
class ZARN_SDK_CLASS ZarnCamera {
 public:
  virtual int getScreenRay(const Vector2& screen, TraceRay& ray) = 0;
  virtual int getScreenRayDerivs(const Vector2& screen, TraceRay& ray, Vector& dx, Vector& dy) = 0;
  virtual int canDoDOF();
  virtual int mapToScreen(ZarnContext& context, Vector2& screen, float& depth);
  virtual int mapToScreen(const Vector& point, Vector2& screen, double time, float dx, float dy);
  virtual void renderBegin(ZarnRenderer* renderer);  // renderer core
  virtual void renderEnd(ZarnRenderer* renderer);    // renderer core
  virtual void frameBegin(ZarnRenderer* renderer);   // renderer core
  virtual void frameEnd(ZarnRenderer* renderer);     // renderer core
  virtual Color getExposure();

  ZarnCamera();
  ZarnCamera(const ZarnCamera& other);
  ZarnCamera& operator=(const ZarnCamera& other);
};

// The interface through which the renderer samples a camera over the shutter
// interval. The defaults describe a camera that does not move.
class ZARN_SDK_CLASS ZarnCameraSampler : public PluginInterface {
 public:
  ~ZarnCameraSampler() override;

  uint64_t getInterfaceID() override;
  PluginBase* getPlugin() override;
  const char* getInterfaceName() override;

  virtual int traceCamera(ZarnContext& context, const Vector2& screen, double time);    // renderer core
  virtual int traceCameraRays(ZarnContext& context, const Vector2* screen, int count);  // renderer core
  virtual TracePoint interpolateTimePoint(const TracePoint& point, double time);
  virtual Vector interpolateTimeDir(const Vector& dir, double time);
  virtual TraceRay interpolateTimeRay(const TraceRay& ray, double time);
  virtual void initRayContext(ZarnContext& context, const Vector2& screen);  // renderer core
  virtual void renderBegin(ZarnRenderer* renderer);                          // renderer core
  virtual void renderEnd(ZarnRenderer* renderer);                            // renderer core
  virtual void frameBegin(ZarnRenderer* renderer);                           // renderer core
  virtual void frameEnd(ZarnRenderer* renderer);                             // renderer core
  virtual TracePoint interpolateTimePointInverse(const TracePoint& point, double time);
  virtual Vector interpolateTimeDirInverse(const Vector& dir, double time);
  virtual TraceRay interpolateTimeRayInverse(const TraceRay& ray, double time);

  // Leaves the fields as they were: the renderer sets them.
  ZarnCameraSampler();
  ZarnCameraSampler(const ZarnCameraSampler& other);
  ZarnCameraSampler& operator=(const ZarnCameraSampler& other);

  ZarnCamera* camera;
  int32_t samplerFlags;
};

}  // namespace ZUtils
