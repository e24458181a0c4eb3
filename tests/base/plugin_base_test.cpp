/*
 * Checks the plug-in registry and how interfaces are handed back. Interfaces register with a
 * plug-in under an ID and an owned flag, lookup by ID returns the newest match, and removal
 * detaches an interface without releasing it. Destroying the plug-in releases only the owned
 * interfaces. TestInterface and RecordingPlugin append to the shared g_log, which each logging
 * test points at a local vector and clears before it ends. A last test drives TickTimer through an
 * injected tick source to check lap arithmetic across a 32-bit wrap.
 */
#include "base/plugin_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/tick_timer.h"
#include "platform/ticks.h"

namespace {

// Null outside the logging tests, so release calls made elsewhere record nothing.
std::vector<std::string>* g_log = nullptr;

class TestInterface : public PluginInterface {
 public:
  TestInterface(PluginBase* owner, uint64_t id, const char* name) : owner_(owner), id_(id), name_(name) {}
  uint64_t getInterfaceID() override { return id_; }
  PluginBase* getPlugin() override { return owner_; }
  const char* getInterfaceName() override { return name_; }
  // Logs first, then lets the base release hand the interface back to its plug-in, so the log
  // order shows which step ran.
  void release() override {
    if (g_log) g_log->push_back(std::string("release ") + name_);
    PluginInterface::release();
  }

 private:
  PluginBase* owner_;
  uint64_t id_;
  const char* name_;
};

class RecordingPlugin : public PluginBase {
 public:
  void releaseInterface(PluginInterface* iface) override {
    if (g_log) g_log->push_back(std::string("taken back ") + iface->getInterfaceName());
  }
};

TEST(PluginBase, NewestMatchingInterfaceIsFound) {
  PluginBase p;
  TestInterface a(&p, 7, "A"), b(&p, 7, "B"), c(&p, 9, "EXT_SETTABLE_PARAM");
  EXPECT_EQ(p.newInterface(7), nullptr);
  ASSERT_EQ(p.addInterface(&a, 0), 1);
  ASSERT_EQ(p.addInterface(&c, 0), 1);
  // b shares ID 7 with a but is added last, so lookups for 7 now return b.
  ASSERT_EQ(p.addInterface(&b, 0), 1);
  EXPECT_EQ(p.newInterface(7), &b);
  EXPECT_EQ(p.newInterface(9), &c);
  EXPECT_EQ(p.newInterface(8), nullptr);

  TestInterface stranger(&p, 7, "S");
  // An interface that was never added is refused with 0; removal never releases, so b stays alive
  // after it.
  EXPECT_EQ(p.removeInterface(&stranger), 0);
  EXPECT_EQ(p.removeInterface(&b), 1);
  EXPECT_EQ(p.newInterface(7), &a);
  EXPECT_EQ(b.getInterfaceID(), 7u);  // still usable
  EXPECT_EQ(p.removeInterface(&b), 0);
}

TEST(PluginBase, DestructorReleasesOwnedInterfacesOldestFirst) {
  std::vector<std::string> log;
  g_log = &log;
  {
    RecordingPlugin p;
    // Static so they outlive p: locals declared after p would already be destroyed when its
    // destructor releases them.
    static TestInterface first(&p, 1, "first"), second(&p, 2, "second"), borrowed(&p, 3, "borrowed"),
        third(&p, 4, "third");
    p.addInterface(&first, 1);
    p.addInterface(&second, 1);
    // Added with 0, so the destructor leaves it alone and the log shows no release for it.
    p.addInterface(&borrowed, 0);
    p.addInterface(&third, 1);
  }
  g_log = nullptr;
  // The plug-in's own releaseInterface is no longer reachable while it is being
  // destroyed: only the interfaces' release calls are seen, oldest first.
  std::vector<std::string> expect = {"release first", "release second", "release third"};
  EXPECT_EQ(log, expect);
}

TEST(PluginInterface, ReleaseHandsBackToItsPlugin) {
  std::vector<std::string> log;
  g_log = &log;
  RecordingPlugin p;
  TestInterface a(&p, 1, "A"), orphan(nullptr, 2, "O");
  a.release();
  orphan.release();  // no plug-in: nothing more
  g_log = nullptr;
  std::vector<std::string> expect = {"release A", "taken back A", "release O"};
  EXPECT_EQ(log, expect);
}

TEST(TickTimer, LapAcrossWrap) {
  uint32_t now = 0xFFFFFF00u;
  zplat::setTickSource([&now] { return now; });
  TickTimer t;
  EXPECT_EQ(t.start(), 0xFFFFFF00u);
  now = 0x00000100u;
  // Unsigned 32-bit subtraction across the wrap: 0x100 - 0xFFFFFF00 gives 0x200, which is 512.
  EXPECT_EQ(t.lap(), 512u);
  EXPECT_EQ(t.ticks, 0x100u);
  now = 0x00000164u;
  // Measured from the previous reading: 0x164 - 0x100 = 100.
  EXPECT_EQ(t.lap(), 100u);
  // Clears the injected source before now, which the lambda refers to, goes out of scope.
  zplat::setTickSource(nullptr);
}

}  // namespace
