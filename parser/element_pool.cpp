#include "parser/element_pool.h"

namespace ZUtils {

namespace {
// Zero-initialised before any code runs and never destroyed.
detail::PoolRegistration* g_pools = nullptr;
}  // namespace

namespace detail {
void linkPoolRegistration(PoolRegistration* r) {
  r->next = g_pools;
  r->linked = true;
  g_pools = r;
}
}  // namespace detail

int releaseUnusedElementPools() {
  int kept = 0;
  for (detail::PoolRegistration* r = g_pools; r; r = r->next)
    if (!r->releaseIfUnused()) ++kept;
  return kept;
}

}  // namespace ZUtils
