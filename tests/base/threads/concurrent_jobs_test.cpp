// Several threads running jobs on one pool at the same time (as the
// subdivision of voxels that a renderer's own workers ask for does). Run
// under ThreadSanitizer as well: the pool's job numbering must not race.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/threads/multi_threaded_for.h"
#include "base/threads/thread_manager.h"

namespace {

class CountingJob : public ZUtils::MultiThreadedFor {
 public:
  explicit CountingJob(int n) : hits(static_cast<size_t>(n)) {}
  void process(int item, std::atomic<int>*, int, int) override { hits[item].fetch_add(1); }
  const char* getThreadName() override { return nullptr; }
  std::vector<std::atomic<int>> hits;
};

}  // namespace

TEST(ConcurrentJobs, EightCallersShareOnePool) {
  ZUtils::ThreadManager* pool = newThreadManager();
  const int kCallers = 8, kJobs = 40, kItems = 16;
  std::atomic<int> bad{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&] {
      for (int j = 0; j < kJobs; ++j) {
        CountingJob job(kItems);
        if (job.run(pool, kItems, 3, nullptr, 0) != 0) ++bad;
        for (auto& h : job.hits)
          if (h.load() != 1) ++bad;
      }
    });
  }
  for (auto& t : callers) t.join();
  deleteThreadManager(pool);
  EXPECT_EQ(bad.load(), 0);
}
