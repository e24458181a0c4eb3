#pragma once
// The renderer's geometry-info object, whose address the renderer's Maya
// integration writes into a node before it asks the node for its geometry.
// The renderer owns it; callers never delete it.
#include "renderer/plugin_interface.h"

class PluginManager;  // the renderer's registry of plug-in types

class ZarnGeomInfo {
 public:
  // The renderer's plug-in manager, or null when it has none.
  virtual PluginManager* getPluginManager() = 0;
  // A new plug-in of the type, owned by the renderer, or null. The flag is
  // the renderer's to write.
  virtual ZUtils::ZarnPlugin* newPlugin(const char* type, bool* flag) = 0;

 protected:
  ~ZarnGeomInfo() = default;
};
