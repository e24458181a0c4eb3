#pragma once
// A point as OpenSubdiv's primvar refiner interpolates it, for the tests'
// reference refinements and the benchmarks' direct OpenSubdiv loops. Left
// unset when default-made, as the refiner clears each point it writes.

namespace subdivtest {

struct PrimvarPoint {
  PrimvarPoint() {}
  PrimvarPoint(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
  float x, y, z;
  void Clear(void* = nullptr) { x = y = z = 0; }
  void AddWithWeight(const PrimvarPoint& s, float w) {
    x += w * s.x;
    y += w * s.y;
    z += w * s.z;
  }
};

}  // namespace subdivtest
