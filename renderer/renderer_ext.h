#pragma once
// The renderer SDK's renderer extension (what a geometry plug-in uses to
// rebuild its geometry between frames) and the scene-information holder that
// plug-ins outside a render use. Members marked "renderer core" are defined
// there; the others by the plug-in library.
#include <cstdint>

#include "base/char_string.h"
#include "base/containers/hash_map.h"
#include "base/containers/table.h"
#include "base/plugin_base.h"
#include "renderer/core_services.h"
#include "renderer/sdk_api.h"

class PluginManager;

namespace ZUtils {

class ZarnRenderer;
class ZarnPluginRenderer2Interface;
struct GeomRebuildParams;

// Geometry rebuilding on behalf of the renderer. The map and the tables are
// the renderer core's bookkeeping; only its operations read them.
class ZARN_SDK_CLASS ZarnPluginRenderer2Ext {
 public:
  // The virtual operations, all renderer core.
  virtual int compileGeometryEx(const GeomRebuildParams& params, ZarnPluginRenderer2Interface* plugin,
                                ZarnRenderer* renderer, PluginManager* manager);
  virtual int clearGeometryEx(const GeomRebuildParams& params, ZarnPluginRenderer2Interface* plugin,
                              ZarnRenderer* renderer, PluginManager* manager);
  virtual void clearProcessedPlgList();
  virtual int isPluginProcessed(PluginInterface* plugin);

  ZarnPluginRenderer2Ext();
  ~ZarnPluginRenderer2Ext();
  ZarnPluginRenderer2Ext(const ZarnPluginRenderer2Ext&) = delete;
  ZarnPluginRenderer2Ext& operator=(const ZarnPluginRenderer2Ext&) = delete;

  HashMap<int, PluginInterface*> processed;
  Table<PluginInterface*> rendererTables[5];
};

// A name and a value the holder keeps for its user.
struct StringEntry {
  CharString name;
  CharString value;
};

// The plug-in manager, the renderer settings and a settings holder for code
// that runs outside a render. Settings it had to make itself it owns and
// frees. Not copyable: a copy would free the owned settings twice.
class ZARN_SDK_CLASS SceneInfoWithPlugMan {
 public:
  // Null params or settings are made here (the params with their defaults);
  // an allocation that fails leaves the field null.
  SceneInfoWithPlugMan(PluginManager& manager, ZarnParams* params, ZarnSettingsHolder* settings);
  ~SceneInfoWithPlugMan();
  SceneInfoWithPlugMan(const SceneInfoWithPlugMan&) = delete;
  SceneInfoWithPlugMan& operator=(const SceneInfoWithPlugMan&) = delete;

  PluginManager* manager;
  ZarnParams* params;
  ZarnSettingsHolder* settings;
  Table<StringEntry> strings;
  bool ownsParams;
  bool ownsSettings;
};

}  // namespace ZUtils
