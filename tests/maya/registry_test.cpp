// Registration: taken names and ids fail, deregistering refuses what another
// plug-in registered, initialize runs at registration, unload cleans up.
#include <gtest/gtest.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnPlugin.h>

#include "maya/host/host.h"
#include "tests/maya/test_plugin.h"

namespace {

// Tests plug-in registration in the host: a node type name or id can be taken once, built-in names
// and other plug-ins' names are refused, a plug-in cannot deregister another's types or commands,
// initialize runs while the type registers, and unloading deletes the plug-in's nodes and types.
// initializeRuns counts countingInitialize calls across the whole process, so the first test
// zeroes it before loading.
int initializeRuns = 0;
MObject clashAttr;

MStatus countingInitialize() {
  ++initializeRuns;
  MFnNumericAttribute n;
  clashAttr = n.create("value", "v", MFnNumericData::kInt, 0);
  return MPxNode::addAttribute(clashAttr);
}

MStatus failingInitialize() { return MStatus::kFailure; }
void* makeNode() { return new MPxNode; }

// Runs as the second plug-in's initialize after tests is loaded, so adder and countIt already
// belong to another plug-in; returning success lets the load finish with only counted registered.
MStatus tryRegistrations(MObject obj) {
  MFnPlugin p(obj, "tests", "2.0");
  EXPECT_TRUE(p.registerNode("counted", MTypeId(0x7f100), makeNode, countingInitialize));
  EXPECT_EQ(initializeRuns, 1) << "registering runs initialize";
  EXPECT_FALSE(p.registerNode("counted", MTypeId(0x7f101), makeNode, nullptr)) << "a taken name";
  EXPECT_FALSE(p.registerNode("other", MTypeId(0x7f100), makeNode, nullptr)) << "a taken id";
  EXPECT_FALSE(p.registerNode("transform", MTypeId(0x7f102), makeNode, nullptr)) << "a built-in name";
  // A failing initialize rejects the registration, which leaves no broken type behind.
  EXPECT_FALSE(p.registerNode("broken", MTypeId(0x7f103), makeNode, failingInitialize)) << "initialize failed";
  EXPECT_FALSE(p.registerNode("adder", MTypeId(0x7f104), makeNode, nullptr)) << "another plug-in's name";
  EXPECT_FALSE(p.deregisterNode(MTypeId(testplugin::kAdderId))) << "not ours to remove";
  EXPECT_FALSE(p.deregisterCommand("countIt")) << "not ours to remove";
  EXPECT_FALSE(p.registerCommand("countIt", testplugin::CountingCommand::creator)) << "a taken command";
  return MStatus::kSuccess;
}

MStatus removeCounted(MObject obj) {
  MFnPlugin p(obj);
  return p.deregisterNode(MTypeId(0x7f100));
}

// Deregisters nothing, so unload finds the plug-in's registrations still in place.
MStatus forgetful(MObject) { return MStatus::kSuccess; }

}  // namespace

TEST(RegistryTest, NamesAndIdsAreGuardedPerPlugin) {
  initializeRuns = 0;
  zhost::Host host;
  ASSERT_TRUE(host.loadPlugin("tests", testplugin::initializePlugin, testplugin::uninitializePlugin));
  ASSERT_TRUE(host.loadPlugin("second", tryRegistrations, removeCounted));
  EXPECT_TRUE(host.hasNodeType("counted"));
  EXPECT_FALSE(host.hasNodeType("broken")) << "a failed initialize leaves no type";
  EXPECT_EQ(host.pluginInfo("second").nodeTypes, std::vector<std::string>{"counted"});
  EXPECT_EQ(host.pluginInfo("second").version, "2.0");
  ASSERT_TRUE(host.unloadPlugin("second"));
  EXPECT_FALSE(host.hasNodeType("counted"));
  EXPECT_TRUE(host.hasNodeType("adder"));
}

TEST(RegistryTest, UnloadDeletesThePluginsNodesAndCatchesLeftovers) {
  zhost::Host host;
  ASSERT_TRUE(host.loadPlugin("tests", testplugin::initializePlugin, forgetful));
  testplugin::Adder::destroyed = 0;
  host.createNode("adder");
  host.createNode("adder");
  MObject keep = host.createNode("transform", "keep");
  // Unload reports failure yet still deletes both adders and removes the type and command; the
  // transform, a built-in type, stays.
  EXPECT_FALSE(host.unloadPlugin("tests")) << "uninitialize left its registrations";
  EXPECT_EQ(testplugin::Adder::destroyed, 2);
  EXPECT_FALSE(host.hasNodeType("adder"));
  EXPECT_FALSE(host.hasCommand("countIt"));
  EXPECT_FALSE(host.findNode("keep").isNull());
  EXPECT_FALSE(host.isPluginLoaded("tests"));
}

TEST(RegistryTest, ForeignTypesClashWithPluginIds) {
  zhost::Host host;
  // The foreign type takes the adder's id first, so the test plug-in's node registration fails and
  // the whole load is undone.
  ASSERT_TRUE(host.registerForeignNodeType("someoneElse", MTypeId(testplugin::kAdderId)));
  EXPECT_FALSE(host.loadPlugin("tests", testplugin::initializePlugin, testplugin::uninitializePlugin))
      << "the test plug-in fails its initialize when its node does not register";
  EXPECT_FALSE(host.hasCommand("countIt")) << "a failed load keeps nothing";
}

TEST(RegistryTest, RegistrationFaultsAreInjectable) {
  zhost::Host host;
  // The injected fault fails one registration; the second load succeeds, so the fault is spent and
  // the failed load left nothing in the way.
  host.injectFault(zmaya::Fault::RegisterNode);
  EXPECT_FALSE(host.loadPlugin("tests", testplugin::initializePlugin, testplugin::uninitializePlugin));
  EXPECT_TRUE(host.loadPlugin("tests", testplugin::initializePlugin, testplugin::uninitializePlugin));
}

TEST(RegistryTest, ApiVersionIsChecked) {
  zhost::Host host;
  // These version strings are refused and leave no type behind, while the older one loads.
  EXPECT_FALSE(host.loadPlugin("newer", testplugin::initializePlugin, testplugin::uninitializePlugin, "209900"));
  EXPECT_FALSE(host.loadPlugin("bad", testplugin::initializePlugin, testplugin::uninitializePlugin, "20x"));
  EXPECT_FALSE(host.hasNodeType("adder"));
  EXPECT_TRUE(host.loadPlugin("older", testplugin::initializePlugin, testplugin::uninitializePlugin, "201400"));
  EXPECT_FALSE(zhost::Host::isModuleMapped("/nonexistent/module.so"));
  EXPECT_FALSE(host.loadPlugin("/nonexistent/module.so"));
}

TEST(RegistryTest, OneHostAtATime) {
  zhost::Host host;
  // A second Host constructed while one exists throws std::logic_error.
  EXPECT_THROW(zhost::Host second, std::logic_error);
}
