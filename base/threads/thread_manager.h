#pragma once
// The worker-thread pool interface. A job runs on n pool threads at once; the
// caller waits until all n are done. Pool threads stay alive between jobs.

#include "base/threads/job_progress.h"
#include "base/threads/multi_threaded.h"

namespace ZUtils {

class ThreadManager {
 public:
  // Tells every pool thread to quit and waits up to 2000 ms for each. A thread
  // that does not quit in time is reported and left running (never killed,
  // also with force): it keeps what it uses alive by itself.
  virtual void terminateThreads(int force) = 0;
  // Runs the job on numThreads threads (0: defaultNumThreads()) and returns the
  // job's abort value: 0 when it ran to the end, kJobFailed when a thread of
  // the job could not be made or its work threw (multi_threaded.h), else the
  // host's abort request. progress may be null. Throws only when the pool's
  // own lists cannot grow, after the threads it started have finished.
  virtual int runJob(int numThreads, MultiThreaded* job, JobProgress* progress, int showProgress) = 0;
  // Non-zero: threads run below normal priority from the next hand-out on.
  virtual void setLowPriority(int lowPriority) = 0;
  // Runs callback->run(argument) on one pool thread and returns at once:
  // 0, or -1 when no thread could be started.
  virtual int runAsync(ThreadCallback* callback, void* argument) = 0;
  // Stack size of threads made from now on (0: the platform default).
  virtual void setStackSize(int bytes) = 0;
  // Index of the calling thread in its current job; -1 outside this pool.
  virtual int getThreadIndex() = 0;

 protected:
  ~ThreadManager() = default;  // destroyed through deleteThreadManager
};

}  // namespace ZUtils

// A new pool (a ZUtils::WinThreadManager).
ZUtils::ThreadManager* newThreadManager();
// Terminates the pool's threads and destroys it; nothing for null.
void deleteThreadManager(ZUtils::ThreadManager* manager);

// Thread count of runJob(0): ZARN_NUM_THREADS read on first use.
int defaultNumThreads();

// The rule behind defaultNumThreads: the value's leading integer (as atoi
// reads it); a missing value, a non-number or a count below 1 gives
// processorCount.
int parseNumThreads(const char* value, int processorCount);
