// The scene-information holder when the memory for the settings it makes
// itself runs out. This test program links allocation functions that fail
// where the test says (tests/common/failing_alloc.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "renderer/core_services.h"
#include "renderer/internal/call_counts.h"
#include "renderer/plugin_manager.h"
#include "renderer/renderer_ext.h"
#include "tests/common/failing_alloc.h"

using ztest::gFailNothrowIn;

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
