#pragma once
// The debugger output of the code under test, collected while a DebugLines
// lives (worker threads may print too); the output goes back to where it
// went before when it ends.

#include <mutex>
#include <string>
#include <vector>

#include "platform/debug_output.h"

namespace ztest {

class DebugLines {
 public:
  DebugLines()
      : previous_(zplat::setDebugSink([this](const char* text) {
          std::lock_guard<std::mutex> hold(mutex_);
          lines_.push_back(text);
        })) {}
  ~DebugLines() { zplat::setDebugSink(previous_); }
  DebugLines(const DebugLines&) = delete;
  DebugLines& operator=(const DebugLines&) = delete;

  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }
  // The lines that begin with prefix.
  std::vector<std::string> starting(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : lines())
      if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
  }
  // How many lines are exactly text.
  int countOf(const std::string& text) {
    int n = 0;
    for (const std::string& l : lines())
      if (l == text) ++n;
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  zplat::DebugSink previous_;
};

}  // namespace ztest
