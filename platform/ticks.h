#pragma once
// Millisecond tick counter of the target platform: unsigned 32 bits that wrap
// after about 49.7 days. Tests can inject their own ticks.

#include <cstdint>
#include <functional>

namespace zplat {

using TickSource = std::function<uint32_t()>;

// Milliseconds since an arbitrary start (monotonic clock), cut to 32 bits.
uint32_t getTickCount();

// Replaces the tick source (an empty function restores the clock); returns the previous one.
TickSource setTickSource(TickSource source);

// Gives up the rest of the time slice (the platform's Sleep(0)).
void yieldThread();

// Sleeps for the given number of milliseconds (0 yields).
void sleepMs(uint32_t ms);

}  // namespace zplat
