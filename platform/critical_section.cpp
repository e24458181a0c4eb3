/*
 * Builds a recursive critical section on a pthread mutex, storing a spin count and a flag that
 * deletion checks; enter tries without blocking before it waits.
 */
#include "platform/critical_section.h"

#include <cstdlib>

namespace zplat {
namespace {

void initRecursive(CriticalSectionData* cs, uint32_t spinCount) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  // A section that cannot be created aborts the process instead of leaving a mutex that cannot be
  // used.
  if (pthread_mutex_init(&cs->mutex, &attr) != 0) std::abort();
  pthread_mutexattr_destroy(&attr);
  cs->spinCount = spinCount;
  cs->initialized = 1;
}

}  // namespace

void initializeCriticalSection(CriticalSectionData* cs) {
  if (!cs) return;
  initRecursive(cs, 0);
}

bool initializeCriticalSectionAndSpinCount(CriticalSectionData* cs, uint32_t spinCount) {
  if (!cs) return false;
  initRecursive(cs, spinCount);
  return true;
}

void enterCriticalSection(CriticalSectionData* cs) {
  // With spin count 0 this goes straight to the blocking lock; with 4, up to four trylocks run
  // back to back.
  for (uint32_t i = 0; i < cs->spinCount; ++i) {
    if (pthread_mutex_trylock(&cs->mutex) == 0) return;
  }
  pthread_mutex_lock(&cs->mutex);
}

bool tryEnterCriticalSection(CriticalSectionData* cs) { return pthread_mutex_trylock(&cs->mutex) == 0; }

void leaveCriticalSection(CriticalSectionData* cs) { pthread_mutex_unlock(&cs->mutex); }

void deleteCriticalSection(CriticalSectionData* cs) {
  // The flag makes a second delete, or one before init, do nothing.
  if (!cs || !cs->initialized) return;
  pthread_mutex_destroy(&cs->mutex);
  cs->initialized = 0;
}

}  // namespace zplat
