#include "src/module/module_teardown.h"

#include "base/asset_search.h"
#include "parser/element_pool.h"
#include "scene/scene_cache.h"

namespace ZarnPipe {

int releaseModuleState() {
  releaseSceneCache();
  ZUtils::releaseAssetSearchPaths();
  return ZUtils::releaseUnusedElementPools();
}

namespace {

// The one static destructor of the module's teardown. It runs when the
// module is unmapped (dlclose), so nothing the module allocated for the
// process outlives its code; the steps' order is that of releaseModuleState,
// not that of unrelated static destructors.
struct ModuleTeardown {
  ~ModuleTeardown() {
    try {
      releaseModuleState();
    } catch (...) {
    }
  }
} g_moduleTeardown;

}  // namespace

}  // namespace ZarnPipe
