#pragma once
// Two ways to bring the plug-in into a test's host: the built module, loaded
// as the application loads it, or the same code linked into the test, whose
// process-wide state (live nodes, preview budget) the test can then read.
#include <gtest/gtest.h>

#include <string>

#include "maya/host/host.h"
#include "src/module/entry_points.h"

namespace srctest {

inline const char* modulePath() { return ZARN_PLUGIN_MODULE; }
inline const char* kModuleName = "ZarnSceneForMaya";
inline const char* kLinkedName = "ZarnSceneLinked";

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.loadPlugin(modulePath())) << host.lastError(); }
  zhost::Host host;
};

class LinkedTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.loadPlugin(kLinkedName, initializePlugin, uninitializePlugin)); }
  zhost::Host host;
};

}  // namespace srctest
