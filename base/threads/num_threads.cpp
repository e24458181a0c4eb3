#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "base/threads/num_threads_state.h"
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

namespace ZUtils {

std::atomic<int> gDefaultNumThreads{0};

}  // namespace ZUtils

int defaultNumThreads() {
  int count = ZUtils::gDefaultNumThreads.load(std::memory_order_relaxed);
  if (count == 0) {
    // Threads that race here read the same environment and store the same count.
    std::string value;
    bool set = zplat::getEnv("ZARN_NUM_THREADS", &value);
    count = parseNumThreads(set ? value.c_str() : nullptr, zplat::getProcessorCount());
    ZUtils::gDefaultNumThreads.store(count, std::memory_order_relaxed);
  }
  return count;
}
