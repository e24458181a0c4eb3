/*
 * Checks animFrameForTime, which turns a time into a frame for loop, once, ping-pong and still
 * modes and can also report the effective speed. A table covers each mode. Further cases check
 * that zero-length periods and NaN or infinite times yield the start frame, and that results and
 * extreme settings stay within the int range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "meshfile/anim_frame.h"

namespace {

// One row holds the mode and its settings, the time, and the frame and speed expected back.
struct FrameCase {
  int type, start, length;
  double offset, speed, time;
  double frame, speedOut;
};

}  // namespace

TEST(AnimFrame, TypesTable) {
  // Loop with start 10 and length 4 wraps time 14 to 10 and time 9 to 13. Ping-pong of length 4
  // climbs from 0 to 3 and falls back with speed -1, repeating every 6. Once clamps to 10..13.
  const FrameCase cases[] = {
      // Loop
      {ANIM_LOOP, 10, 4, 0, 1, 10, 10, 1},
      {ANIM_LOOP, 10, 4, 0, 1, 13, 13, 1},
      {ANIM_LOOP, 10, 4, 0, 1, 14, 10, 1},
      {ANIM_LOOP, 10, 4, 0, 1, 9, 13, 1},
      {ANIM_LOOP, 0, 10, 1.5, 0.5, 4, 3.5, 0.5},
      {7, 10, 4, 0, 1, 14, 10, 1},  // unknown types loop
      // Once
      {ANIM_ONCE, 10, 4, 0, 1, 100, 13, 1},
      {ANIM_ONCE, 10, 4, 0, 1, 5, 10, 1},
      {ANIM_ONCE, 10, 4, 0, 1, 12, 12, 1},
      // Ping-Pong, start 0, length 4
      {ANIM_PINGPONG, 0, 4, 0, 1, 0, 0, 1},
      {ANIM_PINGPONG, 0, 4, 0, 1, 1, 1, 1},
      {ANIM_PINGPONG, 0, 4, 0, 1, 2, 2, 1},
      {ANIM_PINGPONG, 0, 4, 0, 1, 3, 3, 1},
      {ANIM_PINGPONG, 0, 4, 0, 1, 4, 2, -1},
      {ANIM_PINGPONG, 0, 4, 0, 1, 5, 1, -1},
      {ANIM_PINGPONG, 0, 4, 0, 1, 6, 0, 1},
      {ANIM_PINGPONG, 0, 4, 0, 1, 7, 1, 1},
      {ANIM_PINGPONG, 10, 4, 0, 2, 10, 20, 2},  // start is scaled by the speed
      // Still
      {ANIM_STILL, 10, 100, 5, 1, 42, 15, 0},
      {ANIM_STILL, 10, 5, 0, 1, 42, 4, 0},
  };
  for (const FrameCase& c : cases) {
    // Seeded with a value no row expects, so a speed left unwritten fails the check.
    double speed = 12345;
    const double f = animFrameForTime(c.time, c.type, c.start, c.length, c.offset, c.speed, &speed);
    EXPECT_DOUBLE_EQ(f, c.frame) << "type " << c.type << " time " << c.time;
    EXPECT_DOUBLE_EQ(speed, c.speedOut) << "type " << c.type << " time " << c.time;
    // The speed out is optional.
    EXPECT_DOUBLE_EQ(animFrameForTime(c.time, c.type, c.start, c.length, c.offset, c.speed, nullptr), c.frame);
  }
}

TEST(AnimFrame, ZeroPeriodsAndNaNGiveTheStartFrame) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Length 0 for loop, and lengths 0 or 1 for ping-pong, leave no period, and each returns the
  // start frame 3.
  EXPECT_EQ(animFrameForTime(5, ANIM_LOOP, 3, 0, 0, 1, nullptr), 3.0);      // fmod by 0
  EXPECT_EQ(animFrameForTime(5, ANIM_PINGPONG, 3, 1, 0, 1, nullptr), 3.0);  // period 0
  EXPECT_EQ(animFrameForTime(5, ANIM_PINGPONG, 3, 0, 0, 1, nullptr), 3.0);
  EXPECT_EQ(animFrameForTime(nan, ANIM_LOOP, 3, 10, 0, 1, nullptr), 3.0);
  EXPECT_EQ(animFrameForTime(inf, ANIM_LOOP, 3, 10, 0, 1, nullptr), 3.0);
  EXPECT_EQ(animFrameForTime(nan, ANIM_ONCE, 3, 10, 0, 1, nullptr), 3.0);  // NaN x limits to 0
  // A NaN offset in still mode gives 0, not the start frame.
  EXPECT_EQ(animFrameForTime(5, ANIM_STILL, 3, 10, nan, 1, nullptr), 0.0);
}

TEST(AnimFrame, ResultsSaturateToTheIntRange) {
  // Every result converts to an int without overflow.
  EXPECT_EQ(animFrameForTime(1e300, ANIM_ONCE, INT32_MAX, INT32_MAX, 0, 1, nullptr), static_cast<double>(INT32_MAX));
  EXPECT_EQ(animFrameForTime(5, ANIM_STILL, INT32_MAX, INT32_MAX, 1e300, 1, nullptr),
            static_cast<double>(INT32_MAX) - 1);
  EXPECT_EQ(animFrameForTime(5, ANIM_STILL, 0, INT32_MIN, 0, 1, nullptr), static_cast<double>(INT32_MIN));
  EXPECT_EQ(animFrameForTime(0, ANIM_LOOP, INT32_MAX, 1000, 999, 1, nullptr), static_cast<double>(INT32_MAX));
  // Integer settings at their limits do not overflow.
  const double f = animFrameForTime(0, ANIM_ONCE, 0, INT32_MIN, 0, 1, nullptr);
  EXPECT_EQ(f, static_cast<double>(INT32_MIN));
  const double g = animFrameForTime(3, ANIM_PINGPONG, 0, INT32_MAX, 0, 1, nullptr);
  EXPECT_EQ(g, 3.0);
}
