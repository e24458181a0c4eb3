#pragma once
// The worker pool on the platform's threads. Threads are made on demand,
// kept between jobs and told what to do through a small message queue each.
// With ZARN_USE_THREAD_AFFINITY set on a machine of several NUMA nodes, the
// threads of a job fill the processors node by node.

#include <cstdint>

#include "base/containers/sequence.h"
#include "base/containers/table.h"
#include "base/threads/critical_section.h"
#include "base/threads/thread_manager.h"

struct WorkerThread;
struct CompletionCounter;

namespace ZUtils {

class WinThreadManager final : public ThreadManager {
 public:
  WinThreadManager();
  ~WinThreadManager();
  WinThreadManager(const WinThreadManager&) = delete;
  WinThreadManager& operator=(const WinThreadManager&) = delete;

  void terminateThreads(int force) override;
  int runJob(int numThreads, MultiThreaded* job, JobProgress* progress, int showProgress) override;
  void setLowPriority(int lowPriority) override;
  int runAsync(ThreadCallback* callback, void* argument) override;
  void setStackSize(int bytes) override;
  int getThreadIndex() override;

  // One node of the process's processors: its mask and the number of the
  // process's processors in this node and all before it.
  struct NodeMask {
    uint64_t mask;
    int cumulative;
  };

  // Node count N; *numUsedNodes K (nodes with processors of this process, 0
  // means no affinity), *numProcessors P, and one entry per node in masks.
  int getNumaNodeMasks(int* numUsedNodes, int* numProcessors, Table<NodeMask>* masks);

  // Node of the next thread: the first node from *node on whose cumulative
  // count exceeds the running processor number *processor, which then moves
  // on by one and starts again (with *node) at 0 when it reaches the number
  // of processors the nodes hold.
  static int chooseNode(const Table<NodeMask>& masks, int numProcessors, int* processor, int* node);

 private:
  void initThreadAffinity();
  WorkerThread* getFreeThread(JobProgress* progress, unsigned jobSerial);
  CompletionCounter* getCompletionCounter(int n);
  void applyPriority(WorkerThread* w);

  bool numaQueries_ = false;  // the NUMA queries are used (affinity enabled)
  Sequence<WorkerThread*> threads_;
  Sequence<CompletionCounter> counters_;
  CriticalSection lock_;
  int lowPriority_ = 0;
  int stackSize_ = 0;
  unsigned jobSerial_ = 0;  // numbers the jobs of runJob
};

}  // namespace ZUtils
