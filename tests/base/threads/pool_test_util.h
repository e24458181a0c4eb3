#pragma once
// Shared pieces of the pool tests: a debug-output recorder, a progress mock
// and small jobs.

#include <gmock/gmock.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "base/threads/thread_manager.h"
#include "platform/debug_output.h"
#include "platform/testing/threads.h"
#include "platform/thread.h"
#include "tests/common/debug_lines.h"

namespace pooltest {

inline int currentTid() { return static_cast<int>(syscall(SYS_gettid)); }

// Records every debug-output text while alive.
using DebugRecorder = ztest::DebugLines;

// While alive, no new thread can be made.
class NoNewThreads {
 public:
  NoNewThreads() { zplat::setThreadCreationFails(true); }
  ~NoNewThreads() { zplat::setThreadCreationFails(false); }
  NoNewThreads(const NoNewThreads&) = delete;
  NoNewThreads& operator=(const NoNewThreads&) = delete;
};

class MockProgress : public JobProgress {
 public:
  MOCK_METHOD(void, setProgress, (int), (override));
  MOCK_METHOD(int, getAbort, (), (override));
  MOCK_METHOD(int, wantsMessagePump, (), (override));
  MOCK_METHOD(void, pumpMessages, (), (override));
  MOCK_METHOD(void, jobStarting, (), (override));
  MOCK_METHOD(void, jobFinished, (), (override));
  MOCK_METHOD(void, printText, (int, int, const std::string&));
  void print(int level, int displayTime, const char* format, ...) override {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    printText(level, displayTime, text);
  }
};

// Records which threads ran, with which index and count.
class RecordingJob final : public ZUtils::MultiThreaded {
 public:
  explicit RecordingJob(ZUtils::ThreadManager* manager, int maxThreads = 64)
      : manager_(manager), tids(maxThreads), indexSeen(maxThreads), counts(maxThreads) {}
  int threadWork(std::atomic<int>* abort, std::atomic<int>*, int threadIndex, int numThreads) override {
    if (threadIndex >= 0 && threadIndex < static_cast<int>(tids.size())) {
      tids[threadIndex] = currentTid();
      indexSeen[threadIndex] = manager_->getThreadIndex();
      counts[threadIndex] = numThreads;
    }
    calls.fetch_add(1);
    return abort->load();
  }
  const char* getThreadName() override { return name; }

  const char* name = nullptr;
  std::atomic<int> calls{0};

 private:
  ZUtils::ThreadManager* manager_;

 public:
  std::vector<int> tids;
  std::vector<int> indexSeen;
  std::vector<int> counts;
};

}  // namespace pooltest
