/*
 * Maps a host time to a scene frame, cutting toward zero before and after animFrameForTime, so a
 * time of 3.9 is read as 3.
 */
#include "scene/scene_frame.h"

#include "base/math/truncate_to_int.h"
#include "meshfile/anim_frame.h"

namespace ZarnPipe {

int sceneFrameAtTime(double time, const SceneAnimation& animation) {
  const int t = ZUtils::truncateToInt(time);
  return ZUtils::truncateToInt(animFrameForTime(static_cast<double>(t), animation.type, animation.start,
                                                animation.length, animation.offset, animation.speed, nullptr));
}

}  // namespace ZarnPipe
