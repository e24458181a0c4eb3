#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "base/threads/thread_manager.h"
#include "platform/affinity.h"
#include "platform/environment.h"

int parseNumThreads(const char* value, int processorCount) {
  if (processorCount < 1) processorCount = 1;
  if (!value) return processorCount;
  // atoi's reading (leading blanks, a sign, digits; anything after is ignored),
  // without its undefined overflow.
  errno = 0;
  long n = std::strtol(value, nullptr, 10);
  if (errno == ERANGE || n > INT_MAX) n = n < 0 ? -1 : INT_MAX;
  return n < 1 ? processorCount : static_cast<int>(n);
}

int defaultNumThreads() {
  static const int count = [] {
    std::string value;
    bool set = zplat::getEnv("ZARN_NUM_THREADS", &value);
    return parseNumThreads(set ? value.c_str() : nullptr, zplat::getProcessorCount());
  }();
  return count;
}
