// The plug-in interface's members that the plug-in library defines: its
// parameter list, made and freed through the plug-in type's descriptor.
#include "renderer/plugin_interface.h"

namespace ZUtils {

ZarnPluginInterface::ZarnPluginInterface(ZarnPluginDesc* desc)
    : pluginDesc(desc), paramList(desc && desc->paramListDesc ? desc->paramListDesc->newParameterList() : nullptr) {}

// A copy shares the list (see the header): plug-ins built against these
// classes rely on it.
ZarnPluginInterface::ZarnPluginInterface(const ZarnPluginInterface& other)
    : PluginInterface(), pluginDesc(other.pluginDesc), paramList(other.paramList) {}

ZarnPluginInterface& ZarnPluginInterface::operator=(const ZarnPluginInterface& other) {
  pluginDesc = other.pluginDesc;
  paramList = other.paramList;
  return *this;
}

ZarnPluginInterface::~ZarnPluginInterface() {
  if (pluginDesc && pluginDesc->paramListDesc && paramList) pluginDesc->paramListDesc->deleteParameterList(paramList);
  paramList = nullptr;
}

uint64_t ZarnPluginInterface::getInterfaceID() { return EXT_ZARN_PLUGIN; }

const char* ZarnPluginInterface::getInterfaceName() { return "EXT_ZARN_PLUGIN"; }

void ZarnPluginInterface::renderBegin(ZarnRenderer*) {}

void ZarnPluginInterface::renderEnd(ZarnRenderer*) {}

void ZarnPluginInterface::frameEnd(ZarnRenderer*) {}

int ZarnPluginInterface::setParameter(ZarnPluginParameter* param) {
  return paramList ? paramList->setParameter(param) : 0;
}

ZarnPluginParameter* ZarnPluginInterface::getParameter(const char* name) {
  return paramList ? paramList->getParam(name) : nullptr;
}

}  // namespace ZUtils
