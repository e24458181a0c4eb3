#pragma once
// The machine's own answers to the NUMA and affinity queries of numa.h and
// affinity.h. The queries themselves are defined in topology.cpp alone, which
// asks these; the tests link a fake topology in its place
// (platform/testing/numa.h), which asks these while no fake is installed.

#include <cstdint>

#include "platform/thread.h"

namespace zplat {
namespace machine {

bool numaHighestNodeNumber(unsigned long* highestNode);
bool numaNodeProcessorMask(unsigned node, uint64_t* processorMask);
bool processAffinityMask(uint64_t* mask);
bool setThreadAffinity(Thread* thread, uint64_t mask);

}  // namespace machine
}  // namespace zplat
