#include "base/threads/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(CriticalSection, SpinEnterIsReentrantAndExcludesOthers) {
  CriticalSection cs(CriticalSection::kDefaultSpin);
  cs.spinEnter();
  cs.spinEnter();
  std::atomic<bool> got{true};
  std::thread t([&] { got = cs.tryEnter(); });
  t.join();
  EXPECT_FALSE(got.load());
  cs.leave();
  cs.leave();
  std::thread u([&] {
    got = cs.tryEnter();
    if (got) cs.leave();
  });
  u.join();
  EXPECT_TRUE(got.load());
}

TEST(CriticalSection, SpinEnterWaitsForALongHolder) {
  CriticalSection cs(CriticalSection::kDefaultSpin);
  std::atomic<int> stage{0};
  long counter = 0;
  std::thread holder([&] {
    cs.enter();
    stage = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past the spinning: it must block
    counter = 1;
    cs.leave();
  });
  while (stage.load() == 0) std::this_thread::yield();
  cs.spinEnter();
  EXPECT_EQ(counter, 1);
  cs.leave();
  holder.join();
}

TEST(CriticalSection, ManyThreadsCount) {
  CriticalSection cs;
  cs.initSpin();
  long counter = 0;
  std::thread threads[4];
  for (auto& t : threads) {
    t = std::thread([&] {
      for (int i = 0; i < 20000; ++i) {
        CriticalSectionGuard g(cs);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
  cs.destroy();
  EXPECT_FALSE(cs.isInitialized());
  cs.init();
  EXPECT_TRUE(cs.isInitialized());
}

}  // namespace
