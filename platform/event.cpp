/*
 * A mutex-guarded flag paired with a condition variable: set wakes waiters, and wait clears the
 * flag for auto-reset events.
 */
#include "platform/event.h"

#include <chrono>

namespace zplat {

Event::Event(bool manualReset, bool initiallySet) : set_(initiallySet), manualReset_(manualReset) {}

void Event::set() {
  {
    std::lock_guard<std::mutex> g(lock_);
    // Setting an event that is already set sends no second wake-up.
    if (set_) return;
    set_ = true;
  }
  // A manual event wakes every waiter; an auto event wakes only one, because that waiter's wait
  // clears the flag.
  if (manualReset_)
    changed_.notify_all();
  else
    changed_.notify_one();
}

void Event::reset() {
  std::lock_guard<std::mutex> g(lock_);
  set_ = false;
}

bool Event::wait(uint32_t milliseconds) {
  std::unique_lock<std::mutex> g(lock_);
  if (!set_) {
    if (milliseconds == kWaitInfinite) {
      changed_.wait(g, [this] { return set_; });
    } else {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
      if (!changed_.wait_until(g, deadline, [this] { return set_; })) return false;
    }
  }
  if (!manualReset_) set_ = false;
  return true;
}

}  // namespace zplat
