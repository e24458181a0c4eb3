#pragma once
// What defaultNumThreads keeps: the count it read from ZARN_NUM_THREADS once
// for the process, or 0 while it has not been read.

#include <atomic>

namespace ZUtils {

extern std::atomic<int> gDefaultNumThreads;

}  // namespace ZUtils
