// The renderer core stand-in: parameter lists, the plug-in interface, the
// geometry-info object and its switches, the imported services, and the
// virtual-table order shared with the renderer core.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "renderer/core_services.h"
#include "renderer/geom_info.h"
#include "renderer/plugin_interface.h"
#include "renderer/plugin_parameter.h"
#include "renderer/testing/stand_in.h"
#include "tests/renderer/vtable_slot.h"

namespace {

using ZUtils::ZarnParameterList;
using ZUtils::ZarnParameterListDesc;
using ZUtils::ZarnPluginDesc;
using ZUtils::ZarnPluginInterface;
using ZUtils::ZarnPluginParameter;

// A parameter that logs its own deletion.
class ProbeParam : public ZarnPluginParameter {
 public:
  ProbeParam(const char* n, std::vector<std::string>* log) : name(n), deaths(log) {}
  // Logs the name, or "(null)", so that tests can check which parameters were deleted, how many
  // times and in what order.
  ~ProbeParam() override { deaths->push_back(name ? name : "(null)"); }
  const char* getName() override { return name; }

 private:
  const char* name;
  std::vector<std::string>* deaths;
};

// SetUp zeroes the global call counters so that each test counts from zero. deaths outlives every
// list freed in a test body.
class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override { zrender::resetCallCounts(); }
  std::vector<std::string> deaths;
};

TEST_F(StandInTest, ListTakesOwnershipAndReplacesByNameInPlace) {
  ZarnParameterListDesc desc;
  ZarnParameterList* list = desc.newParameterList();
  ASSERT_NE(list, nullptr);
  auto* a = new ProbeParam("a", &deaths);
  auto* b = new ProbeParam("b", &deaths);
  auto* a2 = new ProbeParam("a", &deaths);
  EXPECT_EQ(list->setParameter(a), 1);
  EXPECT_EQ(list->setParameter(b), 1);
  EXPECT_EQ(list->setParameter(a2), 1);
  // Replacing "a" deletes the old "a" at once.
  EXPECT_EQ(deaths, std::vector<std::string>{"a"}) << "the replaced parameter is deleted at once";
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->at(0), a2) << "the replacement takes the old place";
  EXPECT_EQ(list->at(1), b);
  EXPECT_EQ(list->getParam("a"), a2);
  EXPECT_EQ(list->getParam("b"), b);
  EXPECT_EQ(list->getParam("c"), nullptr);
  EXPECT_EQ(list->getParam(nullptr), nullptr);

  EXPECT_EQ(list->setParameter(nullptr), 0);
  // Handing over the object the list already holds keeps it and deletes nothing, so deaths still
  // has one entry.
  EXPECT_EQ(list->setParameter(b), 1) << "handing the same object again keeps it";
  EXPECT_EQ(list->count(), 2);
  EXPECT_EQ(deaths.size(), 1u);

  // Remaining parameters are deleted in list order, a2 then b.
  desc.deleteParameterList(list);
  EXPECT_EQ(deaths, (std::vector<std::string>{"a", "a", "b"}));
  desc.deleteParameterList(nullptr);
  // Worked counts: setParameter was called 5 times (a, b, a2, null, b again), getParam 4 times (a,
  // b, c, null), and deleteParameterList 2 times, the null call included.
  EXPECT_EQ(zrender::callCounts().newParameterList, 1);
  EXPECT_EQ(zrender::callCounts().deleteParameterList, 2);
  EXPECT_EQ(zrender::callCounts().listSetParameter, 5);
  EXPECT_EQ(zrender::callCounts().listGetParam, 4);
}

TEST_F(StandInTest, UnnamedParametersReplaceEachOther) {
  ZarnParameterListDesc desc;
  ZarnParameterList* list = desc.newParameterList();
  // Null names match each other, so the third parameter replaces the first: the count is 2 and one
  // "(null)" is deleted.
  list->setParameter(new ProbeParam(nullptr, &deaths));
  list->setParameter(new ProbeParam("x", &deaths));
  list->setParameter(new ProbeParam(nullptr, &deaths));
  EXPECT_EQ(list->count(), 2);
  EXPECT_EQ(deaths, std::vector<std::string>{"(null)"});
  desc.deleteParameterList(list);
}

// The three cases are: no plug-in descriptor, a descriptor without a parameter-list description,
// and both.
struct InterfaceCase {
  const char* label;
  bool withDesc;
  bool withListDesc;
};

class PluginInterfaceTest : public StandInTest, public ::testing::WithParamInterface<InterfaceCase> {};

TEST_P(PluginInterfaceTest, ListExistsOnlyWithADescription) {
  const InterfaceCase& c = GetParam();
  ZarnParameterListDesc listDesc;
  ZarnPluginDesc desc{"ZarnScene", c.withListDesc ? &listDesc : nullptr};
  const bool hasList = c.withDesc && c.withListDesc;
  {
    // The plug-in lives in this inner scope, so everything it owns is deleted before deaths is
    // checked.
    ZUtils::ZarnPlugin plugin(c.withDesc ? &desc : nullptr);
    ZarnPluginInterface& iface = plugin;
    auto* p = new ProbeParam("filepath", &deaths);
    const int taken = iface.setParameter(p);
    EXPECT_EQ(taken, hasList ? 1 : 0);
    EXPECT_EQ(iface.getParameter("filepath"), hasList ? p : nullptr);
    // A refused parameter stays with the test, which deletes it. Either way "filepath" is deleted
    // exactly once.
    if (!taken) delete p;
    EXPECT_EQ(iface.getInterfaceID(), ZUtils::EXT_ZARN_PLUGIN);
    EXPECT_STREQ(iface.getInterfaceName(), "EXT_ZARN_PLUGIN");
  }
  EXPECT_EQ(deaths, std::vector<std::string>{"filepath"});
  EXPECT_EQ(zrender::callCounts().newParameterList, hasList ? 1 : 0);
  EXPECT_EQ(zrender::callCounts().deleteParameterList, hasList ? 1 : 0);
  EXPECT_EQ(zrender::callCounts().listSetParameter, hasList ? 1 : 0) << "no list: nothing called in the core";
}

// gtest uses this to print the case by its label.
void PrintTo(const InterfaceCase& c, std::ostream* os) { *os << c.label; }

// The label also becomes the suffix of each instantiated test name.
INSTANTIATE_TEST_SUITE_P(Descriptors, PluginInterfaceTest,
                         ::testing::Values(InterfaceCase{"NullDescriptor", false, false},
                                           InterfaceCase{"NoListDescription", true, false},
                                           InterfaceCase{"WithList", true, true}),
                         [](const ::testing::TestParamInfo<InterfaceCase>& i) { return std::string(i.param.label); });

// ZarnPlugin starts with its PluginBase part, and the ZarnPluginInterface part follows at offset
// sizeof(PluginBase). Asking the base for EXT_ZARN_PLUGIN returns that interface part; other ids
// give null. Calls on the interface are counted.
TEST_F(StandInTest, PluginInterfaceFollowsThePluginBase) {
  zrender::StandInGeomInfo info;
  ZUtils::ZarnPlugin* plugin = info.newPlugin("ZarnScene", nullptr);
  ASSERT_NE(plugin, nullptr);
  ZarnPluginInterface* iface = plugin;
  PluginBase* base = plugin;
  EXPECT_EQ(static_cast<void*>(base), static_cast<void*>(plugin));
  EXPECT_EQ(reinterpret_cast<char*>(iface) - reinterpret_cast<char*>(plugin),
            static_cast<std::ptrdiff_t>(sizeof(PluginBase)))
      << "the conversion must move the pointer";
  EXPECT_EQ(iface->getPlugin(), base);
  EXPECT_EQ(base->newInterface(ZUtils::EXT_ZARN_PLUGIN), static_cast<PluginInterface*>(iface));
  EXPECT_EQ(base->newInterface(ZUtils::EXT_SETTABLE_PARAM), nullptr);
  iface->frameBegin(nullptr);
  EXPECT_EQ(zrender::callCounts().frameBegin, 1);
}

TEST_F(StandInTest, GeomInfoSwitchesAndCounts) {
  {
    zrender::StandInGeomInfo info;
    EXPECT_NE(info.getPluginManager(), nullptr);
    bool flag = false;
    // Only "ZarnScene" is known here; asking for it sets the flag to true.
    EXPECT_NE(info.newPlugin("ZarnScene", &flag), nullptr);
    EXPECT_TRUE(flag);
    EXPECT_EQ(info.newPlugin("GeomStaticMesh", nullptr), nullptr) << "a type the manager does not know";
    EXPECT_EQ(info.newPlugin(nullptr, nullptr), nullptr);
    EXPECT_EQ(info.plugins().size(), 1u);
    // Every request is recorded, unknown and null types included, with null kept as "".
    EXPECT_EQ(info.requestedTypes(), (std::vector<std::string>{"ZarnScene", "GeomStaticMesh", ""}));
    EXPECT_EQ(info.plugins()[0]->descriptor()->paramListDesc != nullptr, true);
  }
  // Each config switch disables one piece: the manager, the plug-in, or the parameter list.
  zrender::StandInConfig noManager;
  noManager.nullManager = true;
  zrender::StandInGeomInfo a(noManager);
  EXPECT_EQ(a.getPluginManager(), nullptr);
  zrender::StandInConfig noPlugin;
  noPlugin.nullPlugin = true;
  zrender::StandInGeomInfo b(noPlugin);
  EXPECT_NE(b.getPluginManager(), nullptr);
  EXPECT_EQ(b.newPlugin("ZarnScene", nullptr), nullptr);
  zrender::StandInConfig noList;
  noList.withParameterList = false;
  zrender::StandInGeomInfo c(noList);
  ZUtils::ZarnPlugin* plugin = c.newPlugin("ZarnScene", nullptr);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(static_cast<ZarnPluginInterface*>(plugin)->setParameter(new ProbeParam("kept", &deaths)), 0);
  // Worked counts: getPluginManager was called 3 times (on the default, noManager and noPlugin
  // infos), and newPlugin 5 times (three on the default info, one each on b and c).
  EXPECT_EQ(zrender::callCounts().getPluginManager, 3);
  EXPECT_EQ(zrender::callCounts().newPlugin, 5);
}

// Without a list the interface refuses the parameter, but the plug-in keeps it. Handing the same
// pointer over twice still frees it only once, when the plug-in is destroyed.
TEST_F(StandInTest, PluginKeepsWhatItsInterfaceRefuses) {
  zrender::StandInConfig noList;
  noList.withParameterList = false;
  {
    zrender::StandInGeomInfo info(noList);
    ZarnPluginInterface* iface = info.newPlugin("ZarnScene", nullptr);
    auto* p = new ProbeParam("p", &deaths);
    EXPECT_EQ(iface->setParameter(p), 0);
    EXPECT_EQ(iface->setParameter(p), 0);
    EXPECT_TRUE(deaths.empty());
  }
  EXPECT_EQ(deaths, std::vector<std::string>{"p"}) << "freed once with the plug-in";
}

TEST_F(StandInTest, ImportedServices) {
  ZUtils::ZarnParams params;
  // Zeroed first, so that the checks see the values setDefaults writes.
  std::memset(&params, 0, sizeof params);
  params.setDefaults();
  EXPECT_EQ(params.version, 1);
  EXPECT_EQ(params.gamma, 1.0f);
  auto* holder = new ZUtils::ZarnSettingsHolder;
  EXPECT_EQ(holder->ready, 1);
  delete holder;
  ZUtils::BitmapManagerInterface bitmaps;
  EXPECT_EQ(bitmaps.flags, 0);
  ZUtils::ZarnIntersectionShader* shader = new ZUtils::ZarnIntersectionShader;
  delete shader;
  const zrender::CallCounts& n = zrender::callCounts();
  EXPECT_EQ(n.setDefaults, 1);
  EXPECT_EQ(n.settingsHolderCreated, 1);
  EXPECT_EQ(n.settingsHolderDestroyed, 1);
  EXPECT_EQ(n.bitmapManagerCreated, 1);
  EXPECT_EQ(n.intersectionShaderDestroyed, 1);
}

// ---- the order of virtual operations, shared with the renderer core ----

TEST(VirtualOrder, ParameterOperations) {
  using P = ZarnPluginParameter;
  // Each SLOT pairs a virtual operation with the slot index it must occupy in the table shared
  // with the renderer core. Reordering these declarations would break that agreement.
  expectSlots({SLOT(&P::newInterface, 2),    SLOT(&P::releaseInterface, 3), SLOT(&P::addInterface, 4),
               SLOT(&P::removeInterface, 5), SLOT(&P::getName, 6),          SLOT(&P::getCount, 7),
               SLOT(&P::getElementType, 8),  SLOT(&P::setUserData, 9),      SLOT(&P::getInt, 10),
               SLOT(&P::getFloat, 11),       SLOT(&P::getDouble, 12),       SLOT(&P::getBool, 13),
               SLOT(&P::getVector, 14),      SLOT(&P::getColor, 15),        SLOT(&P::getAColor, 16),
               SLOT(&P::getMatrix, 17),      SLOT(&P::getTransform, 18),    SLOT(&P::getString, 19),
               SLOT(&P::getObject, 20),      SLOT(&P::getIntList, 21),      SLOT(&P::getFloatList, 22),
               SLOT(&P::getVectorList, 23),  SLOT(&P::getColorList, 24),    SLOT(&P::getParamType, 25),
               SLOT(&P::invalidate, 26)});
}

TEST(VirtualOrder, ParameterInterfaces) {
  using S = ZUtils::ZarnSettableParamInterface;
  expectSlots({SLOT(&S::getInterfaceID, 2), SLOT(&S::getPlugin, 3),     SLOT(&S::getInterfaceName, 4),
               SLOT(&S::release, 5),        SLOT(&S::setInt, 6),        SLOT(&S::setFloat, 7),
               SLOT(&S::setDouble, 8),      SLOT(&S::setBool, 9),       SLOT(&S::setVector, 10),
               SLOT(&S::setColor, 11),      SLOT(&S::setString, 12),    SLOT(&S::setValues, 13),
               SLOT(&S::setAColor, 14),     SLOT(&S::setMatrix, 15),    SLOT(&S::setTransform, 16),
               SLOT(&S::setObject, 17),     SLOT(&S::setIntList, 18),   SLOT(&S::setFloatList, 19),
               SLOT(&S::setVectorList, 20), SLOT(&S::setColorList, 21), SLOT(&S::setCount, 22),
               SLOT(&S::setElementType, 23)});
  // Slots 2 to 5 hold the operations shared by every interface, as in the settable interface
  // above, so each interface's own first operation sits at slot 6.
  expectSlots({SLOT(&ZUtils::ZarnCloneableParamInterface::clone, 6), SLOT(&ZUtils::TextureIntInterface::getTexInt, 6),
               SLOT(&ZUtils::TextureFloatInterface::getTexFloat, 6),
               SLOT(&ZUtils::TextureFloatInterface::getTexFloatBounds, 7),
               SLOT(&ZUtils::TextureFloatInterface::getTexFloatGradient, 8),
               SLOT(&ZUtils::TextureTransformInterface::getTransformAt, 6),
               SLOT(&ZUtils::AnimatedParameterInterface::discardSamplesBefore, 6),
               SLOT(&ZUtils::AnimatedParameterInterface::sampleAtTime, 7),
               SLOT(&ZUtils::AnimatedParameterInterface::getFlag, 8),
               SLOT(&ZUtils::MyInterpolatingInterface::getSampleCount, 6),
               SLOT(&ZUtils::MyInterpolatingInterface::getSampleTime, 7),
               SLOT(&ZUtils::MyInterpolatingInterface::isRenderSampled, 8)});
}

TEST(VirtualOrder, PluginAndGeomInfo) {
  using I = ZarnPluginInterface;
  // getPluginManager and newPlugin take slots 0 and 1, so no virtual operation may be declared
  // before them in ZarnGeomInfo.
  expectSlots({SLOT(&I::getInterfaceID, 2), SLOT(&I::getPlugin, 3), SLOT(&I::getInterfaceName, 4), SLOT(&I::release, 5),
               SLOT(&I::renderBegin, 6), SLOT(&I::renderEnd, 7), SLOT(&I::frameBegin, 8), SLOT(&I::frameEnd, 9),
               SLOT(&I::setParameter, 10), SLOT(&I::getParameter, 11), SLOT(&ZarnGeomInfo::getPluginManager, 0),
               SLOT(&ZarnGeomInfo::newPlugin, 1), SLOT(&ZUtils::ZarnIntersectionShader::shade, 2)});
}

}  // namespace
