#pragma once
// Millisecond stopwatch over the platform's 32-bit tick counter. Differences
// are taken modulo 2^32, so a lap stays correct across one wrap of the counter.

#include <cstdint>

class TickTimer {
 public:
  TickTimer() : ticks(0) {}
  // Stores the current tick count and returns it.
  uint32_t start();
  // Milliseconds since the stored tick count; stores the current one.
  uint32_t lap();

  uint32_t ticks;
};
