#pragma once
// What the tests read of the renderer core stand-in: counts of every call
// into the core since the last reset (process-wide). The core keeps and
// exports them; the plug-in never includes this header.

namespace zrender {

// Calls into the core's services and plug-in bookkeeping.
struct CallCounts {
  int getPluginManager = 0;
  int newPlugin = 0;
  int newParameterList = 0;
  int deleteParameterList = 0;
  int listSetParameter = 0;
  int listGetParam = 0;
  int frameBegin = 0;
  int setDefaults = 0;
  int settingsHolderCreated = 0;
  int settingsHolderDestroyed = 0;
  int bitmapManagerCreated = 0;
  int intersectionShaderDestroyed = 0;
};
CallCounts& callCounts();
void resetCallCounts();

// The context's virtual operations, in their order.
enum ContextOp {
  kInit,
  kSetRayResult,
  kReleaseContext,
  kClear,
  kSetRay,
  kNewSameContext,
  kNewSpawnContext,
  kEvalLight,
  kGetGBufferFragment,
  kOpenVolume,
  kCurrentVolume,
  kGetRelativeIOR,
  kIsFilteringRequired,
  kFlipNormal,
  kInitSpawnContext,
  kSetEnvironmentOverride,
  kEvalBSDF,
  kContextOpCount
};

// Calls into the core's members of the SDK classes, and what the stand-in
// renderer objects of renderer/testing did.
struct SdkCallCounts {
  int context[kContextOpCount] = {};
  int liveSpawned = 0;  // contexts made by newSpawnContext or newSameContext, not yet released
  int traces = 0;       // by the stand-in ray server
  int diffuseEvals = 0;
  int dmcValues = 0;
  int brdfTraceForward = 0;
  int bsdfTraceForward = 0;
  int bsdfTransparency = 0;
  int lightEval = 0;
  int cameraRenderBegin = 0;
  int cameraRenderEnd = 0;
  int cameraFrameBegin = 0;
  int cameraFrameEnd = 0;
  int traceCamera = 0;
  int traceCameraRays = 0;
  int initRayContext = 0;
  int samplerRenderBegin = 0;
  int samplerRenderEnd = 0;
  int samplerFrameBegin = 0;
  int samplerFrameEnd = 0;
  int compileGeometryEx = 0;
  int clearGeometryEx = 0;
  int clearProcessedPlgList = 0;
  int isPluginProcessed = 0;
  int bsdfShadeableShade = 0;
};
SdkCallCounts& sdkCallCounts();
void resetSdkCallCounts();

}  // namespace zrender
