/*
 * Implements TickTimer over zplat::getTickCount, keeping the last reading in ticks for the next
 * lap.
 */
#include "base/tick_timer.h"

#include "platform/ticks.h"

uint32_t TickTimer::start() {
  ticks = zplat::getTickCount();
  return ticks;
}

uint32_t TickTimer::lap() {
  uint32_t now = zplat::getTickCount();
  // Unsigned subtraction wraps, so now 5 after ticks 0xFFFFFFFE gives 7.
  uint32_t elapsed = now - ticks;
  ticks = now;
  return elapsed;
}
