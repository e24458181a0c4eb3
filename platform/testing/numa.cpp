/*
 * Keeps one process-wide fake topology and affinity record behind a mutex. Each query takes the
 * lock and answers from the fake when one is installed. Otherwise it releases the lock before
 * asking the machine, so machine calls never run under it. Installing or removing a fake also
 * clears the record.
 */
#include "platform/testing/numa.h"

#include <memory>
#include <mutex>

#include "platform/affinity.h"
#include "platform/machine.h"
#include "platform/numa.h"

namespace zplat {
namespace {

struct FakeState {
  std::mutex lock;
  std::unique_ptr<FakeNumaTopology> topology;
  std::vector<uint64_t> record;
};

FakeState& fake() {
  static FakeState* s = new FakeState();  // never destroyed: usable during exit
  return *s;
}

}  // namespace

void setFakeNumaTopology(const FakeNumaTopology* topology) {
  FakeState& f = fake();
  std::lock_guard<std::mutex> g(f.lock);
  // A copy, so the caller's topology need not outlive the call.
  f.topology = topology ? std::make_unique<FakeNumaTopology>(*topology) : nullptr;
  f.record.clear();
}

std::vector<uint64_t> fakeAffinityRecord() {
  FakeState& f = fake();
  std::lock_guard<std::mutex> g(f.lock);
  return f.record;
}

// The queries, in place of platform/topology.cpp's.

bool getNumaHighestNodeNumber(unsigned long* highestNode) {
  if (!highestNode) return false;
  {
    FakeState& f = fake();
    std::lock_guard<std::mutex> g(f.lock);
    if (f.topology) {
      if (f.topology->nodeMasks.empty()) return false;
      *highestNode = f.topology->nodeMasks.size() - 1;
      return true;
    }
  }
  return machine::numaHighestNodeNumber(highestNode);
}

bool getNumaNodeProcessorMask(unsigned node, uint64_t* processorMask) {
  if (!processorMask) return false;
  {
    FakeState& f = fake();
    std::lock_guard<std::mutex> g(f.lock);
    if (f.topology) {
      if (node >= f.topology->nodeMasks.size() || static_cast<int>(node) == f.topology->failNodeQuery) return false;
      *processorMask = f.topology->nodeMasks[node];
      return true;
    }
  }
  return machine::numaNodeProcessorMask(node, processorMask);
}

bool getProcessAffinityMask(uint64_t* mask) {
  if (!mask) return false;
  {
    FakeState& f = fake();
    std::lock_guard<std::mutex> g(f.lock);
    if (f.topology) {
      if (f.topology->processMask == 0) return false;
      *mask = f.topology->processMask;
      return true;
    }
  }
  return machine::processAffinityMask(mask);
}

bool setThreadAffinity(Thread* thread, uint64_t mask) {
  // Null threads and empty masks are refused before the fake is consulted, with or without one
  // installed.
  if (!thread || mask == 0) return false;
  {
    FakeState& f = fake();
    std::lock_guard<std::mutex> g(f.lock);
    if (f.topology) {
      // Recorded under the lock, so fakeAffinityRecord sees the masks in the order the calls took
      // it.
      f.record.push_back(mask);
      return true;
    }
  }
  return machine::setThreadAffinity(thread, mask);
}

}  // namespace zplat
