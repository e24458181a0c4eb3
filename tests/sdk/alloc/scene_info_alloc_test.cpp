// The scene-information holder when the memory for the settings it makes
// itself runs out. This test program replaces the global allocation
// functions (over malloc and free) so that one chosen nothrow allocation
// fails; nothing else in the program notices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "renderer/core_services.h"
#include "renderer/internal/call_counts.h"
#include "renderer/plugin_manager.h"
#include "renderer/renderer_ext.h"

namespace {
int gFailNothrowIn = 0;  // 0: never; n: the n-th nothrow allocation from now fails

// Out of line, so that the compiler pairs every new with a delete and never
// sees malloc meet operator delete.
__attribute__((noinline)) void* allocate(std::size_t n) { return std::malloc(n ? n : 1); }
__attribute__((noinline)) void release(void* p) { std::free(p); }
}  // namespace

void* operator new(std::size_t n) {
  void* p = allocate(n);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (gFailNothrowIn > 0 && --gFailNothrowIn == 0) return nullptr;
  return allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

struct FailCase {
  const char* label;
  int failAt;  // which of the holder's own allocations fails: 1 params, 2 settings
  bool paramsMade;
  bool settingsMade;
};

class SceneInfoAllocTest : public ::testing::TestWithParam<FailCase> {};

// Without memory for the default params the field stays null and nothing is
// written through it; the settings holder is still made.
TEST_P(SceneInfoAllocTest, AFailedAllocationLeavesTheFieldNull) {
  const FailCase& c = GetParam();
  PluginManager manager;
  zrender::resetCallCounts();
  {
    gFailNothrowIn = c.failAt;
    ZUtils::SceneInfoWithPlugMan info(manager, nullptr, nullptr);
    gFailNothrowIn = 0;
    EXPECT_EQ(info.params != nullptr, c.paramsMade);
    EXPECT_EQ(info.ownsParams, c.paramsMade);
    EXPECT_EQ(info.settings != nullptr, c.settingsMade);
    EXPECT_EQ(info.ownsSettings, c.settingsMade);
  }
  const zrender::CallCounts& n = zrender::callCounts();
  EXPECT_EQ(n.setDefaults, c.paramsMade ? 1 : 0);
  EXPECT_EQ(n.settingsHolderCreated, c.settingsMade ? 1 : 0);
  EXPECT_EQ(n.settingsHolderDestroyed, c.settingsMade ? 1 : 0);
}

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.label; }

INSTANTIATE_TEST_SUITE_P(Allocations, SceneInfoAllocTest,
                         ::testing::Values(FailCase{"Params", 1, false, true}, FailCase{"Settings", 2, true, false}),
                         [](const ::testing::TestParamInfo<FailCase>& i) { return std::string(i.param.label); });

}  // namespace
