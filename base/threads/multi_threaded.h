#pragma once
// A job for the worker pool: each of the job's threads calls threadWork with
// its own index. ThreadCallback is the work of a single asynchronous run.

#include <atomic>

namespace ZUtils {

// What runJob returns (and leaves in the job's abort field) when the job did
// not run as asked: a thread of the job could not be made, or the job's work
// threw on one of its threads. The work that did run is kept; the threads
// that were made still finish (a thread that threw takes no more work, and
// after a throw the others take no new items).
constexpr int kJobFailed = -1;

class MultiThreaded {
 public:
  // Runs on every thread of the job. abort is the job's abort value (non-zero
  // means stop taking work); done is this thread's own count of finished items,
  // which the controlling thread adds up for progress reports.
  virtual int threadWork(std::atomic<int>* abort, std::atomic<int>* done, int threadIndex, int numThreads) = 0;
  // A name for the threads that run the job, or null to leave thread names alone.
  virtual const char* getThreadName() = 0;

  // Items finished before this run; added to the progress total. runJob sets it to 0.
  int completedBefore = 0;
  // Set to 0 by runJob, then to any non-zero value the progress interface's
  // abort query returns, or to kJobFailed; runJob returns it. Read by the job's threads while
  // the controlling thread writes it, hence atomic (relaxed is enough: a
  // stale value only delays the reaction by one item).
  std::atomic<int> abort{0};

 protected:
  MultiThreaded() = default;
  ~MultiThreaded() = default;
  MultiThreaded(const MultiThreaded&) = delete;
  MultiThreaded& operator=(const MultiThreaded&) = delete;
};

}  // namespace ZUtils

class ThreadCallback {
 public:
  virtual void run(void* argument) = 0;
  // A name for the thread while it runs the callback, or null.
  virtual const char* getThreadName() = 0;

 protected:
  ~ThreadCallback() = default;
};
