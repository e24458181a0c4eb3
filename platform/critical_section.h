#pragma once
// Stand-in for the platform's critical section: a recursive lock that the
// owning thread may enter again, with a spin count used before blocking,
// a try-enter that never blocks, and explicit initialise/delete calls.

#include <pthread.h>

#include <cstdint>

namespace zplat {

// Storage of one critical section. Plain data: initialise it with one of the
// initialise functions before use and delete it when done.
struct CriticalSectionData {
  pthread_mutex_t mutex;
  uint32_t spinCount;
  int initialized;
};

// Initialises a recursive critical section without spinning.
void initializeCriticalSection(CriticalSectionData* cs);

// Initialises it with a spin count: enter first tries that many times without
// blocking before it waits. Returns true on success.
bool initializeCriticalSectionAndSpinCount(CriticalSectionData* cs, uint32_t spinCount);

// Blocks until the calling thread owns the section (again, when it already does).
void enterCriticalSection(CriticalSectionData* cs);

// Takes the section when it is free or already owned by the caller; never blocks.
bool tryEnterCriticalSection(CriticalSectionData* cs);

// Gives up one level of ownership.
void leaveCriticalSection(CriticalSectionData* cs);

// Releases the section's resources; it must not be owned any more.
// Deleting a section that was never initialised (or twice) does nothing.
void deleteCriticalSection(CriticalSectionData* cs);

}  // namespace zplat
