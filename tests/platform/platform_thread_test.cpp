// Threads, thread-local storage and priorities of the platform layer.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/event.h"
#include "platform/thread.h"
#include "platform/tls.h"

namespace {

size_t pageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// effectiveStackSize keeps 0 as 0. Any other request is raised to the minimum and rounded up to a
// page multiple: minimum + 1 becomes minimum + page, and 1 MiB + 1 becomes 1 MiB + page.
TEST(PlatformThread, StackSizeIsRaisedToTheMinimumAndRoundedToPages) {
  const size_t page = pageSize();
  EXPECT_EQ(zplat::effectiveStackSize(0), 0u);
  // A request of 1 reveals the minimum itself.
  const size_t minimum = zplat::effectiveStackSize(1);
  EXPECT_GE(minimum, static_cast<size_t>(PTHREAD_STACK_MIN));
  EXPECT_EQ(minimum % page, 0u);
  struct Case {
    size_t requested, expected;
  } cases[] = {
      {minimum - 1, minimum}, {minimum, minimum}, {minimum + 1, minimum + page}, {(1u << 20) + 1, (1u << 20) + page},
      {1u << 20, 1u << 20},
  };
  for (const Case& c : cases) EXPECT_EQ(zplat::effectiveStackSize(c.requested), c.expected) << c.requested;
}

// The thread fills this in, and the test reads it only after joining.
struct StackProbe {
  size_t stackSize = 0;
  int argumentSeen = 0;
};

// Reads the stack size the running thread actually got. If the attribute call fails, stackSize
// stays 0 and the size check fails. argumentSeen shows that the pointer arrived.
void probeStack(void* arg) {
  auto* p = static_cast<StackProbe*>(arg);
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &p->stackSize);
    pthread_attr_destroy(&attr);
  }
  p->argumentSeen = 1;
}

TEST(PlatformThread, ThreadRunsWithItsArgumentAndRequestedStack) {
  // Not a page multiple, so the actual stack must be at least the rounded-up size.
  const size_t requested = (256u << 10) + 100;  // not a page multiple
  StackProbe probe;
  zplat::Thread* t = zplat::createThread(probeStack, &probe, requested);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(zplat::joinThread(t));
  EXPECT_EQ(probe.argumentSeen, 1);
  EXPECT_GE(probe.stackSize, zplat::effectiveStackSize(requested));
}

TEST(PlatformThread, TinyStackRequestStillGivesAWorkingThread) {
  StackProbe probe;
  zplat::Thread* t = zplat::createThread(probeStack, &probe, 1);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(zplat::joinThread(t));
  EXPECT_EQ(probe.argumentSeen, 1);
  EXPECT_GE(probe.stackSize, static_cast<size_t>(PTHREAD_STACK_MIN));
}

TEST(PlatformThread, NullFunctionGivesNoThread) { EXPECT_EQ(zplat::createThread(nullptr, nullptr, 0), nullptr); }

// Sets a 26-letter name from inside the thread and reads it back. Linux keeps 15 characters plus
// the NUL.
void nameSelf(void* arg) {
  zplat::setThreadName("abcdefghijklmnopqrstuvwxyz");
  zplat::getThreadName(static_cast<char*>(arg), 32);
}

TEST(PlatformThread, ThreadNameIsCutToFifteenCharacters) {
  char name[32] = {0};
  zplat::Thread* t = zplat::createThread(nameSelf, name, 0);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(zplat::joinThread(t));
  EXPECT_STREQ(name, "abcdefghijklmno");
}

// nice starts at -100, outside the Linux nice range of -20 to 19, so a value the thread never read
// stays visible.
struct Gate {
  zplat::Event go{true};
  std::atomic<int> finished{0};
  int nice = -100;
};

// The thread waits for the gate, so changes made by the test apply before it reads its own nice
// value through its thread id. errno is checked because getpriority can return -1 as a valid
// value.
void waitAtGate(void* arg) {
  auto* g = static_cast<Gate*>(arg);
  g->go.wait(zplat::kWaitInfinite);
  errno = 0;
  int n = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  if (errno == 0) g->nice = n;
  g->finished.store(1);
}

// Termination is refused, and the thread still finishes normally once it is released.
TEST(PlatformThread, TerminateIsRefusedAndTheThreadRunsOn) {
  Gate gate;
  zplat::Thread* t = zplat::createThread(waitAtGate, &gate, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(zplat::terminateThread(t, 0xFFFFFFFFu));
  gate.go.set();
  ASSERT_TRUE(zplat::joinThread(t));
  EXPECT_EQ(gate.finished.load(), 1);
}

TEST(PlatformThread, BelowNormalPriorityLowersTheThread) {
  errno = 0;
  const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  ASSERT_EQ(errno, 0);
  // The test needs room for a higher nice value than the process already has.
  if (base > 17) GTEST_SKIP() << "process already runs at the lowest priority";
  Gate gate;
  zplat::Thread* t = zplat::createThread(waitAtGate, &gate, 0);
  ASSERT_NE(t, nullptr);
  // The priority is set while the thread is held at the gate, so the value it reads afterwards
  // reflects the change.
  EXPECT_TRUE(zplat::setThreadPriority(t, zplat::ThreadPriority::BelowNormal));
  gate.go.set();
  ASSERT_TRUE(zplat::joinThread(t));
  EXPECT_GT(gate.nice, base);
  // Only the target thread is lowered; the calling thread keeps its nice value.
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))), base) << "caller unchanged";
}

void detachedBody(void* arg) {
  auto* g = static_cast<Gate*>(arg);
  g->go.wait(zplat::kWaitInfinite);
  g->finished.store(1);
}

TEST(PlatformThread, DetachedThreadFinishesOnItsOwn) {
  Gate gate;
  zplat::Thread* t = zplat::createThread(detachedBody, &gate, 0);
  ASSERT_NE(t, nullptr);
  // A detached thread cannot be joined, so its end is seen by polling the finished flag.
  zplat::detachThread(t);
  gate.go.set();
  while (!gate.finished.load()) usleep(1000);
  usleep(10000);  // let it leave before the gate goes out of scope
}

struct TlsProbe {
  zplat::TlsIndex index;
  // Starts as a non-null value, so reading null proves the new thread saw an empty slot.
  void* seenBefore = reinterpret_cast<void*>(1);
  // Set to the probe itself only if the thread reads back its own stored pointer.
  void* seenAfter = nullptr;
};

void tlsBody(void* arg) {
  auto* p = static_cast<TlsProbe*>(arg);
  p->seenBefore = zplat::tlsGetValue(p->index);
  int local = 0;
  zplat::tlsSetValue(p->index, &local);
  p->seenAfter = zplat::tlsGetValue(p->index) == &local ? p : nullptr;
}

// The main thread's value must not leak into the new thread, and the new thread's value must not
// leak back after the join. The invalid index reads as null and refuses a set.
TEST(PlatformTls, ValuesArePerThread) {
  zplat::TlsIndex index = zplat::tlsAlloc();
  ASSERT_NE(index, zplat::kInvalidTlsIndex);
  int mine = 0;
  EXPECT_EQ(zplat::tlsGetValue(index), nullptr);
  ASSERT_TRUE(zplat::tlsSetValue(index, &mine));
  TlsProbe probe{index};
  zplat::Thread* t = zplat::createThread(tlsBody, &probe, 0);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(zplat::joinThread(t));
  EXPECT_EQ(probe.seenBefore, nullptr);
  EXPECT_EQ(probe.seenAfter, &probe);
  EXPECT_EQ(zplat::tlsGetValue(index), &mine);
  EXPECT_TRUE(zplat::tlsFree(index));
  EXPECT_EQ(zplat::tlsGetValue(zplat::kInvalidTlsIndex), nullptr);
  EXPECT_FALSE(zplat::tlsSetValue(zplat::kInvalidTlsIndex, &mine));
}

}  // namespace
