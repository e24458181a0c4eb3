/*
 * Creates one worker pool on the first call through a function-local static, which C++ initializes
 * once even under concurrent first calls, and deletes it at static destruction.
 */
#include "meshfile/subdiv/subdivision_pool.h"

namespace {

struct PoolHolder {
  ZUtils::ThreadManager* pool = newThreadManager();
  PoolHolder() = default;
  ~PoolHolder() { deleteThreadManager(pool); }
  PoolHolder(const PoolHolder&) = delete;
  PoolHolder& operator=(const PoolHolder&) = delete;
};

}  // namespace

ZUtils::ThreadManager* subdivisionPool() {
  static PoolHolder holder;
  return holder.pool;
}
