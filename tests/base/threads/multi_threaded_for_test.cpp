// The parallel-for job: every item once, counts, reuse.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "base/exception_msg.h"
#include "base/threads/multi_threaded_for.h"
#include "base/threads/thread_manager.h"
#include "pool_test_util.h"

namespace {

class CountingJob final : public ZUtils::MultiThreadedFor {
 public:
  explicit CountingJob(int capacity) : hits(capacity) {}
  void process(int item, std::atomic<int>*, int threadIndex, int numThreads) override {
    if (item < 0 || item >= static_cast<int>(hits.size()) || threadIndex < 0 || threadIndex >= numThreads)
      bad.fetch_add(1);
    else
      hits[item].fetch_add(1, std::memory_order_relaxed);
  }
  const char* getThreadName() override { return nullptr; }
  void clear() {
    for (auto& h : hits) h.store(0);
  }
  std::vector<std::atomic<int>> hits;
  std::atomic<int> bad{0};
};

struct Pool {
  ZUtils::ThreadManager* m = newThreadManager();
  ~Pool() { deleteThreadManager(m); }
};

TEST(MultiThreadedFor, EachItemExactlyOnce) {
  struct Case {
    int count, threads;
  } cases[] = {{0, 3}, {1, 1}, {3, 8}, {7, 2}, {100000, 4}};
  Pool pool;
  for (const Case& c : cases) {
    CountingJob job(c.count + 8);
    EXPECT_EQ(job.run(pool.m, c.count, c.threads, nullptr, 0), 0) << c.count;
    for (int i = 0; i < c.count + 8; ++i)
      ASSERT_EQ(job.hits[i].load(), i < c.count ? 1 : 0) << c.count << " item " << i;
    EXPECT_EQ(job.bad.load(), 0);
    EXPECT_GE(job.next.load(), c.count) << "the counter ends at or above count";
  }
}

TEST(MultiThreadedFor, OneJobObjectRunsAgainWithANewCount) {
  Pool pool;
  CountingJob job(8);
  EXPECT_EQ(job.run(pool.m, 5, 3, nullptr, 0), 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(job.hits[i].load(), i < 5 ? 1 : 0);
  job.clear();
  EXPECT_EQ(job.run(pool.m, 3, 3, nullptr, 0), 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(job.hits[i].load(), i < 3 ? 1 : 0);
}

class DoneCountJob final : public ZUtils::MultiThreadedFor {
 public:
  int threadWork(std::atomic<int>* abort, std::atomic<int>* done, int threadIndex, int numThreads) override {
    int r = MultiThreadedFor::threadWork(abort, done, threadIndex, numThreads);
    totalDone.fetch_add(done->load());
    return r;
  }
  void process(int, std::atomic<int>*, int, int) override { processed.fetch_add(1); }
  const char* getThreadName() override { return nullptr; }
  std::atomic<int> totalDone{0}, processed{0};
};

TEST(MultiThreadedFor, DoneCountsAddUpToTheItems) {
  Pool pool;
  DoneCountJob job;
  EXPECT_EQ(job.run(pool.m, 1000, 4, nullptr, 0), 0);
  EXPECT_EQ(job.processed.load(), 1000);
  EXPECT_EQ(job.totalDone.load(), 1000);
}

class PresetAbortJob final : public ZUtils::MultiThreadedFor {
 public:
  int threadWork(std::atomic<int>* abort, std::atomic<int>* done, int threadIndex, int numThreads) override {
    abort->store(7);  // as if the host asked to stop before any item
    return MultiThreadedFor::threadWork(abort, done, threadIndex, numThreads);
  }
  void process(int, std::atomic<int>*, int, int) override { processed.fetch_add(1); }
  const char* getThreadName() override { return nullptr; }
  std::atomic<int> processed{0};
};

TEST(MultiThreadedFor, AnAbortedJobTakesNoItemAndReturnsTheValue) {
  Pool pool;
  PresetAbortJob job;
  EXPECT_EQ(job.run(pool.m, 1000, 1, nullptr, 0), 7);
  EXPECT_EQ(job.processed.load(), 0);
}

// Item throwAt throws; every item marks when it starts and when it ends.
class FailingItemJob final : public ZUtils::MultiThreadedFor {
 public:
  explicit FailingItemJob(int capacity) : started(capacity), finished(capacity) {}
  void process(int item, std::atomic<int>*, int, int) override {
    started[item].fetch_add(1);
    if (item == throwAt) throw ZUtils::ExceptionMsg("item %d failed", item);
    finished[item].fetch_add(1);
  }
  const char* getThreadName() override { return nullptr; }
  void clear() {
    for (auto& s : started) s.store(0);
    for (auto& f : finished) f.store(0);
  }
  int throwAt = -1;
  std::vector<std::atomic<int>> started, finished;
};

TEST(MultiThreadedFor, AnItemThatThrowsFailsTheRunAndKeepsWhatRan) {
  Pool pool;
  const int count = 2000;
  FailingItemJob job(count);
  job.throwAt = 50;
  EXPECT_EQ(job.run(pool.m, count, 4, nullptr, 0), ZUtils::kJobFailed);
  EXPECT_EQ(job.started[50].load(), 1);
  EXPECT_EQ(job.finished[50].load(), 0);
  for (int i = 0; i < count; ++i) {
    ASSERT_LE(job.started[i].load(), 1) << i;
    if (i != 50) {
      ASSERT_EQ(job.finished[i].load(), job.started[i].load()) << "item " << i << " ran to its end";
    }
  }
  // The same job object runs again, whole.
  job.clear();
  job.throwAt = -1;
  EXPECT_EQ(job.run(pool.m, count, 4, nullptr, 0), 0);
  for (int i = 0; i < count; ++i) ASSERT_EQ(job.finished[i].load(), 1) << i;
}

TEST(MultiThreadedFor, WithoutThreadsTheRunFailsWithTheItemsThatRanKept) {
  struct Case {
    int idle, asked, itemsRun;
  } cases[] = {{0, 4, 0}, {1, 4, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idle);
    Pool pool;
    CountingJob job(10);
    if (c.idle) {
      ASSERT_EQ(job.run(pool.m, 0, c.idle, nullptr, 0), 0);
    }
    {
      pooltest::NoNewThreads noThreads;
      EXPECT_EQ(job.run(pool.m, 10, c.asked, nullptr, 0), ZUtils::kJobFailed);
    }
    int run = 0;
    for (auto& h : job.hits) {
      EXPECT_LE(h.load(), 1);
      run += h.load();
    }
    EXPECT_EQ(run, c.itemsRun);
  }
}

}  // namespace
