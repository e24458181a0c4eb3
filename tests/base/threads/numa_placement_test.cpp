// Placement of a job's threads over NUMA nodes, on injected topologies.

#include <gtest/gtest.h>

#include <vector>

#include "base/threads/win_thread_manager.h"
#include "platform/environment.h"
#include "platform/testing/numa.h"
#include "pool_test_util.h"

namespace {

struct Placement {
  const char* name;
  const char* affinityEnv;  // null: unset
  uint64_t processMask;
  std::vector<uint64_t> nodes;
  int failNode;
  std::vector<uint64_t> expected;  // masks set on threads 0..9
};

class NumaPlacement : public ::testing::TestWithParam<Placement> {};

TEST_P(NumaPlacement, TenThreads) {
  const Placement& p = GetParam();
  zplat::setEnv("ZARN_USE_THREAD_AFFINITY", p.affinityEnv);
  zplat::FakeNumaTopology fake;
  fake.processMask = p.processMask;
  fake.nodeMasks = p.nodes;
  fake.failNodeQuery = p.failNode;
  zplat::setFakeNumaTopology(&fake);
  ZUtils::ThreadManager* m = newThreadManager();
  pooltest::RecordingJob job(m);
  EXPECT_EQ(m->runJob(10, &job, nullptr, 0), 0);
  EXPECT_EQ(job.calls.load(), 10);
  EXPECT_EQ(zplat::fakeAffinityRecord(), p.expected);
  deleteThreadManager(m);
  zplat::setFakeNumaTopology(nullptr);
}

const uint64_t A = 0x0F, B = 0xF0;

INSTANTIATE_TEST_SUITE_P(
    Topologies, NumaPlacement,
    ::testing::Values(
        Placement{"TwoNodesOfFour", "1", 0xFF, {A, B}, -1, {A, A, A, A, B, B, B, B, A, A}},
        Placement{"AffinityUnset", nullptr, 0xFF, {A, B}, -1, {}}, Placement{"AffinityZero", "0", 0xFF, {A, B}, -1, {}},
        Placement{"OneNode", "1", 0xFF, {0xFF}, -1, {}}, Placement{"NoNumaInformation", "1", 0xFF, {}, -1, {}},
        Placement{"NoProcessMask", "1", 0, {A, B}, -1, {}}, Placement{"NodeQueryFails", "1", 0xFF, {A, B}, 1, {}},
        // Only the process's processors count: two per node.
        Placement{"ProcessSubset", "1", 0x33, {A, B}, -1, {0x3, 0x3, 0x30, 0x30, 0x3, 0x3, 0x30, 0x30, 0x3, 0x3}},
        // A node without processors of the process is skipped.
        Placement{"EmptyMiddleNode",
                  "1",
                  0xF3,
                  {0x3, 0xC, 0xF0},
                  -1,
                  {0x3, 0x3, 0xF0, 0xF0, 0xF0, 0xF0, 0x3, 0x3, 0xF0, 0xF0}},
        // Processors outside every node: threads cycle over the covered ones.
        Placement{
            "UncoveredProcessors", "1", 0xFF, {0x3, 0xC}, -1, {0x3, 0x3, 0xC, 0xC, 0x3, 0x3, 0xC, 0xC, 0x3, 0x3}}),
    [](const ::testing::TestParamInfo<Placement>& info) { return std::string(info.param.name); });

TEST(NumaPlacementAsync, RunAsyncResetsTheThreadToTheWholeProcess) {
  zplat::FakeNumaTopology fake;
  fake.processMask = 0xFF;
  fake.nodeMasks = {A, B};
  zplat::setFakeNumaTopology(&fake);
  ZUtils::ThreadManager* m = newThreadManager();
  struct Nothing final : ThreadCallback {
    void run(void*) override {}
    const char* getThreadName() override { return nullptr; }
  } cb;
  EXPECT_EQ(m->runAsync(&cb, nullptr), 0);
  deleteThreadManager(m);
  EXPECT_EQ(zplat::fakeAffinityRecord(), (std::vector<uint64_t>{0xFF}));
  zplat::setFakeNumaTopology(nullptr);
}

}  // namespace
