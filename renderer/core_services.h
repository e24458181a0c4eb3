#pragma once
// Services of the renderer core that the renderer-SDK classes call: default
// settings, the settings holder, the bitmap manager and the destructor of
// intersection shaders.
#include "renderer/sdk_api.h"

namespace ZUtils {

class ZarnContext;

// The renderer's settings. Callers zero-fill the block before setDefaults.
struct ZarnParams {
  int version;
  int numThreads;
  float gamma;
  double frameTime;

  void setDefaults();
};

// Keeps the renderer's settings for the life of a scene description.
class ZarnSettingsHolder {
 public:
  ZarnSettingsHolder();
  ~ZarnSettingsHolder();
  ZarnSettingsHolder(const ZarnSettingsHolder&) = delete;
  ZarnSettingsHolder& operator=(const ZarnSettingsHolder&) = delete;

  int ready;
};

class ZARN_SDK_CLASS BitmapManagerInterface {
 public:
  // Made with flags 0 (defined by the plug-in library).
  BitmapManagerInterface();
  explicit BitmapManagerInterface(int flags);

  int flags;
};

class ZARN_SDK_CLASS ZarnIntersectionShader {
 public:
  // Defined by the plug-in library; they hold no state.
  ZarnIntersectionShader();
  ZarnIntersectionShader(const ZarnIntersectionShader& other);
  ZarnIntersectionShader& operator=(const ZarnIntersectionShader& other);
  virtual ~ZarnIntersectionShader();
  virtual void shade(ZarnContext& context);
};

}  // namespace ZUtils
