// The plug-in interface, the renderer extension, the scene-information holder
// and the bitmap manager: what the library's members make, free and answer.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "renderer/core_services.h"
#include "renderer/internal/call_counts.h"
#include "renderer/plugin_interface.h"
#include "renderer/plugin_manager.h"
#include "renderer/plugin_parameter.h"
#include "renderer/renderer_ext.h"

namespace {

using ZUtils::ZarnParameterListDesc;
using ZUtils::ZarnPluginDesc;
using ZUtils::ZarnPluginInterface;

// Parameter that answers a fixed name. Only the pointer is kept, so the string must outlive the
// object; every use here passes a literal.
class NamedParam : public ZUtils::ZarnPluginParameter {
 public:
  explicit NamedParam(const char* n) : name(n) {}
  const char* getName() override { return name; }

 private:
  const char* name;
};

// Concrete subclass so the plug-in interface can be built here. The defaulted copy and assignment
// run the base class's own. list() exposes the protected paramList, so copies can be compared by
// pointer.
class TestInterface : public ZarnPluginInterface {
 public:
  explicit TestInterface(ZarnPluginDesc* desc) : ZarnPluginInterface(desc) {}
  TestInterface(const TestInterface& other) = default;
  TestInterface& operator=(const TestInterface& other) = default;
  PluginBase* getPlugin() override { return nullptr; }
  ZUtils::ZarnParameterList* list() const { return paramList; }
};

// Both counter sets are reset before each test, so every expectation counts only the calls that
// test makes.
class PluginClassesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zrender::resetCallCounts();
    zrender::resetSdkCallCounts();
  }
};

// With no descriptor, setParameter answers 0, getParameter answers null, and the render hooks
// return without reaching the core.
TEST_F(PluginClassesTest, NullDescriptorCallsNothingInTheCore) {
  {
    TestInterface iface(nullptr);
    NamedParam p("filepath");
    EXPECT_EQ(iface.setParameter(&p), 0);
    EXPECT_EQ(iface.getParameter("filepath"), nullptr);
    EXPECT_EQ(iface.getInterfaceID(), 0x7776FFFFu);
    EXPECT_STREQ(iface.getInterfaceName(), "EXT_ZARN_PLUGIN");
    iface.renderBegin(nullptr);
    iface.frameEnd(nullptr);
    iface.renderEnd(nullptr);
  }
  const zrender::CallCounts& n = zrender::callCounts();
  // Summing the five counters fails the test if any of the core's list or frame operations ran,
  // whichever one it was.
  EXPECT_EQ(n.newParameterList + n.deleteParameterList + n.listSetParameter + n.listGetParam + n.frameBegin, 0);
}

// A copy shares the list; only the original is destroyed here (the copies
// live in storage that is never destroyed).
TEST_F(PluginClassesTest, CopiesShareTheParameterList) {
  // A descriptor that carries a list description lets setParameter create the list; that is the
  // single newParameterList counted below.
  ZarnParameterListDesc listDesc;
  ZarnPluginDesc desc{"ZarnScene", &listDesc};
  {
    TestInterface source(&desc);
    auto* p = new NamedParam("anim_speed");
    ASSERT_EQ(source.setParameter(p), 1);

    // The copy is built in raw storage whose destructor never runs. A second destructor would
    // delete the shared list again.
    alignas(TestInterface) unsigned char copyStorage[sizeof(TestInterface)];
    auto* copy = new (copyStorage) TestInterface(source);
    // Copying takes the same list pointer and makes no new list, so newParameterList stays at 1.
    EXPECT_EQ(copy->list(), source.list());
    EXPECT_EQ(copy->getParameter("anim_speed"), p);

    // The target starts with no list, so finding the parameter afterwards shows that assignment
    // took the source's list.
    ZarnPluginDesc noList{"ZarnScene", nullptr};
    alignas(TestInterface) unsigned char targetStorage[sizeof(TestInterface)];
    auto* target = new (targetStorage) TestInterface(&noList);
    EXPECT_EQ(&(*target = source), target);
    EXPECT_EQ(target->getParameter("anim_speed"), p);
    // With a descriptor present, frameBegin reaches the core once, unlike the null-descriptor case
    // above.
    source.frameBegin(nullptr);
  }
  const zrender::CallCounts& n = zrender::callCounts();
  EXPECT_EQ(n.newParameterList, 1);
  EXPECT_EQ(n.deleteParameterList, 1) << "freed once, by the original";
  EXPECT_EQ(n.frameBegin, 1) << "the core's operation";
}

// The extension starts with an empty processed table of 13 buckets and renderer tables that have
// no storage yet.
TEST_F(PluginClassesTest, RendererExtensionStartsEmptyAndFreesItsTables) {
  {
    ZUtils::ZarnPluginRenderer2Ext ext;
    EXPECT_EQ(ext.processed.getCount(), 0);
    EXPECT_EQ(ext.processed.getBucketCount(), 13);
    for (const Table<PluginInterface*>& t : ext.rendererTables) {
      EXPECT_EQ(t.count, 0);
      EXPECT_EQ(t.capacity, 0);
      EXPECT_EQ(t.data, nullptr);
      EXPECT_EQ(t.step, 100);
    }
    // Entries go into two renderer tables and the processed table, so the destructor has allocated
    // storage to free.
    ext.rendererTables[0].append(nullptr);
    ext.rendererTables[4].append(nullptr);
    ext.processed.insert(3, nullptr);
    // A zeroed, 16-aligned buffer is passed as the rebuild block. The test checks only that each
    // call reaches the core and answers 1.
    alignas(16) unsigned char rebuild[64] = {};
    const auto& params = *reinterpret_cast<const ZUtils::GeomRebuildParams*>(rebuild);
    EXPECT_EQ(ext.compileGeometryEx(params, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ext.clearGeometryEx(params, nullptr, nullptr, nullptr), 1);
    ext.clearProcessedPlgList();
    EXPECT_EQ(ext.isPluginProcessed(nullptr), 0);
  }
  const zrender::SdkCallCounts& n = zrender::sdkCallCounts();
  EXPECT_EQ(n.compileGeometryEx, 1);
  EXPECT_EQ(n.clearGeometryEx, 1);
  EXPECT_EQ(n.clearProcessedPlgList, 1);
  EXPECT_EQ(n.isPluginProcessed, 1);
}

// label names the instantiation. giveParams and giveSettings choose whether the caller supplies
// the parameter block and the settings holder, or passes null.
struct SceneInfoCase {
  const char* label;
  bool giveParams;
  bool giveSettings;
};

class SceneInfoTest : public PluginClassesTest, public ::testing::WithParamInterface<SceneInfoCase> {};

TEST_P(SceneInfoTest, OwnsWhatItMakes) {
  const SceneInfoCase& c = GetParam();
  PluginManager manager;
  ZUtils::ZarnParams given{7, 3, 2.2f, 9.5};
  // The holder is made before the reset on the next line, so its own construction is not counted
  // as settingsHolderCreated.
  ZUtils::ZarnSettingsHolder* givenSettings = c.giveSettings ? new ZUtils::ZarnSettingsHolder : nullptr;
  zrender::resetCallCounts();
  {
    // For each null argument, the scene information makes its own object and sets the matching
    // owns flag.
    ZUtils::SceneInfoWithPlugMan info(manager, c.giveParams ? &given : nullptr, givenSettings);
    EXPECT_EQ(info.manager, &manager);
    EXPECT_EQ(info.ownsParams, !c.giveParams);
    EXPECT_EQ(info.ownsSettings, !c.giveSettings);
    // Both pointers are non-null in all four cases.
    ASSERT_NE(info.params, nullptr);
    ASSERT_NE(info.settings, nullptr);
    if (c.giveParams) {
      EXPECT_EQ(info.params, &given);
      EXPECT_EQ(given.version, 7) << "a given block is left as it is";
    } else {
      // Values written by setDefaults, which runs only when no block was given: version 1, no
      // threads, gamma 1, frame time 0.
      EXPECT_EQ(info.params->version, 1);
      EXPECT_EQ(info.params->numThreads, 0);
      EXPECT_EQ(info.params->gamma, 1.0f);
      EXPECT_EQ(info.params->frameTime, 0.0);
    }
    if (c.giveSettings) {
      EXPECT_EQ(info.settings, givenSettings);
    }
    // ready reads 1 whether the holder was given or made here.
    EXPECT_EQ(info.settings->ready, 1);
    EXPECT_EQ(info.strings.count, 0);
    EXPECT_EQ(info.strings.step, 100);
    // An appended string entry gives the strings table storage that the destructor must free.
    ZUtils::StringEntry e;
    e.name = "key";
    e.value = "value";
    info.strings.append(e);
  }
  const zrender::CallCounts& n = zrender::callCounts();
  EXPECT_EQ(n.setDefaults, c.giveParams ? 0 : 1);
  EXPECT_EQ(n.settingsHolderCreated, c.giveSettings ? 0 : 1);
  EXPECT_EQ(n.settingsHolderDestroyed, c.giveSettings ? 0 : 1) << "a given holder is not freed";
  // The given holder outlives info and is deleted only here, since info does not free what it was
  // handed.
  if (givenSettings) {
    EXPECT_EQ(givenSettings->ready, 1);
    delete givenSettings;
  }
}

// Lets gtest print a case by its label instead of by its bytes.
void PrintTo(const SceneInfoCase& c, std::ostream* os) { *os << c.label; }

// The name generator uses the label, so the four runs are named Nothing, ParamsOnly, SettingsOnly
// and Both.
INSTANTIATE_TEST_SUITE_P(Given, SceneInfoTest,
                         ::testing::Values(SceneInfoCase{"Nothing", false, false},
                                           SceneInfoCase{"ParamsOnly", true, false},
                                           SceneInfoCase{"SettingsOnly", false, true},
                                           SceneInfoCase{"Both", true, true}),
                         [](const ::testing::TestParamInfo<SceneInfoCase>& i) { return std::string(i.param.label); });

// The fixture reset makes the count exactly the one made by this construction.
TEST_F(PluginClassesTest, BitmapManagerDefaultsToFlagsZero) {
  ZUtils::BitmapManagerInterface bitmaps;
  EXPECT_EQ(bitmaps.flags, 0);
  EXPECT_EQ(zrender::callCounts().bitmapManagerCreated, 1) << "through the core's constructor";
}

}  // namespace
