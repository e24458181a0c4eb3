#pragma once
// Services of the renderer core that the renderer-SDK classes call: default
// settings, the settings holder, the bitmap manager and the destructor of
// intersection shaders.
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

class BitmapManagerInterface {
 public:
  explicit BitmapManagerInterface(int flags = 0);

  int flags;
};

class ZarnIntersectionShader {
 public:
  ZarnIntersectionShader() = default;
  virtual ~ZarnIntersectionShader();
  virtual void shade(ZarnContext& context);
};

}  // namespace ZUtils
