#include "base/threads/multi_threaded_for.h"

namespace ZUtils {

int MultiThreadedFor::threadWork(std::atomic<int>* abort, std::atomic<int>* done, int threadIndex, int numThreads) {
  for (;;) {
    if (abort->load(std::memory_order_relaxed) != 0) break;
    int item = next.fetch_add(1, std::memory_order_relaxed);
    if (item >= count) break;
    process(item, abort, threadIndex, numThreads);
    // Only this thread writes its count; the controlling thread just reads it.
    done->store(done->load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  return abort->load(std::memory_order_relaxed);
}

int MultiThreadedFor::run(ThreadManager* manager, int itemCount, int numThreads, JobProgress* progress,
                          int showProgress) {
  count = itemCount;
  next.exchange(0);
  return manager->runJob(numThreads, this, progress, showProgress);
}

}  // namespace ZUtils
