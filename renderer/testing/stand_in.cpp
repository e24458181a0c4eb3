/*
 * The plug-in records each parameter before handing it to the interface, then stores the answer.
 * It keeps each refused parameter once and deletes it with the plug-in. The geometry-info object
 * counts its calls, records every requested type, and makes and owns plug-ins only for its
 * registered type.
 */
#include "renderer/testing/stand_in.h"

#include <algorithm>

namespace zrender {

StandInPlugin::~StandInPlugin() {
  for (ZUtils::ZarnPluginParameter* p : fRefused) delete p;
}

int StandInPlugin::setParameter(ZUtils::ZarnPluginParameter* param) {
  const char* name = param ? param->getName() : nullptr;
  // The name is copied before the interface sees the parameter; a null parameter or name is kept
  // as "".
  fReceived.push_back({name ? name : "", param, 0});
  const int result = ZarnPluginInterface::setParameter(param);
  fReceived.back().result = result;
  // The search keeps a parameter refused twice from being deleted twice.
  if (!result && param && std::find(fRefused.begin(), fRefused.end(), param) == fRefused.end())
    fRefused.push_back(param);
  return result;
}

StandInGeomInfo::StandInGeomInfo(const StandInConfig& config)
    : fConfig(config), fSceneDesc{"ZarnScene", config.withParameterList ? &fListDesc : nullptr} {
  fManager.registerType(&fSceneDesc);
}

StandInGeomInfo::~StandInGeomInfo() = default;

PluginManager* StandInGeomInfo::getPluginManager() {
  ++callCounts().getPluginManager;
  return fConfig.nullManager ? nullptr : &fManager;
}

ZUtils::ZarnPlugin* StandInGeomInfo::newPlugin(const char* type, bool* flag) {
  ++callCounts().newPlugin;
  fRequested.push_back(type ? type : "");
  // The flag is set even when no plug-in is made.
  if (flag) *flag = true;  // the core reports here whether the plug-in is new
  if (fConfig.nullPlugin) return nullptr;
  ZUtils::ZarnPluginDesc* desc = fManager.findType(type);
  // An unregistered type gives null, with the request still counted and recorded.
  if (!desc) return nullptr;
  fPlugins.push_back(std::make_unique<StandInPlugin>(desc));
  return fPlugins.back().get();
}

}  // namespace zrender
