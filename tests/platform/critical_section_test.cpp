/*
 * Checks the platform critical section. The owning thread may enter it again and must leave once
 * per entry. tryEnter fails without blocking while another thread holds it. Enter keeps four
 * threads from losing updates to a shared counter. Every test pairs initialization with delete.
 */
#include "platform/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(PlatformCriticalSection, RecursiveEnterOnOwningThread) {
  zplat::CriticalSectionData cs;
  ASSERT_TRUE(zplat::initializeCriticalSectionAndSpinCount(&cs, 2000));
  zplat::enterCriticalSection(&cs);
  zplat::enterCriticalSection(&cs);
  // tryEnter by the owner also succeeds and adds a third level, hence three leaves.
  EXPECT_TRUE(zplat::tryEnterCriticalSection(&cs));
  zplat::leaveCriticalSection(&cs);
  zplat::leaveCriticalSection(&cs);
  zplat::leaveCriticalSection(&cs);
  zplat::deleteCriticalSection(&cs);
  zplat::deleteCriticalSection(&cs);  // a second delete is harmless
}

TEST(PlatformCriticalSection, TryEnterNeverBlocksWhileAnotherThreadHolds) {
  zplat::CriticalSectionData cs;
  zplat::initializeCriticalSection(&cs);
  std::atomic<int> stage{0};
  std::thread holder([&] {
    zplat::enterCriticalSection(&cs);
    zplat::enterCriticalSection(&cs);  // held twice: one leave must not free it
    zplat::leaveCriticalSection(&cs);
    stage = 1;
    while (stage.load() != 2) std::this_thread::yield();
    zplat::leaveCriticalSection(&cs);
    stage = 3;
  });
  while (stage.load() != 1) std::this_thread::yield();
  // The holder still owns one level, so this must return false at once.
  EXPECT_FALSE(zplat::tryEnterCriticalSection(&cs));
  stage = 2;
  while (stage.load() != 3) std::this_thread::yield();
  holder.join();
  // After the holder's last leave and the join, the section is free.
  EXPECT_TRUE(zplat::tryEnterCriticalSection(&cs));
  zplat::leaveCriticalSection(&cs);
  zplat::deleteCriticalSection(&cs);
}

TEST(PlatformCriticalSection, EnterSerialisesThreads) {
  zplat::CriticalSectionData cs;
  zplat::initializeCriticalSectionAndSpinCount(&cs, 100);
  long counter = 0;  // plain: only the section protects it
  std::thread threads[4];
  for (auto& t : threads) {
    t = std::thread([&] {
      for (int i = 0; i < 20000; ++i) {
        zplat::enterCriticalSection(&cs);
        ++counter;
        zplat::leaveCriticalSection(&cs);
      }
    });
  }
  for (auto& t : threads) t.join();
  // 4 threads each add 20000, and any lost update would leave the total below 80000.
  EXPECT_EQ(counter, 80000);
  zplat::deleteCriticalSection(&cs);
}

}  // namespace
