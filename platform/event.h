#pragma once
// Events of the target platform: auto-reset (a wait consumes the signal and
// releases one waiter) or manual-reset (stays set until reset). Timed waits
// run on a monotonic clock, so a change of the wall clock does not bend them.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zplat {

constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;

class Event {
 public:
  explicit Event(bool manualReset, bool initiallySet = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();

  // True when the event was (or became) set within the time; kWaitInfinite
  // waits without limit. An auto-reset event is reset by the successful wait.
  bool wait(uint32_t milliseconds);

  bool isManualReset() const { return manualReset_; }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool set_;
  const bool manualReset_;
};

}  // namespace zplat
