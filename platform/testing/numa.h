#pragma once
// A NUMA topology for tests, so that node placement can be checked on any
// machine. A program that links this library (zplatform_testing, tests only)
// gets the NUMA and affinity queries of platform/numa.h and
// platform/affinity.h from here, in place of platform/topology.cpp: while a
// fake topology is installed they answer from it, and thread affinities are
// recorded instead of applied (they would name processors the machine may
// not have); without one, they answer as the machine does.

#include <cstdint>
#include <vector>

namespace zplat {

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

}  // namespace zplat
