#include "scene/scene_frame.h"

#include <cmath>
#include <cstdint>

#include "meshfile/anim_frame.h"

namespace ZarnPipe {

int truncateFrame(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int>(value);
}

int sceneFrameAtTime(double time, const SceneAnimation& animation) {
  const int t = truncateFrame(time);
  return truncateFrame(animFrameForTime(static_cast<double>(t), animation.type, animation.start, animation.length,
                                        animation.offset, animation.speed, nullptr));
}

}  // namespace ZarnPipe
