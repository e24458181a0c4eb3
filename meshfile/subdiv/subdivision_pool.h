#pragma once
// The one worker pool every subdivision runs its items on. Voxels may be
// subdivided from many threads at once (a renderer's own workers), so the
// pool is shared rather than made per call; it lives until the library is
// unloaded.

#include "base/threads/thread_manager.h"

ZUtils::ThreadManager* subdivisionPool();
