#pragma once
// The renderer's registry of plug-in types, which the renderer core owns and
// the SDK hands around by pointer.
#include <vector>

#include "renderer/plugin_interface.h"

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
