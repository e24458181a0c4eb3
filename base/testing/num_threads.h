#pragma once
// Test seam of the worker pool: the default thread count is read from
// ZARN_NUM_THREADS once per process, and tests that set the variable make
// the next use read it again.

#include "base/threads/num_threads_state.h"

inline void resetDefaultNumThreadsForTests() { ZUtils::gDefaultNumThreads.store(0, std::memory_order_relaxed); }
