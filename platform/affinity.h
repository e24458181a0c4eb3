#pragma once
// Processor affinity of the target platform as 64-bit masks (processor i is
// bit i), and the processor count the process may use.

#include <cstdint>

#include "platform/thread.h"

namespace zplat {

// Processors the process may run on. False when the mask cannot be read.
bool getProcessAffinityMask(uint64_t* mask);

// Restricts the thread to the processors of the mask. False when refused
// (an empty mask, or processors the process may not use).
bool setThreadAffinity(Thread* thread, uint64_t mask);

// Number of processors the process may run on (its affinity), at least 1:
// the machine's own count, also under the tests' fake topology.
int getProcessorCount();

}  // namespace zplat
