// The NUMA and affinity queries, answered by the machine. Alone in this file
// so that the tests' fake topology (platform/testing/numa.cpp) takes its
// place at link time.
#include "platform/affinity.h"
#include "platform/machine.h"
#include "platform/numa.h"

namespace zplat {

bool getNumaHighestNodeNumber(unsigned long* highestNode) { return machine::numaHighestNodeNumber(highestNode); }

bool getNumaNodeProcessorMask(unsigned node, uint64_t* processorMask) {
  return machine::numaNodeProcessorMask(node, processorMask);
}

bool getProcessAffinityMask(uint64_t* mask) { return machine::processAffinityMask(mask); }

bool setThreadAffinity(Thread* thread, uint64_t mask) { return machine::setThreadAffinity(thread, mask); }

}  // namespace zplat
