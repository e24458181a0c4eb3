#pragma once
// Test control of the renderer stand-in: a geometry-info object that can be
// told to have no plug-in manager, to make no plug-in, or to describe the
// plug-in type without a parameter list; plug-ins that record what they are
// handed; and (through the core) counts of every call into the core.
#include <memory>
#include <string>
#include <vector>

#include "renderer/geom_info.h"
#include "renderer/internal/call_counts.h"
#include "renderer/plugin_interface.h"
#include "renderer/plugin_manager.h"
#include "renderer/plugin_parameter.h"

namespace zrender {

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
