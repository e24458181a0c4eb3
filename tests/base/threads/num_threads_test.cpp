// The default thread count and ZARN_NUM_THREADS.

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

#include "base/testing/num_threads.h"
#include "base/threads/thread_manager.h"
#include "platform/affinity.h"
#include "platform/environment.h"
#include "pool_test_util.h"

namespace {

TEST(NumThreads, ParseTable) {
  struct Case {
    const char* value;
    int processors;
    int expected;
  } cases[] = {
      {"4", 8, 4},
      {"0", 8, 8},
      {"-3", 8, 8},
      {"abc", 8, 8},
      {nullptr, 8, 8},
      {"", 2, 2},
      {"  7", 2, 7},
      {"12x", 2, 12},
      {"1", 2, 1},
      {"4", 0, 4},
      {nullptr, 0, 1},
      {"99999999999999999999", 2, INT_MAX},
      {"-99999999999999999999", 2, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parseNumThreads(c.value, c.processors), c.expected) << (c.value ? c.value : "(unset)");
}

// Each test starts with the count not yet read and leaves the variable and
// the count as it found them, so that the tests of one process do not see
// each other's values.
class DefaultNumThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    hadValue_ = zplat::getEnv("ZARN_NUM_THREADS", &saved_);
    resetDefaultNumThreadsForTests();
  }
  void TearDown() override {
    zplat::setEnv("ZARN_NUM_THREADS", hadValue_ ? saved_.c_str() : nullptr);
    resetDefaultNumThreadsForTests();
  }

 private:
  bool hadValue_ = false;
  std::string saved_;
};

TEST_F(DefaultNumThreads, UnsetGivesTheProcessorCount) {
  zplat::setEnv("ZARN_NUM_THREADS", nullptr);
  EXPECT_EQ(defaultNumThreads(), zplat::getProcessorCount());
}

TEST_F(DefaultNumThreads, ValueIsReadOnFirstUseOnly) {
  zplat::setEnv("ZARN_NUM_THREADS", "3");
  EXPECT_EQ(defaultNumThreads(), 3);
  zplat::setEnv("ZARN_NUM_THREADS", "5");
  EXPECT_EQ(defaultNumThreads(), 3);
}

TEST_F(DefaultNumThreads, RunJobWithZeroThreadsUsesTheDefault) {
  zplat::setEnv("ZARN_NUM_THREADS", "3");
  ZUtils::ThreadManager* m = newThreadManager();
  pooltest::RecordingJob job(m);
  EXPECT_EQ(m->runJob(0, &job, nullptr, 0), 0);
  EXPECT_EQ(job.calls.load(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(job.counts[i], 3) << i;
    EXPECT_EQ(job.indexSeen[i], i) << i;
  }
  deleteThreadManager(m);
}

}  // namespace
