/*
 * Each Thread handle holds two references, one for the caller and one for the new thread.
 * threadStart drops its reference once it has published its kernel id and applied any pending
 * priority; joinThread or detachThread drops the other. Priority is set through per-thread nice
 * values relative to the process's nice value at first use. A priority set before the thread knows
 * its id is left for the thread to apply.
 */
#include "platform/thread.h"

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "platform/machine.h"
#include "platform/thread_internal.h"

namespace zplat {
namespace {

// How much lower (in nice steps) a below-normal thread runs.
constexpr int kBelowNormalNiceStep = 2;

int baseNice() {
  // The nice value of the process at first use is "normal".
  static const int base = [] {
    errno = 0;
    int n = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    // getpriority may rightly return -1, so only errno tells a failure; a failure counts as nice
    // 0.
    return errno ? 0 : n;
  }();
  return base;
}

int niceFor(ThreadPriority p) {
  int n = baseNice();
  if (p == ThreadPriority::BelowNormal) n += kBelowNormalNiceStep;
  // Capped at the lowest priority: a base of 18 gives 20, which is kept at 19.
  return n > 19 ? 19 : n;
}

bool applyNice(int tid, int nice) {
  // On Linux the nice value of PRIO_PROCESS with a thread id is per thread.
  return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

void releaseHandle(Thread* t) {
  // Whichever of the two holders drops the last reference frees the handle.
  if (t->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete t;
}

void* threadStart(void* arg) {
  Thread* t = static_cast<Thread*>(arg);
  // Copied before the handle is released, since a join or detach may then free it at once.
  ThreadFunction fn = t->fn;
  void* argument = t->argument;
  t->tid.store(static_cast<int>(syscall(SYS_gettid)), std::memory_order_seq_cst);
  int pending = t->pendingPriority.load(std::memory_order_seq_cst);
  // The seq_cst store of tid and load of pendingPriority pair with the opposite order in
  // setThreadPriority. So at least one side sees the other's write and applies the priority.
  if (pending >= 0) applyNice(t->tid.load(std::memory_order_relaxed), niceFor(static_cast<ThreadPriority>(pending)));
  releaseHandle(t);
  fn(argument);
  return nullptr;
}

size_t pageSize() {
  long p = sysconf(_SC_PAGESIZE);
  return p > 0 ? static_cast<size_t>(p) : 4096;
}

size_t minimumStack() {
#ifdef _SC_THREAD_STACK_MIN
  long m = sysconf(_SC_THREAD_STACK_MIN);
  if (m > 0) return static_cast<size_t>(m);
#endif
  return PTHREAD_STACK_MIN;
}

}  // namespace

size_t effectiveStackSize(size_t requested) {
  if (requested == 0) return 0;
  size_t size = requested < minimumStack() ? minimumStack() : requested;
  size_t page = pageSize();
  // With a 16384-byte minimum and 4096-byte pages, 10000 gives 16384 and 20000 gives 20480.
  return (size + page - 1) / page * page;
}

Thread* machine::createThread(ThreadFunction fn, void* argument, size_t stackSizeBytes) {
  if (!fn) return nullptr;
  Thread* t = new Thread();
  t->fn = fn;
  t->argument = argument;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    delete t;
    return nullptr;
  }
  size_t stack = effectiveStackSize(stackSizeBytes);
  bool ok = stack == 0 || pthread_attr_setstacksize(&attr, stack) == 0;
  ok = ok && pthread_create(&t->handle, &attr, threadStart, t) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) {
    // No thread holds a reference when pthread_create has failed, so the handle is freed directly.
    delete t;
    return nullptr;
  }
  return t;
}

bool joinThread(Thread* thread) {
  if (!thread) return false;
  bool ok = pthread_join(thread->handle, nullptr) == 0;
  releaseHandle(thread);
  return ok;
}

void detachThread(Thread* thread) {
  if (!thread) return;
  pthread_detach(thread->handle);
  releaseHandle(thread);
}

bool setThreadPriority(Thread* thread, ThreadPriority priority) {
  if (!thread) return false;
  thread->pendingPriority.store(static_cast<int>(priority), std::memory_order_seq_cst);
  int tid = thread->tid.load(std::memory_order_seq_cst);
  if (tid == 0) return true;  // applied by the thread when it starts
  return applyNice(tid, niceFor(priority));
}

bool terminateThread(Thread*, uint32_t) {
  errno = ENOTSUP;
  return false;
}

void setThreadName(const char* name) {
  if (!name) return;
  char cut[16];
  // Linux thread names hold 15 characters plus the terminator.
  std::strncpy(cut, name, sizeof(cut) - 1);
  cut[sizeof(cut) - 1] = '\0';
  pthread_setname_np(pthread_self(), cut);
}

void getThreadName(char* buffer, size_t bufferSize) {
  if (!buffer || bufferSize == 0) return;
  char name[16] = {0};
  if (pthread_getname_np(pthread_self(), name, sizeof(name)) != 0) name[0] = '\0';
  std::strncpy(buffer, name, bufferSize - 1);
  buffer[bufferSize - 1] = '\0';
}

}  // namespace zplat
