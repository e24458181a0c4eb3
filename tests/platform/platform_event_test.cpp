// Events and the message-pumping wait of the platform layer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/event.h"
#include "platform/message_wait.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds since t0, truncated by duration_cast.
long msSince(Clock::time_point t0) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

TEST(PlatformEvent, AutoResetWaitConsumesTheSignal) {
  zplat::Event e(false);
  EXPECT_FALSE(e.wait(0));
  e.set();
  e.set();  // a set event stays set once, not twice
  EXPECT_TRUE(e.wait(0));
  EXPECT_FALSE(e.wait(0));
  // The second argument starts the event set, and the first wait consumes it.
  zplat::Event initially(false, true);
  EXPECT_TRUE(initially.wait(0));
  EXPECT_FALSE(initially.wait(0));
}

TEST(PlatformEvent, ManualResetStaysSetUntilReset) {
  zplat::Event e(true);
  e.set();
  EXPECT_TRUE(e.wait(0));
  // While a manual-reset event is set, a timed wait returns true at once and the event stays set.
  EXPECT_TRUE(e.wait(10));
  e.reset();
  EXPECT_FALSE(e.wait(0));
}

// A load can only lengthen the wait: its lower bound is the one to check.
TEST(PlatformEvent, TimedWaitLastsItsTime) {
  zplat::Event e(true);
  auto t0 = Clock::now();
  EXPECT_FALSE(e.wait(60));
  // Checking 59 rather than 60 leaves one millisecond of slack for the truncation in msSince.
  EXPECT_GE(msSince(t0), 59);
}

TEST(PlatformEvent, SetFromAnotherThreadWakesAnInfiniteWait) {
  zplat::Event e(false);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    e.set();
  });
  EXPECT_TRUE(e.wait(zplat::kWaitInfinite));
  setter.join();
}

TEST(PlatformEvent, AutoResetReleasesOneWaiterPerSet) {
  zplat::Event e(false);
  std::atomic<int> woken{0};
  std::thread a([&] {
    e.wait(zplat::kWaitInfinite);
    woken++;
  });
  std::thread b([&] {
    e.wait(zplat::kWaitInfinite);
    woken++;
  });
  // Gives both threads time to block before the first set.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  e.set();
  while (woken.load() < 1) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // time for a wrong second wake-up
  // One set of an auto-reset event wakes exactly one waiter. The second set frees the other, so
  // both joins return.
  EXPECT_EQ(woken.load(), 1);
  e.set();
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 2);
}

TEST(PlatformEvent, ManualResetReleasesEveryWaiter) {
  zplat::Event e(true);
  std::atomic<int> woken{0};
  // Each wait that returns true adds 1.
  std::thread a([&] { woken += e.wait(zplat::kWaitInfinite); });
  std::thread b([&] { woken += e.wait(zplat::kWaitInfinite); });
  e.set();
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 2);
}

// With no messages queued, waitWithMessages gives the same results as a plain timed wait, and
// there is nothing to dispatch.
TEST(PlatformMessageWait, IsAPlainWaitWithNothingToDispatch) {
  zplat::Event e(true);
  EXPECT_FALSE(zplat::waitWithMessages(e, 5));
  e.set();
  EXPECT_TRUE(zplat::waitWithMessages(e, 5));
  EXPECT_FALSE(zplat::dispatchOneMessage());
}

}  // namespace
