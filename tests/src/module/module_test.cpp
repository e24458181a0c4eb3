// Loading and unloading the plug-in module.
#include <gtest/gtest.h>

#include "tests/src/plugin_fixture.h"

using srctest::kModuleName;
using srctest::modulePath;

// The same host loads, unloads and loads again, so the second load shows that the unload left
// nothing behind that would block registering the same names again.
TEST(ModuleLoadTest, LoadRegistersEverythingAndUnloadRemovesIt) {
  zhost::Host host;
  ASSERT_TRUE(host.loadPlugin(modulePath())) << host.lastError();
  // isModuleMapped is static, so it does not read this host instance's plug-in list.
  EXPECT_TRUE(zhost::Host::isModuleMapped(modulePath()));
  zhost::PluginInfo info = host.pluginInfo(kModuleName);
  // The metadata strings are compared exactly as text.
  EXPECT_EQ(info.apiVersion, "201414");
  EXPECT_EQ(info.version, "0.0.3");
  EXPECT_EQ(info.requiredApiVersion, "Any");
  EXPECT_EQ(info.nodeTypes, std::vector<std::string>{"ZarnScene"});
  EXPECT_EQ(info.transforms, std::vector<std::string>{"ZarnSceneCameraTransform"});
  EXPECT_EQ(info.commands, std::vector<std::string>{"ksq_zarnscene_reload"});

  // Only the unload is captured, so any report the module writes while deregistering ends up in
  // err.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(host.unloadPlugin(kModuleName)) << host.lastError();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "") << "a clean unload reports nothing";
  EXPECT_FALSE(host.hasNodeType("ZarnScene"));
  EXPECT_FALSE(host.hasNodeType("ZarnSceneCameraTransform"));
  EXPECT_FALSE(host.hasCommand("ksq_zarnscene_reload"));
  EXPECT_FALSE(zhost::Host::isModuleMapped(modulePath())) << "the module must leave the process";

  testing::internal::CaptureStderr();
  ASSERT_TRUE(host.loadPlugin(modulePath()));
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "") << "loading again registers without an error";
  EXPECT_TRUE(host.hasNodeType("ZarnScene"));
  EXPECT_TRUE(host.hasNodeType("ZarnSceneCameraTransform"));
  EXPECT_TRUE(host.hasCommand("ksq_zarnscene_reload"));
}

// Two live nodes, one of them with a file path set, still exist when the module goes, so the
// unload itself has to delete them.
TEST(ModuleLoadTest, UnloadWithLiveNodesDeletesThemAndLeavesTheProcess) {
  zhost::Host host;
  ASSERT_TRUE(host.loadPlugin(modulePath()));
  MObject scene = host.createNode("ZarnScene");
  MObject camera = host.createNode("ZarnSceneCameraTransform");
  ASSERT_FALSE(scene.isNull());
  ASSERT_FALSE(camera.isNull());
  ASSERT_TRUE(host.setString(scene, "FilePath", "a.scn"));
  ASSERT_TRUE(host.unloadPlugin(kModuleName)) << host.lastError();
  // Per the message, the one node left is time1, which is not one of the module's two node types.
  EXPECT_TRUE(host.nodes().size() == 1) << "only time1 is left";
  EXPECT_FALSE(zhost::Host::isModuleMapped(modulePath()));
}

// A foreign type takes id 0x80149 before the load. Registering ZarnScene then fails, while the
// transform and the command still register and the load still succeeds.
TEST(ModuleLoadTest, TakenNodeIdIsReportedAndTheRestStillRegisters) {
  zhost::Host host;
  ASSERT_TRUE(host.registerForeignNodeType("squatter", MTypeId(0x80149)));
  testing::internal::CaptureStderr();
  MStatus st = host.loadPlugin(modulePath());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(st) << "a failed registration does not fail the load";
  EXPECT_FALSE(host.hasNodeType("ZarnScene"));
  EXPECT_TRUE(host.hasNodeType("ZarnSceneCameraTransform"));
  EXPECT_TRUE(host.hasCommand("ksq_zarnscene_reload"));
  const std::string report = "\nAPI error detected in src/module/plugin_main.cpp at line ";
  size_t at = err.find(report);
  ASSERT_NE(at, std::string::npos) << err;
  size_t eol = err.find('\n', at + report.size());
  ASSERT_NE(eol, std::string::npos);
  std::string line = err.substr(at + report.size(), eol - at - report.size());
  EXPECT_FALSE(line.empty());
  EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << line;
  // The search starts at eol, so the status text must come after the report's line.
  EXPECT_NE(err.find("(kFailure)", eol), std::string::npos) << "the status describes itself after the report";
  EXPECT_EQ(err.find("/work"), std::string::npos) << "no build-machine path";

  // Unloading reports the node it never registered, and still removes the rest.
  testing::internal::CaptureStderr();
  // The return value is not asserted, because removing the type that never registered produces an
  // error report.
  host.unloadPlugin(srctest::kModuleName);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("API error detected in src/module/plugin_main.cpp"), std::string::npos);
  EXPECT_FALSE(host.hasNodeType("ZarnSceneCameraTransform"));
  EXPECT_FALSE(host.hasCommand("ksq_zarnscene_reload"));
  // The unload removes only the module's own registrations, so the foreign type survives.
  EXPECT_TRUE(host.hasNodeType("squatter"));
  EXPECT_FALSE(zhost::Host::isModuleMapped(modulePath()));
}

// Two faults are injected before the load, so two registrations fail. Each failure must produce
// its own report, which is why the second search starts one character past the first match.
TEST(ModuleLoadTest, InjectedRegistrationFaultsAreEachReported) {
  zhost::Host host;
  host.injectFault(zmaya::Fault::RegisterTransform);
  host.injectFault(zmaya::Fault::RegisterCommand);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(host.loadPlugin(modulePath()));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(host.hasNodeType("ZarnScene"));
  EXPECT_FALSE(host.hasNodeType("ZarnSceneCameraTransform"));
  EXPECT_FALSE(host.hasCommand("ksq_zarnscene_reload"));
  size_t first = err.find("API error detected in");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(err.find("API error detected in", first + 1), std::string::npos) << err;
}

// ZARN_NOT_A_PLUGIN names a library that can be loaded but lacks the entry points. The refusal
// must leave the loaded-plugin list empty.
TEST(ModuleLoadTest, ALibraryWithoutTheEntryPointsIsRefused) {
  zhost::Host host;
  EXPECT_FALSE(host.loadPlugin(ZARN_NOT_A_PLUGIN));
  EXPECT_NE(host.lastError().find("not a plug-in"), std::string::npos) << host.lastError();
  EXPECT_TRUE(host.loadedPlugins().empty());
}
