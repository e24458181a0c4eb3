#pragma once
// Handle layout shared by the platform's thread, priority and affinity code.

#include <pthread.h>

#include <atomic>

#include "platform/thread.h"

namespace zplat {

struct Thread {
  pthread_t handle{};
  // Shared by the handle and the starting thread; the last one frees it.
  std::atomic<int> references{2};
  // Kernel thread id, published by the thread when its body starts (0 before).
  std::atomic<int> tid{0};
  // Priority asked for before the tid was known; the starting thread applies it.
  std::atomic<int> pendingPriority{-1};
  ThreadFunction fn = nullptr;
  void* argument = nullptr;
};

}  // namespace zplat
