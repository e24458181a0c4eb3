// The hand-over through the built module, loaded as the application loads it:
// the module and this test share one renderer core.
#include <gtest/gtest.h>

#include <string>

#include "maya/host/host.h"
#include "renderer/testing/stand_in.h"

namespace {

const std::string kModule = ZARN_PLUGIN_MODULE;

TEST(ModuleHandOver, TheModuleHandsItsParametersToTheSharedCore) {
  zrender::resetCallCounts();
  zhost::Host host;
  ASSERT_TRUE(host.loadPlugin(kModule)) << host.lastError();
  MObject node = host.createNode("ZarnScene");
  ASSERT_TRUE(host.setString(node, "FilePath", "a.zscn"));
  {
    // The renderer frees its plug-ins, and with them the module's parameter
    // objects, before the module is unloaded.
    zrender::StandInGeomInfo info;
    ASSERT_TRUE(host.setAddress(node, "zarnGeomInfo", static_cast<ZarnGeomInfo*>(&info)));
    ASSERT_TRUE(host.pull(node, "zarnGeomResult"));
    EXPECT_EQ(host.plug(node, "zarnGeomResult").asInt(), 1);
    ASSERT_EQ(info.plugins().size(), 1u);
    ZUtils::ZarnPluginParameter* path = info.plugins()[0]->getParameter("filepath");
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path->getString(0, 0.0), "a.zscn");
    const ZUtils::TraceTransform t = info.plugins()[0]->getParameter("transform")->getTransform(0, 1.0);
    EXPECT_EQ(t.m.element(0), 1.0f);
    EXPECT_EQ(zrender::callCounts().listSetParameter, 11);
  }
  EXPECT_TRUE(host.unloadPlugin("ZarnSceneForMaya")) << host.lastError();
}

}  // namespace
