#pragma once
// Parallel-for job: items 0 .. count-1 handed to the pool's threads one at a
// time through one atomic counter, until none is left or the job is aborted.

#include <atomic>

#include "base/threads/thread_manager.h"

namespace ZUtils {

class MultiThreadedFor : public MultiThreaded {
 public:
  // The loop every pool thread of the job runs; returns the abort value.
  int threadWork(std::atomic<int>* abort, std::atomic<int>* done, int threadIndex, int numThreads) override;
  // The work for one item. It may test *abort itself to stop early.
  virtual void process(int item, std::atomic<int>* abort, int threadIndex, int numThreads) = 0;

  // Runs items 0 .. count-1 on the manager's threads (numThreads 0: the
  // default count) and returns the job's abort value, 0 when it ran to the end.
  // kJobFailed: a thread could not be made (the threads that were made still
  // take every item) or an item threw (no new item starts after it); the
  // items that finished keep their effects. The same object may be run again
  // with another count.
  int run(ThreadManager* manager, int count, int numThreads, JobProgress* progress, int showProgress);

  // Next item to hand out; only changed atomically. Ends above count.
  std::atomic<int> next{0};
  int count = 0;

 protected:
  MultiThreadedFor() = default;
  ~MultiThreadedFor() = default;
};

}  // namespace ZUtils
