#pragma once
// NUMA topology of the machine: the highest node number and each node's
// processors, read from /sys/devices/system/node. Processors are counted in a
// 64-bit mask (processor i is bit i); processors from 64 on are not seen.
// Tests inject a fake topology so that node placement can be checked on any
// machine.

#include <cstdint>
#include <string>
#include <vector>

namespace zplat {

// False when the topology cannot be read (no NUMA information).
bool getNumaHighestNodeNumber(unsigned long* highestNode);

// Processors of one node. False for a node above the highest one or when the
// node's processor list cannot be read; a node without processors gives 0.
bool getNumaNodeProcessorMask(unsigned node, uint64_t* processorMask);

// Parses a kernel CPU list such as "0-3,8,10-11" into a mask of the
// processors below 64. False on malformed text.
bool parseCpuList(const std::string& text, uint64_t* mask);

// Highest number in a kernel list such as "0-1" or "0,2". False on malformed
// or empty text.
bool parseHighestInList(const std::string& text, unsigned long* highest);

// A topology for tests. While one is installed, the NUMA queries and the
// process affinity mask (platform/affinity.h) answer from it, and thread
// affinities are recorded instead of applied (they would name processors the
// machine may not have).
struct FakeNumaTopology {
  uint64_t processMask = 0;         // 0: the process mask cannot be read
  std::vector<uint64_t> nodeMasks;  // one per node; empty: no NUMA information
  int failNodeQuery = -1;           // node whose processor query fails, -1 none
};

// Installs a copy of the topology (null restores the machine's) and clears
// the affinity record.
void setFakeNumaTopology(const FakeNumaTopology* topology);

// Affinity masks set on threads since the fake topology was installed, in
// the order they were set.
std::vector<uint64_t> fakeAffinityRecord();

namespace detail {
// Used by the affinity code while a fake topology is installed.
bool fakeTopologyActive();
bool fakeProcessMask(uint64_t* mask);
void recordFakeAffinity(uint64_t mask);
}  // namespace detail

}  // namespace zplat
