/*
 * Keeps descriptor pointers in registration order and matches names linearly, so the earliest
 * registration of a name wins.
 */
#include "renderer/plugin_manager.h"

#include <cstring>

void PluginManager::registerType(ZUtils::ZarnPluginDesc* desc) {
  if (desc) types.push_back(desc);
}

ZUtils::ZarnPluginDesc* PluginManager::findType(const char* type) const {
  if (!type) return nullptr;
  for (ZUtils::ZarnPluginDesc* d : types)
    if (d->type && std::strcmp(d->type, type) == 0) return d;
  return nullptr;
}
