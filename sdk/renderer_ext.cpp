// The members the plug-in library defines of the renderer extension, the
// scene-information holder and the bitmap manager.
#include "renderer/renderer_ext.h"

#include <new>

#include "renderer/core_services.h"

namespace ZUtils {

namespace {
constexpr int kTableStep = 100;
}  // namespace

ZarnPluginRenderer2Ext::ZarnPluginRenderer2Ext()
    : rendererTables{Table<PluginInterface*>(kTableStep), Table<PluginInterface*>(kTableStep),
                     Table<PluginInterface*>(kTableStep), Table<PluginInterface*>(kTableStep),
                     Table<PluginInterface*>(kTableStep)} {}

// The tables go first, in order, then the map.
ZarnPluginRenderer2Ext::~ZarnPluginRenderer2Ext() {
  for (Table<PluginInterface*>& t : rendererTables) t.freeMem();
}

SceneInfoWithPlugMan::SceneInfoWithPlugMan(PluginManager& m, ZarnParams* p, ZarnSettingsHolder* s)
    : manager(&m), params(p), settings(s), strings(kTableStep), ownsParams(false), ownsSettings(false) {
  if (!params) {
    // Zero-filled before the defaults, as setDefaults expects. Without memory
    // the field stays null rather than setDefaults writing through it.
    params = new (std::nothrow) ZarnParams();
    if (params) {
      ownsParams = true;
      params->setDefaults();
    }
  }
  if (!settings) {
    settings = new (std::nothrow) ZarnSettingsHolder;
    ownsSettings = settings != nullptr;
  }
}

SceneInfoWithPlugMan::~SceneInfoWithPlugMan() {
  if (ownsParams) {
    delete params;
    params = nullptr;
    ownsParams = false;
  }
  if (ownsSettings) {
    delete settings;
    settings = nullptr;
    ownsSettings = false;
  }
  strings.freeMem();
}

BitmapManagerInterface::BitmapManagerInterface() : BitmapManagerInterface(0) {}

}  // namespace ZUtils
