#pragma once
// What the machine itself does for the calls the tests' seams
// (platform/testing) take the place of. Those calls are defined in files of
// their own that do nothing but ask these: the NUMA and affinity queries of
// numa.h and affinity.h in topology.cpp, createThread of thread.h in
// thread_create.cpp. A program that links zplatform_testing gets them from
// there instead, and the seams ask these where no test has set them.

#include <cstddef>
#include <cstdint>

#include "platform/thread.h"

namespace zplat {
namespace machine {

bool numaHighestNodeNumber(unsigned long* highestNode);
bool numaNodeProcessorMask(unsigned node, uint64_t* processorMask);
bool processAffinityMask(uint64_t* mask);
bool setThreadAffinity(Thread* thread, uint64_t mask);

Thread* createThread(ThreadFunction fn, void* argument, size_t stackSizeBytes);

}  // namespace machine
}  // namespace zplat
