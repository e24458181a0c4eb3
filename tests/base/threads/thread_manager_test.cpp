// The worker pool: thread reuse, indices, priorities, progress, abort,
// termination and its diagnostics.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/containers/sequence.h"
#include "base/exception_msg.h"
#include "base/threads/multi_threaded_for.h"
#include "base/threads/thread_manager.h"
#include "platform/thread.h"
#include "pool_test_util.h"

namespace {

using pooltest::DebugRecorder;
using pooltest::MockProgress;
using pooltest::RecordingJob;
using ::testing::_;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrictMock;

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point t0) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

std::set<int> tidsOf(const RecordingJob& job, int n) { return std::set<int>(job.tids.begin(), job.tids.begin() + n); }

TEST(ThreadManager, EveryThreadRunsOnceWithItsIndex) {
  ZUtils::ThreadManager* m = newThreadManager();
  RecordingJob job(m);
  EXPECT_EQ(m->runJob(5, &job, nullptr, 0), 0);
  EXPECT_EQ(job.calls.load(), 5);
  EXPECT_EQ(tidsOf(job, 5).size(), 5u) << "five distinct threads";
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(job.counts[i], 5);
    EXPECT_EQ(job.indexSeen[i], i) << "getThreadIndex inside the job";
  }
  EXPECT_EQ(tidsOf(job, 5).count(pooltest::currentTid()), 0u) << "the caller only waits";
  deleteThreadManager(m);
}

TEST(ThreadManager, GetThreadIndexIsMinusOneOutsideThePool) {
  ZUtils::ThreadManager* m = newThreadManager();
  ZUtils::ThreadManager* other = newThreadManager();
  EXPECT_EQ(m->getThreadIndex(), -1);
  RecordingJob job(other);  // asks the other pool from this pool's threads
  m->runJob(2, &job, nullptr, 0);
  EXPECT_EQ(job.indexSeen[0], -1);
  EXPECT_EQ(job.indexSeen[1], -1);
  deleteThreadManager(other);
  deleteThreadManager(m);
}

TEST(ThreadManager, LaterJobsReuseIdleThreadsAndMakeOnlyTheMissingOnes) {
  ZUtils::ThreadManager* m = newThreadManager();
  RecordingJob first(m), second(m), third(m);
  m->runJob(3, &first, nullptr, 0);
  m->runJob(3, &second, nullptr, 0);
  EXPECT_EQ(tidsOf(second, 3), tidsOf(first, 3));
  m->runJob(5, &third, nullptr, 0);
  std::set<int> all = tidsOf(third, 5);
  EXPECT_EQ(all.size(), 5u);
  for (int tid : tidsOf(first, 3)) EXPECT_EQ(all.count(tid), 1u);
  deleteThreadManager(m);
}

TEST(ThreadManager, ZeroOrNegativeCountsRunNothingAndReturn) {
  ZUtils::ThreadManager* m = newThreadManager();
  RecordingJob job(m);
  EXPECT_EQ(m->runJob(-2, &job, nullptr, 0), 0);
  EXPECT_EQ(job.calls.load(), 0);
  deleteThreadManager(m);
}

// A parallel-for whose items mark a table and check that nothing is still
// running when runJob has returned.
class MarkJob final : public ZUtils::MultiThreadedFor {
 public:
  void process(int item, std::atomic<int>*, int, int) override {
    marks[item] += 1;  // plain: TSan reports any overlap with the caller
    // A little work, so that threads finish at different moments.
    volatile int spin = 0;
    for (int i = 0; i < (item % 3) * 50; ++i) spin = spin + i;
  }
  const char* getThreadName() override { return nullptr; }
  int marks[16] = {};
};

// A host whose message-pump query takes a varying moment: the job's threads
// then often finish before the caller starts to wait, which is when a late
// wake-up of the previous job could end the next one early.
class SlowQueryProgress final : public JobProgress {
 public:
  void setProgress(int) override {}
  int getAbort() override { return 0; }
  int wantsMessagePump() override {
    auto until = Clock::now() + std::chrono::microseconds(delayUs);
    while (Clock::now() < until) {
    }
    return 0;
  }
  void pumpMessages() override {}
  void print(int, int, const char*, ...) override {}
  void jobStarting() override {}
  void jobFinished() override {}
  int delayUs = 0;
};

TEST(ThreadManager, BackToBackJobsFinishEveryItemBeforeReturning) {
  ZUtils::ThreadManager* m = newThreadManager();
  MarkJob job;
  SlowQueryProgress progress;
  const int rounds = 10000;
  int failures = 0;
  for (int r = 0; r < rounds && failures < 5; ++r) {
    for (int& mark : job.marks) mark = 0;
    int items = 4 + r % 12;
    progress.delayUs = (r / 2) % 5 * 50;
    ASSERT_EQ(job.run(m, items, 2 + r % 3, r % 2 ? &progress : nullptr, 0), 0);
    for (int i = 0; i < 16; ++i) {
      int expected = i < items ? 1 : 0;
      if (job.marks[i] != expected) {
        ++failures;
        ADD_FAILURE() << "round " << r << " item " << i;
      }
    }
  }
  deleteThreadManager(m);
}

class NamedStackJob final : public ZUtils::MultiThreaded {
 public:
  int threadWork(std::atomic<int>*, std::atomic<int>*, int threadIndex, int) override {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack[threadIndex]);
      pthread_attr_destroy(&attr);
    }
    zplat::getThreadName(names[threadIndex], sizeof(names[threadIndex]));
    errno = 0;
    int n = getpriority(PRIO_PROCESS, static_cast<id_t>(pooltest::currentTid()));
    nice[threadIndex] = errno ? -100 : n;
    return 0;
  }
  const char* getThreadName() override { return "zarn-subdivision-worker"; }
  size_t stack[2] = {0, 0};
  char names[2][32] = {};
  int nice[2] = {-100, -100};
};

TEST(ThreadManager, StackSizeNameAndLowPriorityReachTheThreads) {
  errno = 0;
  const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  ZUtils::ThreadManager* m = newThreadManager();
  const int requested = (1 << 20) + 1;
  m->setStackSize(requested);
  m->setLowPriority(1);
  NamedStackJob job;
  m->runJob(2, &job, nullptr, 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(job.stack[i], zplat::effectiveStackSize(requested)) << i;
    EXPECT_STREQ(job.names[i], "zarn-subdivisio") << i;
    if (base <= 17) {
      EXPECT_GT(job.nice[i], base) << i;
    }
  }
  deleteThreadManager(m);
}

// A job that lasts long enough for several 200 ms waiting steps.
class SlowForJob final : public ZUtils::MultiThreadedFor {
 public:
  void process(int, std::atomic<int>* abort, int, int) override {
    if (abort->load() != 0) startedAfterAbort.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    finished.fetch_add(1);
  }
  const char* getThreadName() override { return nullptr; }
  int sleepMs = 1;
  std::atomic<int> finished{0};
  std::atomic<int> startedAfterAbort{0};
};

TEST(ThreadManager, ProgressInterfaceWithoutPumpOrProgressIsNeverPumpedNorReported) {
  ZUtils::ThreadManager* m = newThreadManager();
  StrictMock<MockProgress> progress;
  {
    InSequence order;
    EXPECT_CALL(progress, printText(0, 30000, "Setting up 2 thread(s)\n"));
    EXPECT_CALL(progress, jobStarting());
  }
  EXPECT_CALL(progress, wantsMessagePump()).WillRepeatedly(Return(0));
  EXPECT_CALL(progress, getAbort()).WillRepeatedly(Return(0));
  EXPECT_CALL(progress, jobFinished());
  EXPECT_CALL(progress, printText(0, 30000, "Threads completed\n"));
  SlowForJob job;
  job.sleepMs = 100;
  EXPECT_EQ(job.run(m, 9, 2, &progress, 0), 0);  // about 500 ms: two or three waiting steps
  EXPECT_EQ(job.finished.load(), 9);
  deleteThreadManager(m);
}

TEST(ThreadManager, NoProgressInterfaceStillFinishesLongJobs) {
  ZUtils::ThreadManager* m = newThreadManager();
  SlowForJob job;
  job.sleepMs = 100;
  EXPECT_EQ(job.run(m, 9, 2, nullptr, 1), 0);
  EXPECT_EQ(job.finished.load(), 9);
  deleteThreadManager(m);
}

TEST(ThreadManager, PumpsAndReportsFinishedItemsWhenAsked) {
  ZUtils::ThreadManager* m = newThreadManager();
  NiceMock<MockProgress> progress;
  SlowForJob job;
  job.sleepMs = 20;
  std::vector<int> reported;
  ON_CALL(progress, wantsMessagePump()).WillByDefault(Return(1));
  EXPECT_CALL(progress, printText(_, _, _)).Times(::testing::AnyNumber());
  EXPECT_CALL(progress, pumpMessages()).Times(::testing::AtLeast(2));
  EXPECT_CALL(progress, setProgress(_)).Times(::testing::AtLeast(1)).WillRepeatedly([&](int total) {
    EXPECT_LE(total, job.finished.load()) << "only items whose work has returned";
    reported.push_back(total);
  });
  {
    InSequence order;
    EXPECT_CALL(progress, jobFinished());
    EXPECT_CALL(progress, printText(0, 30000, "Threads completed\n"));
  }
  EXPECT_EQ(job.run(m, 60, 2, &progress, 1), 0);  // about 600 ms
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  deleteThreadManager(m);
}

TEST(ThreadManager, AbortValueIsReturnedAndStopsTheItems) {
  ZUtils::ThreadManager* m = newThreadManager();
  NiceMock<MockProgress> progress;
  ON_CALL(progress, getAbort()).WillByDefault(Return(5));
  SlowForJob job;
  job.sleepMs = 2;
  const int threads = 3;
  EXPECT_EQ(job.run(m, 100000, threads, &progress, 1), 5);
  EXPECT_EQ(job.abort.load(), 5);
  int finished = job.finished.load();
  EXPECT_LT(finished, 100000);
  // A thread may have taken its item just before the value reached it, but
  // takes none after that.
  EXPECT_LE(job.startedAfterAbort.load(), threads);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(job.finished.load(), finished) << "nothing runs after runJob returned";
  deleteThreadManager(m);
}

class NoteCallback final : public ThreadCallback {
 public:
  void run(void* argument) override {
    seenArgument = argument;
    tid = pooltest::currentTid();
    ran.store(1);
  }
  const char* getThreadName() override { return nullptr; }
  void* seenArgument = nullptr;
  int tid = 0;
  std::atomic<int> ran{0};
};

TEST(ThreadManager, RunAsyncReturnsAtOnceAndRunsOnAPoolThread) {
  ZUtils::ThreadManager* m = newThreadManager();
  NoteCallback cb;
  int argument = 0;
  EXPECT_EQ(m->runAsync(&cb, &argument), 0);
  while (!cb.ran.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(cb.seenArgument, &argument);
  EXPECT_NE(cb.tid, pooltest::currentTid());
  deleteThreadManager(m);
}

class StuckCallback final : public ThreadCallback {
 public:
  void run(void*) override {
    started.store(1);
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    finished.store(1);
  }
  const char* getThreadName() override { return "stuck"; }
  std::atomic<int> started{0}, release{0}, finished{0};
};

class StuckTermination : public ::testing::TestWithParam<int> {};

TEST_P(StuckTermination, TimesOutAfterTwoSecondsAndLeavesTheThreadToEndByItself) {
  const int force = GetParam();
  DebugRecorder rec;
  ZUtils::ThreadManager* m = newThreadManager();
  StuckCallback cb;
  ASSERT_EQ(m->runAsync(&cb, nullptr), 0);
  while (!cb.started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // It waits out its timeout (a load only lengthens the wait), then returns
  // without the stuck thread: a wait for that thread would never end.
  auto t0 = Clock::now();
  m->terminateThreads(force);
  EXPECT_GE(msSince(t0), 1900);
  EXPECT_EQ(rec.countOf("[WinThreadManager] Thread did not terminate for the timeout interval\n"), 1);
  EXPECT_EQ(rec.countOf("[WinThreadManager] All threads terminated\n"), 1);
  deleteThreadManager(m);  // the pool goes; its stuck thread must not need it
  EXPECT_EQ(cb.finished.load(), 0) << "never killed";
  cb.release.store(1);
  // The thread finishes its callback, then reads the quit message and frees its record.
  while (rec.countOf("[WinThreadManager] Thread is terminating\n") == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(cb.finished.load(), 1);
  EXPECT_EQ(rec.countOf("[WinThreadManager] Thread is terminating\n"), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it leave before cb goes
}

INSTANTIATE_TEST_SUITE_P(Force, StuckTermination, ::testing::Values(0, 1));

TEST(ThreadManager, DiagnosticTextsInOrder) {
  DebugRecorder rec;
  ZUtils::ThreadManager* m = newThreadManager();
  RecordingJob job(m);
  m->runJob(2, &job, nullptr, 0);
  deleteThreadManager(m);
  const std::vector<std::string> lines = rec.lines();
  const std::string kTerminatingThread = "[WinThreadManager] Terminating thread ";
  const std::string kThreadIsTerminating = "[WinThreadManager] Thread is terminating\n";
  std::vector<std::string> pool;  // the controlling thread's own texts
  std::set<std::string> workerQuits;
  for (const std::string& l : lines) {
    if (l.compare(0, kTerminatingThread.size(), kTerminatingThread) == 0)
      workerQuits.insert(l);
    else if (l != kThreadIsTerminating)
      pool.push_back(l);
  }
  EXPECT_EQ(pool, (std::vector<std::string>{
                      "[WinThreadManager] Constructor.\n",
                      "[WinThreadManager] Destructor.\n",
                      "[WinThreadManager] Terminating 2 threads\n",
                      "[WinThreadManager] Waiting for ZGL thread to finish...\n",
                      "[WinThreadManager] Waiting for ZGL thread to finish...\n",
                      "[WinThreadManager] All threads terminated\n",
                  }));
  EXPECT_EQ(workerQuits, (std::set<std::string>{kTerminatingThread + "0\n", kTerminatingThread + "1\n"}));
  // Each thread has ended before the next one is told to quit.
  std::vector<size_t> waits, ends;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "[WinThreadManager] Waiting for ZGL thread to finish...\n") waits.push_back(i);
    if (lines[i] == kThreadIsTerminating) ends.push_back(i);
  }
  ASSERT_EQ(ends.size(), 2u);
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_LT(ends[0], waits[1]);
  EXPECT_EQ(lines.back(), "[WinThreadManager] All threads terminated\n");
}

TEST(ThreadManager, AThreadThatCannotBeMadeFailsTheJobAfterTheStartedOnesFinish) {
  ZUtils::ThreadManager* m = newThreadManager();
  RecordingJob warmUp(m);
  m->runJob(1, &warmUp, nullptr, 0);  // one idle thread; the lists have their blocks
  RecordingJob job(m);
  g_sequenceBlockFailHook = [](size_t) { return true; };
  bool threw = false;
  try {
    m->runJob(3, &job, nullptr, 0);
  } catch (const ZUtils::ExceptionMsg& e) {
    threw = true;
    EXPECT_STREQ(e.getMessage(), "[_SequenceBlock] Could not allocate memory");
  }
  g_sequenceBlockFailHook = nullptr;
  EXPECT_TRUE(threw);
  EXPECT_EQ(job.calls.load(), 1) << "the thread that existed ran, and was waited for";
  RecordingJob after(m);
  EXPECT_EQ(m->runJob(3, &after, nullptr, 0), 0);
  EXPECT_EQ(after.calls.load(), 3);
  deleteThreadManager(m);
}

TEST(ThreadManager, ThreadsThatCannotBeMadeFailTheJobWhileTheOthersRun) {
  struct Case {
    int idle;   // threads the pool holds before the job
    int asked;  // threads of the job
    int ran;    // how many ran it
  } cases[] = {{0, 3, 0}, {1, 3, 1}, {2, 5, 2}, {2, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.idle) + " idle, " + std::to_string(c.asked) + " asked");
    ZUtils::ThreadManager* m = newThreadManager();
    RecordingJob warmUp(m), job(m), after(m);
    if (c.idle) {
      ASSERT_EQ(m->runJob(c.idle, &warmUp, nullptr, 0), 0);
    }
    DebugRecorder rec;
    {
      pooltest::NoNewThreads noThreads;
      EXPECT_EQ(m->runJob(c.asked, &job, nullptr, 0), c.ran < c.asked ? ZUtils::kJobFailed : 0);
    }
    EXPECT_EQ(job.calls.load(), c.ran);
    EXPECT_EQ(job.abort.load(), c.ran < c.asked ? ZUtils::kJobFailed : 0);
    EXPECT_EQ(rec.countOf("[WinThreadManager] Could not start a thread\n"), c.asked - c.ran);
    EXPECT_EQ(m->runJob(3, &after, nullptr, 0), 0) << "threads can be made again";
    EXPECT_EQ(after.calls.load(), 3);
    deleteThreadManager(m);
  }
}

// Thread 1 of the job throws what it is given once the others have done
// their part (a failure stops threads that have not started yet).
class ThrowingJob final : public ZUtils::MultiThreaded {
 public:
  explicit ThrowingJob(std::function<void()> thrower) : thrower_(std::move(thrower)) {}
  int threadWork(std::atomic<int>* abort, std::atomic<int>*, int threadIndex, int numThreads) override {
    if (threadIndex == 1) {
      while (calls.load() < numThreads - 1) std::this_thread::yield();
      thrower_();
    }
    calls.fetch_add(1);
    return abort->load();
  }
  const char* getThreadName() override { return nullptr; }
  std::atomic<int> calls{0};

 private:
  std::function<void()> thrower_;
};

TEST(ThreadManager, AnExceptionInAJobFailsTheJobInsteadOfEndingTheProcess) {
  struct Case {
    const char* name;
    std::function<void()> thrower;
    std::string text;
  } cases[] = {
      {"base exception", [] { throw ZUtils::ExceptionMsg("[Subdivision] Out of %s", "memory"); },
       "[Subdivision] Out of memory"},
      {"standard exception", [] { throw std::runtime_error("no room"); }, "no room"},
      {"anything else", [] { throw 42; }, "unknown exception"},
  };
  ZUtils::ThreadManager* m = newThreadManager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DebugRecorder rec;
    ThrowingJob job(c.thrower);
    EXPECT_EQ(m->runJob(4, &job, nullptr, 0), ZUtils::kJobFailed);
    EXPECT_EQ(job.calls.load(), 3) << "what the other threads did stands";
    EXPECT_EQ(rec.countOf("[WinThreadManager] Job thread 1 failed: " + c.text + "\n"), 1);
    RecordingJob next(m);
    EXPECT_EQ(m->runJob(4, &next, nullptr, 0), 0) << "the pool goes on";
    EXPECT_EQ(next.calls.load(), 4);
  }
  deleteThreadManager(m);
}

class ThrowingCallback final : public ThreadCallback {
 public:
  void run(void*) override {
    ran.store(1);
    throw std::runtime_error("callback broke");
  }
  const char* getThreadName() override { return nullptr; }
  std::atomic<int> ran{0};
};

TEST(ThreadManager, AnExceptionInACallbackIsReportedAndThePoolGoesOn) {
  DebugRecorder rec;
  ZUtils::ThreadManager* m = newThreadManager();
  ThrowingCallback bad;
  ASSERT_EQ(m->runAsync(&bad, nullptr), 0);
  const std::string text = "[WinThreadManager] Callback failed: callback broke\n";
  for (int i = 0; i < 5000 && rec.countOf(text) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(rec.countOf(text), 1);
  RecordingJob job(m);
  EXPECT_EQ(m->runJob(2, &job, nullptr, 0), 0);
  EXPECT_EQ(job.calls.load(), 2);
  deleteThreadManager(m);
}

TEST(ThreadManager, PoolIsUsableAgainAfterTerminateThreads) {
  ZUtils::ThreadManager* m = newThreadManager();
  RecordingJob a(m), b(m);
  m->runJob(2, &a, nullptr, 0);
  m->terminateThreads(0);
  m->runJob(2, &b, nullptr, 0);
  EXPECT_EQ(b.calls.load(), 2);
  deleteThreadManager(m);
  deleteThreadManager(nullptr);
}

}  // namespace
