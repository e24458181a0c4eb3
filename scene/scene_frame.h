#pragma once
// The scene frame a "ZarnScene" node shows at a host time. The node's outMesh
// and the tools that report what it shows use this one cut.

namespace ZarnPipe {

// A node's animation settings: animationType, animStart, animLength,
// animOffset and animSpeed (the last two as the node's float attributes hold
// them).
struct SceneAnimation {
  int type = 0;
  int start = 1;
  int length = 100;
  double offset = 0.0;
  double speed = 1.0;
};

// The scene frame shown at the host time (in frames): the time cut toward
// zero, mapped through the animation (animFrameForTime), cut toward zero.
int sceneFrameAtTime(double time, const SceneAnimation& animation);

}  // namespace ZarnPipe
