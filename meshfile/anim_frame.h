#pragma once
// Maps a host time (in frames) to a frame of a scene or mesh sequence.

// Animation types of the scene node's "animationType" enumeration. Any value
// other than Once, PingPong and Still plays as Loop.
enum AnimType {
  ANIM_LOOP = 0,
  ANIM_ONCE = 1,
  ANIM_PINGPONG = 2,
  ANIM_STILL = 3,
};

// Returns the frame shown at `time` for an animation of `length` frames that
// starts at `start`, shifted by `offset` frames and played at `speed`.
// When speedOut is not null it receives the playback speed at that time
// (negated on the way back of a ping-pong, 0 for a still).
// The result is always a number inside the signed 32-bit range, so callers
// may convert it to an int: a result that is not a number (a zero period)
// is the start frame, and results beyond the range saturate.
double animFrameForTime(double time, int type, int start, int length, double offset, double speed, double* speedOut);
