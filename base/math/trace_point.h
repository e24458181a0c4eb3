#pragma once

namespace ZUtils {

// A position in double precision, for offsets that must survive far from the
// origin (a float keeps only about seven significant digits).
struct TracePoint {
  double x, y, z;

  TracePoint() = default;
  TracePoint(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
};

static_assert(sizeof(TracePoint) == 24, "TracePoint is stored as three packed doubles");

}  // namespace ZUtils
