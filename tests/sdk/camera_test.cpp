// The camera interfaces' members that the library defines: a camera and a
// camera sampler that do not move.
#include <gtest/gtest.h>

#include <new>

#include "renderer/camera.h"
#include "renderer/testing/sdk_stand_in.h"
#include "tests/sdk/shading_world.h"

namespace {

using ZUtils::TracePoint;
using ZUtils::TraceRay;
using ZUtils::Vector;
using ZUtils::Vector2;
using ZUtils::ZarnContext;

// Only the two screen-ray methods are overridden, so every other call reaches ZarnCamera's own
// definitions. The tag field shows whether an assignment copied the derived part.
class TestCamera : public ZUtils::ZarnCamera {
 public:
  int getScreenRay(const Vector2&, TraceRay&) override { return 0; }
  int getScreenRayDerivs(const Vector2&, TraceRay&, Vector&, Vector&) override { return 0; }
  int tag = 0;
};

// The defaults are checked here: no depth of field, neither mapToScreen overload reports success,
// and the exposure is white.
TEST(ZarnCamera, Defaults) {
  sdktest::ShadingWorld w;
  ZarnContext context;
  w.fill(context);
  TestCamera camera;
  EXPECT_EQ(camera.canDoDOF(), 0);
  Vector2 screen(7.0f, 8.0f);
  float depth = -1.0f;
  EXPECT_EQ(camera.mapToScreen(context, screen, depth), 0);
  EXPECT_EQ(camera.mapToScreen(Vector(1.0f, 2.0f, 3.0f), screen, 0.5, 1.0f, 1.0f), 0);
  // Both mapToScreen overloads return 0 and leave screen and depth untouched.
  EXPECT_TRUE(screen.x == 7.0f && screen.y == 8.0f && depth == -1.0f) << "nothing written";
  const ZUtils::Color e = camera.getExposure();
  EXPECT_TRUE(e.r == 1.0f && e.g == 1.0f && e.b == 1.0f);

  // The four frame and render hooks accept a null renderer. Each call is counted in sdkCallCounts.
  camera.renderBegin(nullptr);
  camera.frameBegin(nullptr);
  camera.frameEnd(nullptr);
  camera.renderEnd(nullptr);
  const zrender::SdkCallCounts& n = zrender::sdkCallCounts();
  EXPECT_EQ(n.cameraRenderBegin, 1);
  EXPECT_EQ(n.cameraFrameBegin, 1);
  EXPECT_EQ(n.cameraFrameEnd, 1);
  EXPECT_EQ(n.cameraRenderEnd, 1);

  TestCamera other;
  other.tag = 5;
  camera.tag = 1;
  // Assigning through a ZarnCamera reference runs ZarnCamera::operator=, which returns the camera
  // itself. The check that follows expects TestCamera's tag to stay 1.
  ZUtils::ZarnCamera& self = (static_cast<ZUtils::ZarnCamera&>(camera) = other);
  EXPECT_EQ(&self, &camera);
  EXPECT_EQ(camera.tag, 1) << "assignment answers the object unchanged";
  TestCamera copy(other);
  EXPECT_EQ(copy.canDoDOF(), 0);
}

// Moves points and directions by fixed steps, so that a ray built from them
// shows which operations it went through.
class ShiftingSampler : public ZUtils::ZarnCameraSampler {
 public:
  // The point operations move x by t, and the direction operations move y by 1. The inverse
  // operations undo each step, so the ray that comes out shows which operations built it.
  TracePoint interpolateTimePoint(const TracePoint& p, double t) override { return TracePoint(p.x + t, p.y, p.z); }
  Vector interpolateTimeDir(const Vector& d, double) override { return Vector(d.x, d.y + 1.0f, d.z); }
  TracePoint interpolateTimePointInverse(const TracePoint& p, double t) override {
    return TracePoint(p.x - t, p.y, p.z);
  }
  Vector interpolateTimeDirInverse(const Vector& d, double) override { return Vector(d.x, d.y - 1.0f, d.z); }
};

// Exact float comparison is intended: each expected value is either the input itself or a small
// sum that is exact in binary.
bool sameRay(const TraceRay& a, const TraceRay& b) {
  return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.origin.z == b.origin.z && a.dir.x == b.dir.x &&
         a.dir.y == b.dir.y && a.dir.z == b.dir.z;
}

// The base sampler's interface ID and name are checked here. Every time value, including a
// negative one, must give back the same point, direction and ray.
TEST(ZarnCameraSampler, AStillCameraAnswersWhatItIsGiven) {
  ZUtils::ZarnCameraSampler s;
  EXPECT_EQ(s.getInterfaceID(), 201140202u);
  EXPECT_STREQ(s.getInterfaceName(), "EXT_ZARN_CAMERA_SAMPLER_ID");
  EXPECT_EQ(s.getPlugin(), nullptr);
  const TraceRay ray(TracePoint(1e9, -2.5, 3.0), Vector(0.0f, -1.0f, 0.25f));
  for (double time : {0.0, 0.5, -3.0}) {
    EXPECT_TRUE(sameRay(s.interpolateTimeRay(ray, time), ray));
    EXPECT_TRUE(sameRay(s.interpolateTimeRayInverse(ray, time), ray));
    EXPECT_TRUE(sameRay(TraceRay(s.interpolateTimePoint(ray.origin, time), s.interpolateTimeDir(ray.dir, time)), ray));
    EXPECT_TRUE(sameRay(
        TraceRay(s.interpolateTimePointInverse(ray.origin, time), s.interpolateTimeDirInverse(ray.dir, time)), ray));
  }
}

TEST(ZarnCameraSampler, RaysGoThroughThePointAndDirectionOperations) {
  ShiftingSampler s;
  const TraceRay ray(TracePoint(1.0, 2.0, 3.0), Vector(0.0f, 0.0f, 1.0f));
  // The origin (1, 2, 3) at t = 0.5 becomes (1.5, 2, 3), and the direction (0, 0, 1) becomes (0,
  // 1, 1). So interpolateTimeRay calls the overridden point and direction operations; the inverse
  // gives (0.5, 2, 3) and (0, -1, 1).
  EXPECT_TRUE(sameRay(s.interpolateTimeRay(ray, 0.5), TraceRay(TracePoint(1.5, 2.0, 3.0), Vector(0.0f, 1.0f, 1.0f))));
  EXPECT_TRUE(
      sameRay(s.interpolateTimeRayInverse(ray, 0.5), TraceRay(TracePoint(0.5, 2.0, 3.0), Vector(0.0f, -1.0f, 1.0f))));
}

// Both copy construction and assignment carry camera and samplerFlags, and the assignment returns
// the target object.
TEST(ZarnCameraSampler, CopiesCarryBothFields) {
  TestCamera camera;
  ZUtils::ZarnCameraSampler source;
  source.camera = &camera;
  source.samplerFlags = 0x55;
  ZUtils::ZarnCameraSampler copy(source);
  EXPECT_EQ(copy.camera, &camera);
  EXPECT_EQ(copy.samplerFlags, 0x55);
  ZUtils::ZarnCameraSampler target;
  target.camera = nullptr;
  target.samplerFlags = 1;
  EXPECT_EQ(&(target = source), &target);
  EXPECT_EQ(target.camera, &camera);
  EXPECT_EQ(target.samplerFlags, 0x55);
}

TEST(ZarnCameraSampler, CoreOperationsAreCalledThrough) {
  sdktest::ShadingWorld w;
  ZarnContext context;
  w.fill(context);
  ZUtils::ZarnCameraSampler s;
  const Vector2 screen[2] = {Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f)};
  // traceCamera returns 1 for one point, and traceCameraRays returns 2 for two points.
  EXPECT_EQ(s.traceCamera(context, screen[0], 0.0), 1);
  EXPECT_EQ(s.traceCameraRays(context, screen, 2), 2);
  s.initRayContext(context, screen[1]);
  s.renderBegin(nullptr);
  s.frameBegin(nullptr);
  s.frameEnd(nullptr);
  s.renderEnd(nullptr);
  const zrender::SdkCallCounts& n = zrender::sdkCallCounts();
  EXPECT_EQ(n.traceCamera, 1);
  EXPECT_EQ(n.traceCameraRays, 1);
  EXPECT_EQ(n.initRayContext, 1);
  EXPECT_EQ(n.samplerRenderBegin, 1);
  EXPECT_EQ(n.samplerFrameBegin, 1);
  EXPECT_EQ(n.samplerFrameEnd, 1);
  EXPECT_EQ(n.samplerRenderEnd, 1);
  // The sampler's hooks are counted separately from the camera's, so the camera's render-begin
  // count stays 0.
  EXPECT_EQ(n.cameraRenderBegin, 0) << "the sampler's own hooks, not the camera's";
}

}  // namespace
