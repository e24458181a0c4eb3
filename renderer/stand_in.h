#pragma once
// Test control of the renderer stand-in: a geometry-info object that can be
// told to have no plug-in manager, to make no plug-in, or to describe the
// plug-in type without a parameter list; plug-ins that record what they are
// handed; and counts of every call into the core.
#include <memory>
#include <string>
#include <vector>

#include "renderer/geom_info.h"
#include "renderer/plugin_interface.h"
#include "renderer/plugin_parameter.h"

class PluginManager {
 public:
  PluginManager() = default;
  PluginManager(const PluginManager&) = delete;
  PluginManager& operator=(const PluginManager&) = delete;

  // Descriptors are the caller's; they must outlive the manager.
  void registerType(ZUtils::ZarnPluginDesc* desc);
  ZUtils::ZarnPluginDesc* findType(const char* type) const;

 private:
  std::vector<ZUtils::ZarnPluginDesc*> types;
};

namespace zrender {

// Calls into the core since the last reset (process-wide).
struct CallCounts {
  int getPluginManager = 0;
  int newPlugin = 0;
  int newParameterList = 0;
  int deleteParameterList = 0;
  int listSetParameter = 0;
  int listGetParam = 0;
  int frameBegin = 0;
  int setDefaults = 0;
  int settingsHolderCreated = 0;
  int settingsHolderDestroyed = 0;
  int bitmapManagerCreated = 0;
  int intersectionShaderDestroyed = 0;
};
CallCounts& callCounts();
void resetCallCounts();

// A plug-in that records every parameter it is handed. Parameters its
// interface does not take (a type without a parameter list answers 0) are
// kept and deleted with the plug-in, as the real core does not, so that a
// test run stays free of leaks.
class StandInPlugin : public ZUtils::ZarnPlugin {
 public:
  struct Received {
    std::string name;  // at the time it was handed over
    ZUtils::ZarnPluginParameter* param;
    int result;  // what the interface answered
  };

  explicit StandInPlugin(ZUtils::ZarnPluginDesc* desc) : ZarnPlugin(desc) {}
  ~StandInPlugin() override;

  int setParameter(ZUtils::ZarnPluginParameter* param) override;

  const std::vector<Received>& received() const { return fReceived; }
  ZUtils::ZarnParameterList* parameterList() const { return paramList; }
  const ZUtils::ZarnPluginDesc* descriptor() const { return pluginDesc; }

 private:
  std::vector<Received> fReceived;
  std::vector<ZUtils::ZarnPluginParameter*> fRefused;
};

struct StandInConfig {
  bool nullManager = false;       // getPluginManager answers null
  bool nullPlugin = false;        // newPlugin answers null
  bool withParameterList = true;  // the "ZarnScene" type has a parameter-list description
};

// The geometry-info object. It knows the plug-in type "ZarnScene" and owns
// every plug-in it makes.
class StandInGeomInfo : public ZarnGeomInfo {
 public:
  explicit StandInGeomInfo(const StandInConfig& config = StandInConfig());
  ~StandInGeomInfo();
  StandInGeomInfo(const StandInGeomInfo&) = delete;
  StandInGeomInfo& operator=(const StandInGeomInfo&) = delete;

  PluginManager* getPluginManager() override;
  ZUtils::ZarnPlugin* newPlugin(const char* type, bool* flag) override;

  const std::vector<std::unique_ptr<StandInPlugin>>& plugins() const { return fPlugins; }
  const std::vector<std::string>& requestedTypes() const { return fRequested; }

 private:
  StandInConfig fConfig;
  ZUtils::ZarnParameterListDesc fListDesc;
  ZUtils::ZarnPluginDesc fSceneDesc;
  PluginManager fManager;
  std::vector<std::unique_ptr<StandInPlugin>> fPlugins;
  std::vector<std::string> fRequested;
};

}  // namespace zrender
