// NUMA topology, processor affinity and processor count of the platform layer.

#include <gtest/gtest.h>

#include <string>

#include "platform/affinity.h"
#include "platform/event.h"
#include "platform/numa.h"
#include "platform/testing/numa.h"
#include "platform/thread.h"

namespace {

// parseCpuList turns comma-separated numbers and ranges into a 64-bit mask. For example,
// "0-3,8-11\n" sets bits 0 to 3 and 8 to 11, giving 0xF0F, with the trailing newline allowed.
// Empty text is valid and gives 0. A reversed range, a letter, an open range or an empty item
// fails. In "62-66" only bits 62 and 63 are kept.
TEST(PlatformNuma, CpuListParsing) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t mask;
  } cases[] = {
      {"0", true, 0x1},
      {"0-3", true, 0xF},
      {"0-3,8-11\n", true, 0xF0F},
      {"1,3,5", true, 0x2A},
      {"", true, 0},
      {"62-66", true, 0xC000000000000000ull},  // processors from 64 on are not seen
      {"3-1", false, 0},
      {"a", false, 0},
      {"0-", false, 0},
      {"0,,1", false, 0},
  };
  for (const Case& c : cases) {
    // A value no successful parse in the table produces, so each success must overwrite it; on
    // failure the mask is not checked.
    uint64_t mask = 0xDEAD;
    EXPECT_EQ(zplat::parseCpuList(c.text, &mask), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(mask, c.mask) << c.text;
    }
  }
}

// parseHighestInList yields the largest number in the list, whatever the order: "3,0-1" gives 3.
// Unlike parseCpuList, empty text fails here.
TEST(PlatformNuma, HighestNodeParsing) {
  struct Case {
    const char* text;
    bool ok;
    unsigned long highest;
  } cases[] = {{"0", true, 0},     {"0-1\n", true, 1}, {"0,2", true, 2},
               {"3,0-1", true, 3}, {"", false, 0},     {"x", false, 0}};
  for (const Case& c : cases) {
    unsigned long h = 99;
    EXPECT_EQ(zplat::parseHighestInList(c.text, &h), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(h, c.highest) << c.text;
    }
  }
}

TEST(PlatformNuma, FakeTopologyAnswersTheQueriesAndRecordsAffinity) {
  zplat::FakeNumaTopology fake;
  fake.processMask = 0xFF;
  fake.nodeMasks = {0x0F, 0xF0};
  // The fake answers the NUMA and affinity queries: two node masks make the highest node 1, and
  // node 2 lies outside the list.
  zplat::setFakeNumaTopology(&fake);
  unsigned long highest = 0;
  ASSERT_TRUE(zplat::getNumaHighestNodeNumber(&highest));
  EXPECT_EQ(highest, 1u);
  uint64_t mask = 0;
  ASSERT_TRUE(zplat::getNumaNodeProcessorMask(1, &mask));
  EXPECT_EQ(mask, 0xF0u);
  EXPECT_FALSE(zplat::getNumaNodeProcessorMask(2, &mask));
  ASSERT_TRUE(zplat::getProcessAffinityMask(&mask));
  EXPECT_EQ(mask, 0xFFu);

  zplat::Event go(true);
  // The thread blocks on the event, so it is still alive when its affinity is set.
  zplat::Thread* t =
      zplat::createThread([](void* e) { static_cast<zplat::Event*>(e)->wait(zplat::kWaitInfinite); }, &go, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(zplat::setThreadAffinity(t, 0xF0));
  go.set();
  zplat::joinThread(t);
  // With the fake installed, the affinity call is recorded, and the record holds the one mask
  // given.
  EXPECT_EQ(zplat::fakeAffinityRecord(), (std::vector<uint64_t>{0xF0}));

  fake.nodeMasks.clear();
  fake.processMask = 0;
  // Installing the fake again, now with no nodes and an empty process mask, makes both queries
  // fail and starts an empty record.
  zplat::setFakeNumaTopology(&fake);
  EXPECT_FALSE(zplat::getNumaHighestNodeNumber(&highest));
  EXPECT_FALSE(zplat::getProcessAffinityMask(&mask));
  EXPECT_TRUE(zplat::fakeAffinityRecord().empty());
  // The fake is uninstalled before the local `fake` goes out of scope.
  zplat::setFakeNumaTopology(nullptr);
}

TEST(PlatformAffinity, ProcessorCountFollowsTheProcessMask) {
  uint64_t mask = 0;
  ASSERT_TRUE(zplat::getProcessAffinityMask(&mask));
  int count = zplat::getProcessorCount();
  EXPECT_GE(count, 1);
  // A 64-bit mask can describe at most 64 processors, so the two counts are compared only up to
  // that size.
  if (count <= 64) {
    EXPECT_EQ(count, __builtin_popcountll(mask));
  }
}

TEST(PlatformAffinity, ThreadTakesTheProcessMaskButNotAnEmptyOne) {
  uint64_t mask = 0;
  ASSERT_TRUE(zplat::getProcessAffinityMask(&mask));
  zplat::Event go(true);
  zplat::Thread* t =
      zplat::createThread([](void* e) { static_cast<zplat::Event*>(e)->wait(zplat::kWaitInfinite); }, &go, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(zplat::setThreadAffinity(t, mask));
  // An empty mask is refused, after the full process mask has been accepted.
  EXPECT_FALSE(zplat::setThreadAffinity(t, 0));
  go.set();
  zplat::joinThread(t);
}

TEST(PlatformNuma, MachineTopologyIsConsistentWhenPresent) {
  unsigned long highest = 0;
  if (!zplat::getNumaHighestNodeNumber(&highest)) GTEST_SKIP() << "no NUMA information on this machine";
  uint64_t all = 0;
  for (unsigned long i = 0; i <= highest; ++i) {
    uint64_t m = 0;
    // A node number in range may have no mask; such a node is skipped. Masks that are found must
    // not overlap.
    if (zplat::getNumaNodeProcessorMask(static_cast<unsigned>(i), &m)) {
      EXPECT_EQ(all & m, 0u) << "nodes share no processor";
      all |= m;
    }
  }
  uint64_t m = 0;
  // One past the highest node must be refused.
  EXPECT_FALSE(zplat::getNumaNodeProcessorMask(static_cast<unsigned>(highest + 1), &m));
  EXPECT_NE(all, 0u);
}

}  // namespace
