#include "base/threads/win_thread_manager.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "base/debug_printf.h"
#include "base/exception_msg.h"
#include "base/threads/aligned_malloc.h"
#include "platform/affinity.h"
#include "platform/environment.h"
#include "platform/event.h"
#include "platform/message_wait.h"
#include "platform/numa.h"
#include "platform/thread.h"
#include "platform/ticks.h"
#include "platform/tls.h"

namespace {

enum ThreadState : int { kIdle = 0, kBusy = 1, kExited = 2, kAssigned = 3, kStarting = 4 };
enum Message : int { kRunJob = 4096, kQuit = 4097, kRunCallback = 4098 };

constexpr uint32_t kQuitTimeoutMs = 2000;
constexpr uint32_t kWaitStepMs = 200;
// Polls before blocking: a job's hand-out and completion take microseconds,
// less than a sleep and wake-up of a thread.
constexpr int kSpinMicroseconds = 30;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// True as soon as ready() is; false after about kSpinMicroseconds.
template <typename F>
bool pollBriefly(F ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicroseconds);
  for (unsigned i = 1;; ++i) {
    if (ready()) return true;
    cpuRelax();
    if ((i & 31) == 0 && std::chrono::steady_clock::now() >= until) return false;
  }
}

// One slot for every pool of the process: a thread that outlives its pool
// (left running after the quit time-out) must never touch a freed slot.
zplat::TlsIndex threadSlot() {
  static const zplat::TlsIndex slot = zplat::tlsAlloc();
  return slot;
}

struct MessageNode {
  int code;
  MessageNode* next;
};

}  // namespace

// Completion of one job: how many of its threads are still at work.
struct CompletionCounter {
  std::atomic<int> remaining{0};
  // Set by a thread whose part of the job threw, before it counts down.
  std::atomic<int> failed{0};
  // Set by the thread that finishes last, after its last touch of the event:
  // only then is the counter free for the next job. The event alone is a
  // wake-up hint (it may be set a moment before the job is really over).
  std::atomic<int> settled{1};
  zplat::Event* event = nullptr;  // manual reset, made on first use
  int inUse = 0;

  CompletionCounter() = default;
  ~CompletionCounter() { delete event; }
  CompletionCounter(const CompletionCounter&) = delete;
  CompletionCounter& operator=(const CompletionCounter&) = delete;

  void countDown() {
    if (remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      event->set();
      settled.store(1, std::memory_order_release);
    }
  }

  // 0 when the job is over, 1 when the time ran out first (or, with
  // messages, input arrived for the calling thread).
  int wait(uint32_t milliseconds, bool withMessages) {
    if (pollBriefly([this] { return settled.load(std::memory_order_acquire) != 0; })) return 0;
    const uint32_t start = zplat::getTickCount();
    for (;;) {
      if (settled.load(std::memory_order_acquire)) return 0;
      uint32_t elapsed = zplat::getTickCount() - start;
      if (elapsed >= milliseconds) return 1;
      uint32_t left = milliseconds - elapsed;
      bool set = withMessages ? zplat::waitWithMessages(*event, left) : event->wait(left);
      if (settled.load(std::memory_order_acquire)) return 0;
      if (!set) return 1;
      // Set, but the last thread has not finished its last step yet.
      zplat::yieldThread();
    }
  }
};

struct WorkerThread {
  ZUtils::MultiThreaded* job = nullptr;
  std::atomic<int>* abort = nullptr;
  std::atomic<int> done{0};
  int threadIndex = 0;
  std::atomic<int> state{kIdle};
  zplat::Thread* thread = nullptr;
  CompletionCounter* counter = nullptr;
  int threadCount = 0;
  ZUtils::WinThreadManager* manager = nullptr;
  ThreadCallback* callback = nullptr;
  void* callbackArgument = nullptr;

  Sequence<MessageNode> queueNodes{100};
  MessageNode* queueHead = nullptr;
  MessageNode* queueTail = nullptr;
  MessageNode* freeNodes = nullptr;
  std::atomic<int> pending{0};  // changed under the queue lock, polled without it
  zplat::Event wake{false};
  CriticalSection queueLock{CriticalSection::kDefaultSpin};

  // The pool's and the thread's own, counted from creation so that a thread
  // that starts late still finds its record.
  std::atomic<int> references{2};
  int appliedPriority = -1;
  // Serial number of the last job the pool gave this thread (pool side only).
  unsigned jobSerial = 0;

  static WorkerThread* create(ZUtils::WinThreadManager* manager) {
    void* p = alignedMalloc(sizeof(WorkerThread));
    if (!p) throw std::bad_alloc();
    WorkerThread* w;
    try {
      w = new (p) WorkerThread();
    } catch (...) {
      alignedFree(p);
      throw;
    }
    try {
      // The first message block is taken here, where a failure can still be
      // reported: later posts reuse its nodes (a thread never has more than
      // one message and a quit pending), so posting does not allocate.
      MessageNode* n = w->queueNodes.newElement();
      n->next = nullptr;
      w->freeNodes = n;
    } catch (...) {
      w->~WorkerThread();
      alignedFree(p);
      throw;
    }
    w->manager = manager;
    return w;
  }

  void release() {
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      this->~WorkerThread();
      alignedFree(this);
    }
  }

  void postMessage(int code) {
    {
      CriticalSectionGuard guard(queueLock);  // spinEnter; left also when a block cannot be had
      MessageNode* n = freeNodes;
      if (n)
        freeNodes = n->next;
      else
        n = queueNodes.newElement();
      n->code = code;
      n->next = nullptr;
      if (queueTail)
        queueTail->next = n;
      else
        queueHead = n;
      queueTail = n;
      pending.store(pending.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    wake.set();
  }

  int takeMessage() {
    for (;;) {
      int code = 0;
      queueLock.spinEnter();
      if (MessageNode* n = queueHead) {
        queueHead = n->next;
        if (!queueHead) queueTail = nullptr;
        code = n->code;
        n->next = freeNodes;
        freeNodes = n;
        pending.store(pending.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
      } else {
        wake.reset();  // only under the lock, so no posted wake-up is lost
      }
      queueLock.leave();
      if (code) return code;
      if (!pollBriefly([this] { return pending.load(std::memory_order_relaxed) != 0; }))
        wake.wait(zplat::kWaitInfinite);
    }
  }
};

static_assert(alignof(WorkerThread) <= 128, "records are 128-byte aligned by alignedMalloc");

namespace {

// Runs body; an exception it throws is handed to report (as its text) and
// goes no further: one leaving a pool thread would end the host's process.
// True when none was thrown.
template <typename Body, typename Report>
bool runGuarded(Body body, Report report) {
  try {
    body();
    return true;
  } catch (const ZUtils::ExceptionMsg& e) {
    report(e.getMessage());
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("unknown exception");
  }
  return false;
}

void workerThreadMain(void* argument) {
  WorkerThread* w = static_cast<WorkerThread*>(argument);
  zplat::tlsSetValue(threadSlot(), w);
  w->state.exchange(kAssigned);
  for (;;) {
    int code = w->takeMessage();
    if (code == kRunJob) {
      w->state.exchange(kBusy);
      if (w->abort->load(std::memory_order_relaxed) == 0) {
        const bool ok = runGuarded(
            [w] {
              if (const char* name = w->job->getThreadName()) zplat::setThreadName(name);
              w->job->threadWork(w->abort, &w->done, w->threadIndex, w->threadCount);
            },
            [w](const char* what) {
              debugPrintf("[WinThreadManager] Job thread %i failed: %s\n", w->threadIndex, what);
            });
        if (!ok) {
          // The job has failed: the other threads take no new work, and the
          // caller learns it from runJob's result.
          w->counter->failed.store(1);
          int none = 0;
          w->abort->compare_exchange_strong(none, ZUtils::kJobFailed);
        }
      }
      // Idle before counting down: once the job's waiter sees the count reach
      // 0, every thread of the job is free for the next one. The record's job
      // fields may be handed out anew from here on, so keep the counter.
      CompletionCounter* counter = w->counter;
      w->state.exchange(kIdle);
      counter->countDown();
    } else if (code == kRunCallback) {
      w->state.exchange(kBusy);
      // Nobody waits for a callback: what it throws can only be reported.
      runGuarded(
          [w] {
            if (const char* name = w->callback->getThreadName()) zplat::setThreadName(name);
            w->callback->run(w->callbackArgument);
          },
          [](const char* what) { debugPrintf("[WinThreadManager] Callback failed: %s\n", what); });
      w->state.exchange(kIdle);
    } else if (code == kQuit) {
      debugPrintf("[WinThreadManager] Terminating thread %i\n", w->threadIndex);
      w->state.exchange(kExited);
      w->release();
      debugPrintf("[WinThreadManager] Thread is terminating\n");
      return;
    }
  }
}

long affinityEnabledValue() {
  std::string value;
  if (!zplat::getEnv("ZARN_USE_THREAD_AFFINITY", &value)) return 0;
  return std::atol(value.c_str());
}

}  // namespace

namespace ZUtils {

WinThreadManager::WinThreadManager() : threads_(10), counters_(10), lock_(0) {
  threadSlot();
  debugPrintf("[WinThreadManager] Constructor.\n");
  lowPriority_ = 0;
  stackSize_ = 0;
  initThreadAffinity();
}

WinThreadManager::~WinThreadManager() {
  debugPrintf("[WinThreadManager] Destructor.\n");
  terminateThreads(0);
}

void WinThreadManager::initThreadAffinity() { numaQueries_ = affinityEnabledValue() != 0; }

void WinThreadManager::setLowPriority(int lowPriority) { lowPriority_ = lowPriority; }

void WinThreadManager::setStackSize(int bytes) { stackSize_ = bytes; }

int WinThreadManager::getThreadIndex() {
  auto* w = static_cast<WorkerThread*>(zplat::tlsGetValue(threadSlot()));
  if (!w || w->manager != this) return -1;
  return w->threadIndex;
}

void WinThreadManager::applyPriority(WorkerThread* w) {
  int wanted = lowPriority_ ? 1 : 0;
  if (w->appliedPriority == wanted || !w->thread) return;
  zplat::setThreadPriority(w->thread, wanted ? zplat::ThreadPriority::BelowNormal : zplat::ThreadPriority::Normal);
  w->appliedPriority = wanted;
}

int WinThreadManager::getNumaNodeMasks(int* numUsedNodes, int* numProcessors, Table<NodeMask>* masks) {
  *numUsedNodes = 0;
  *numProcessors = 0;
  masks->count = 0;
  if (!numaQueries_) return 0;
  unsigned long highest = 0;
  if (!zplat::getNumaHighestNodeNumber(&highest)) return 0;
  int n = static_cast<int>(highest) + 1;
  if (highest == 0) return n;
  uint64_t processMask = 0;
  if (!zplat::getProcessAffinityMask(&processMask)) return n;
  int processors = __builtin_popcountll(processMask);
  int cumulative = 0;
  int used = 0;
  for (int i = 0; i < n; ++i) {
    uint64_t mask = 0;
    if (!zplat::getNumaNodeProcessorMask(static_cast<unsigned>(i), &mask)) {
      masks->count = 0;
      return n;
    }
    mask &= processMask;
    cumulative += __builtin_popcountll(mask);
    masks->append(NodeMask{mask, cumulative});
    if (mask) ++used;
  }
  *numUsedNodes = used;
  *numProcessors = processors;
  return n;
}

int WinThreadManager::chooseNode(const Table<NodeMask>& masks, int numProcessors, int* processor, int* node) {
  if (masks.count == 0) return -1;
  // Processors outside every node's mask cannot be given out: wrap at the
  // number the nodes hold when that is smaller.
  int limit = masks[masks.count - 1].cumulative;
  if (numProcessors < limit) limit = numProcessors;
  if (limit < 1) return -1;
  if (*processor >= limit) *processor = *node = 0;
  int chosen = -1;
  for (int i = *node; i < masks.count; ++i) {
    if (masks[i].cumulative > *processor) {
      chosen = i;
      break;
    }
  }
  *node = chosen;
  if (++*processor >= limit) *processor = *node = 0;
  return chosen;
}

WorkerThread* WinThreadManager::getFreeThread(JobProgress* progress, unsigned jobSerial) {
  lock_.enter();
  for (int i = 0; i < threads_.getCount(); ++i) {
    WorkerThread* w = *threads_[i];
    // A thread that already finished its part of this job is idle again, but
    // it must not take a second index: the job's threads run side by side and
    // each keeps its own done count.
    if (jobSerial != 0 && w->jobSerial == jobSerial) continue;
    if (w->state.load() == kIdle) {
      w->state.exchange(kAssigned);
      // Set under the lock: other callers of runJob read it here meanwhile.
      if (jobSerial != 0) w->jobSerial = jobSerial;
      lock_.leave();
      return w;
    }
  }
  WorkerThread* w = nullptr;
  try {
    w = WorkerThread::create(this);
    *threads_.newElement() = w;
  } catch (...) {
    lock_.leave();
    if (w) {
      w->release();
      w->release();
    }
    throw;
  }
  w->state.exchange(kStarting);
  if (jobSerial != 0) w->jobSerial = jobSerial;
  lock_.leave();
  w->thread = zplat::createThread(workerThreadMain, w, stackSize_ > 0 ? static_cast<size_t>(stackSize_) : 0);
  if (!w->thread) {
    debugPrintf("[WinThreadManager] Could not start a thread\n");
    // Never started: it stays in the list as exited, holding only the pool's reference.
    w->state.exchange(kExited);
    w->release();
    return nullptr;
  }
  if (progress && progress->wantsMessagePump()) {
    while (w->state.load() == kStarting) {
      progress->pumpMessages();
      zplat::sleepMs(1);
    }
  }
  return w;
}

CompletionCounter* WinThreadManager::getCompletionCounter(int n) {
  lock_.enter();
  CompletionCounter* c = nullptr;
  for (int i = 0; i < counters_.getCount() && !c; ++i)
    if (!counters_[i]->inUse) c = counters_[i];
  if (!c) {
    try {
      c = counters_.newElement();
    } catch (...) {
      lock_.leave();
      throw;
    }
  }
  c->inUse = 1;
  if (!c->event) c->event = new zplat::Event(true);
  c->remaining.exchange(n);
  c->failed.store(0);
  c->event->reset();
  c->settled.store(n < 1 ? 1 : 0, std::memory_order_relaxed);
  lock_.leave();
  return c;
}

int WinThreadManager::runJob(int numThreads, MultiThreaded* job, JobProgress* progress, int showProgress) {
  if (numThreads == 0) numThreads = defaultNumThreads();
  job->abort.store(0, std::memory_order_relaxed);
  job->completedBefore = 0;
  if (progress) {
    progress->print(0, 30000, "Setting up %i thread(s)\n", numThreads);
    progress->jobStarting();
  }

  int usedNodes = 0, processors = 0;
  Table<NodeMask> masks(100);
  getNumaNodeMasks(&usedNodes, &processors, &masks);

  // Several threads may run jobs on one pool at once.
  lock_.enter();
  if (++jobSerial_ == 0) ++jobSerial_;  // 0 means "no job"
  const unsigned serial = jobSerial_;
  lock_.leave();
  CompletionCounter* counter = getCompletionCounter(numThreads);
  std::vector<WorkerThread*> workers;
  workers.reserve(numThreads > 0 ? static_cast<size_t>(numThreads) : 0);
  int processor = 0, node = 0;
  // A failure to make a thread must not leave the threads already started
  // running a job whose caller has gone: the rest of the indices count as
  // finished, the started ones are waited for, then the failure is passed on
  // (thrown when the pool's own lists could not grow, else as the result).
  std::exception_ptr failure;
  bool threadMissing = false;
  for (int i = 0; i < numThreads; ++i) {
    WorkerThread* w = nullptr;
    if (!failure) {
      try {
        w = getFreeThread(progress, serial);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    if (!w) {
      threadMissing = true;
      counter->countDown();  // no thread for this index: nothing to wait for
      continue;
    }
    w->job = job;
    w->abort = &job->abort;
    w->done.store(0, std::memory_order_relaxed);
    w->counter = counter;
    w->threadCount = numThreads;
    w->threadIndex = i;
    w->callback = nullptr;
    w->callbackArgument = nullptr;
    applyPriority(w);
    if (usedNodes != 0) {
      int chosen = chooseNode(masks, processors, &processor, &node);
      if (chosen >= 0) zplat::setThreadAffinity(w->thread, masks[chosen].mask);
    }
    workers.push_back(w);
    w->postMessage(kRunJob);
  }
  masks.freeMem();

  for (;;) {
    bool pump = progress && progress->wantsMessagePump();
    if (counter->wait(kWaitStepMs, pump) == 0) break;
    if (!progress) continue;
    if (pump) progress->pumpMessages();
    if (showProgress) {
      int total = job->completedBefore;
      for (WorkerThread* w : workers) total += w->done.load(std::memory_order_relaxed);
      progress->setProgress(total);
    }
    if (int a = progress->getAbort()) job->abort.store(a, std::memory_order_relaxed);
  }

  const bool failed = threadMissing || counter->failed.load() != 0;
  lock_.enter();
  counter->inUse = 0;
  lock_.leave();

  if (progress) {
    progress->jobFinished();
    progress->print(0, 30000, "Threads completed\n");
    if (progress->wantsMessagePump()) progress->pumpMessages();
  }
  if (failure) std::rethrow_exception(failure);
  if (failed) job->abort.store(kJobFailed, std::memory_order_relaxed);
  return job->abort.load(std::memory_order_relaxed);
}

int WinThreadManager::runAsync(ThreadCallback* callback, void* argument) {
  WorkerThread* w = getFreeThread(nullptr, 0);
  if (!w) return -1;
  w->callback = callback;
  w->callbackArgument = argument;
  w->job = nullptr;
  w->abort = nullptr;
  w->counter = nullptr;
  w->done.store(0, std::memory_order_relaxed);
  w->threadIndex = 0;
  w->threadCount = 1;
  applyPriority(w);
  uint64_t processMask = 0;
  if (zplat::getProcessAffinityMask(&processMask)) zplat::setThreadAffinity(w->thread, processMask);
  w->postMessage(kRunCallback);
  return 0;
}

void WinThreadManager::terminateThreads(int force) {
  debugPrintf("[WinThreadManager] Terminating %i threads\n", threads_.getCount());
  for (int i = 0; i < threads_.getCount(); ++i) {
    WorkerThread* w = *threads_[i];
    w->postMessage(kQuit);
    debugPrintf("[WinThreadManager] Waiting for ZGL thread to finish...\n");
    const uint32_t start = zplat::getTickCount();
    while (w->state.load() != kExited && zplat::getTickCount() - start < kQuitTimeoutMs) {
      if (!force) zplat::dispatchOneMessage();
      zplat::sleepMs(1);
    }
    zplat::Thread* thread = w->thread;
    if (w->state.load() != kExited) {
      debugPrintf("[WinThreadManager] Thread did not terminate for the timeout interval\n");
      // Never killed, also with force: it may hold a lock. It keeps its own
      // reference to its record and ends by itself once it reads the quit.
      if (force) zplat::terminateThread(thread, 0xFFFFFFFFu);
      zplat::detachThread(thread);
    } else if (thread) {
      zplat::joinThread(thread);
    }
    w->release();
  }
  lock_.enter();
  threads_.freeAll();
  counters_.freeAll();
  lock_.leave();
  debugPrintf("[WinThreadManager] All threads terminated\n");
}

}  // namespace ZUtils

ZUtils::ThreadManager* newThreadManager() { return new ZUtils::WinThreadManager(); }

void deleteThreadManager(ZUtils::ThreadManager* manager) { delete static_cast<ZUtils::WinThreadManager*>(manager); }
