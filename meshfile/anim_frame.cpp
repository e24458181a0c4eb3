#include "meshfile/anim_frame.h"

#include <cmath>
#include <cstdint>

namespace {

double saturateFrame(double frame, int start) {
  if (std::isnan(frame)) return static_cast<double>(start);
  if (frame > static_cast<double>(INT32_MAX)) return static_cast<double>(INT32_MAX);
  if (frame < static_cast<double>(INT32_MIN)) return static_cast<double>(INT32_MIN);
  return frame;
}

}  // namespace

double animFrameForTime(double time, int type, int start, int length, double offset, double speed, double* speedOut) {
  if (speedOut) *speedOut = speed;
  const double s = static_cast<double>(start);
  // Integer arithmetic on the settings is done in 64 bits: the settings come
  // from user attributes and may be anywhere in the int range.
  const int64_t len = length;
  double result;
  switch (type) {
    case ANIM_ONCE: {
      const double x = offset + speed * (time - s);
      const double y = static_cast<double>(len - 1);
      double v;
      if (x > y)
        v = y;
      else
        v = (x > 0.0) ? x : 0.0;  // a NaN x gives 0
      result = s + v;
      break;
    }
    case ANIM_PINGPONG: {
      const double period = static_cast<double>(2 * len - 2);
      const double x = (time - s) * speed + offset;
      double m = std::fmod(x, period);
      if (m < 0.0) m += period;
      if (m >= static_cast<double>(len)) {
        m = period - m;
        if (speedOut) *speedOut = -speed;
      }
      // With one frame or none there is nothing to swing between.
      if (len <= 1 && speedOut) *speedOut = speed;
      result = (len <= 1) ? NAN : m + s * speed;
      break;
    }
    case ANIM_STILL: {
      const double y = static_cast<double>(length) - 1.0;
      const double v = s + offset;
      if (v > y)
        result = y;
      else
        result = (v > 0.0) ? v : 0.0;
      if (speedOut) *speedOut = 0.0;
      break;
    }
    default: {
      const double x = (time - s) * speed + offset;
      const double l = static_cast<double>(length);
      double m = std::fmod(x, l);
      if (m < 0.0) m += l;
      result = m + s;
      break;
    }
  }
  return saturateFrame(result, start);
}
