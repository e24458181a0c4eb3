/*
 * Reads and sets processor affinity as 64-bit masks through the scheduler's CPU sets, with bit i
 * standing for processor i; processors numbered 64 or higher never appear. The count prefers the
 * affinity set and falls back to the online count.
 */
#include "platform/affinity.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "platform/machine.h"
#include "platform/thread_internal.h"

namespace zplat {

bool machine::processAffinityMask(uint64_t* mask) {
  if (!mask) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(getpid(), sizeof(set), &set) != 0) return false;
  uint64_t m = 0;
  for (int i = 0; i < 64; ++i)
    if (CPU_ISSET(i, &set)) m |= uint64_t{1} << i;
  *mask = m;
  // An empty set is reported as failure even though the zero mask was written.
  return m != 0;
}

bool machine::setThreadAffinity(Thread* thread, uint64_t mask) {
  if (!thread || mask == 0) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int i = 0; i < 64; ++i)
    if (mask & (uint64_t{1} << i)) CPU_SET(i, &set);
  return pthread_setaffinity_np(thread->handle, sizeof(set), &set) == 0;
}

int getProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(getpid(), sizeof(set), &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace zplat
