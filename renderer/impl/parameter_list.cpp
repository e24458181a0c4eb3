/*
 * The parameter list holds owned parameter pointers in a vector and finds them by a linear name
 * search. Lists are made and freed only through the descriptor, and both calls are counted.
 */
#include <cstring>
#include <new>

#include "renderer/internal/call_counts.h"
#include "renderer/plugin_interface.h"
#include "renderer/plugin_parameter.h"

namespace ZUtils {

namespace {

bool sameName(const char* a, const char* b) {
  // Two null names match each other, and a null never matches a non-null name.
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

}  // namespace

ZarnParameterList* ZarnParameterListDesc::newParameterList() {
  ++zrender::callCounts().newParameterList;
  // The nothrow form yields null instead of throwing when memory is exhausted.
  return new (std::nothrow) ZarnParameterList;
}

void ZarnParameterListDesc::deleteParameterList(ZarnParameterList* list) {
  ++zrender::callCounts().deleteParameterList;
  delete list;
}

ZarnParameterList::~ZarnParameterList() {
  // Every held parameter is deleted with the list, so callers must not keep pointers from getParam
  // or at() past deleteParameterList.
  for (ZarnPluginParameter* p : params) delete p;
}

int ZarnParameterList::setParameter(ZarnPluginParameter* param) {
  ++zrender::callCounts().listSetParameter;
  if (!param) return 0;
  const char* name = param->getName();
  for (ZarnPluginParameter*& held : params) {
    if (held == param) return 1;  // handed twice: already ours
    // The new parameter takes the old one's slot, so the order of first-set names stays, e.g.
    // setting a, b, then a again leaves a, b.
    if (sameName(held->getName(), name)) {
      delete held;
      held = param;
      return 1;
    }
  }
  try {
    params.push_back(param);
  } catch (...) {
    return 0;  // not taken: the caller still owns it
  }
  return 1;
}

ZarnPluginParameter* ZarnParameterList::getParam(const char* name) {
  ++zrender::callCounts().listGetParam;
  if (!name) return nullptr;
  for (ZarnPluginParameter* p : params)
    if (sameName(p->getName(), name)) return p;
  return nullptr;
}

// This only counts; the list and the parameters are untouched.
void ZarnPluginInterface::frameBegin(ZarnRenderer*) { ++zrender::callCounts().frameBegin; }

}  // namespace ZUtils
