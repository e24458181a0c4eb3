#pragma once
// A renderer plug-in and how it receives its parameters. The renderer core
// makes plug-ins of a type through its plug-in manager; each plug-in carries a
// ZarnPluginInterface, whose parameter list (made from the type's descriptor)
// owns the parameters handed to it.
//
// The virtual operations keep the order the renderer core was built with.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/plugin_base.h"
#include "renderer/sdk_api.h"

namespace ZUtils {

class ZarnPluginParameter;
class ZarnParameterList;
class ZarnRenderer;

constexpr uint64_t EXT_ZARN_PLUGIN = 0x7776FFFFull;

// Makes and frees the parameter lists of one plug-in type.
class ZarnParameterListDesc {
 public:
  // A new empty list, or null when memory is exhausted.
  ZarnParameterList* newParameterList();
  // Frees the list and every parameter it holds; null does nothing.
  void deleteParameterList(ZarnParameterList* list);
};

// The parameters one plug-in holds, at most one per name, in the order their
// names were first set. The list owns them.
class ZarnParameterList {
 public:
  // Takes ownership of the parameter; one already held under the same name is
  // deleted and replaced in its place. 1 when taken, 0 for null.
  int setParameter(ZarnPluginParameter* param);
  // The parameter of that name, or null.
  ZarnPluginParameter* getParam(const char* name);

  int count() const { return static_cast<int>(params.size()); }
  ZarnPluginParameter* at(int i) const { return params[static_cast<size_t>(i)]; }

 private:
  friend class ZarnParameterListDesc;
  ZarnParameterList() = default;
  ~ZarnParameterList();
  ZarnParameterList(const ZarnParameterList&) = delete;
  ZarnParameterList& operator=(const ZarnParameterList&) = delete;

  std::vector<ZarnPluginParameter*> params;
};

// What the renderer knows of a plug-in type: its name and, when the type takes
// parameters, the description of its parameter list.
struct ZarnPluginDesc {
  const char* type;
  ZarnParameterListDesc* paramListDesc;
};

// The interface through which a renderer plug-in receives its parameters.
// Its members are defined by the plug-in library, frameBegin by the core.
class ZARN_SDK_CLASS ZarnPluginInterface : public PluginInterface {
 public:
  // Makes the parameter list when the descriptor describes one.
  explicit ZarnPluginInterface(ZarnPluginDesc* desc);
  // A copy shares the list: only one of the two may be destroyed while it is
  // set, and assigning over an interface that holds a list of its own loses
  // that list.
  ZarnPluginInterface(const ZarnPluginInterface& other);
  ZarnPluginInterface& operator=(const ZarnPluginInterface& other);
  // Frees the list through the descriptor that made it.
  ~ZarnPluginInterface() override;

  uint64_t getInterfaceID() override;
  const char* getInterfaceName() override;

  virtual void renderBegin(ZarnRenderer* renderer);
  virtual void renderEnd(ZarnRenderer* renderer);
  virtual void frameBegin(ZarnRenderer* renderer);  // renderer core
  virtual void frameEnd(ZarnRenderer* renderer);
  // Hands a parameter to the list, which then owns it; 0 when there is no list.
  virtual int setParameter(ZarnPluginParameter* param);
  // The parameter of that name, or null (always null without a list).
  virtual ZarnPluginParameter* getParameter(const char* name);

 protected:
  ZarnPluginDesc* pluginDesc;
  ZarnParameterList* paramList;  // owned; null when the type takes no parameters
};

// A renderer plug-in object: a PluginBase first, then its plug-in interface,
// so a pointer to the one is not a pointer to the other.
class ZarnPlugin : public PluginBase, public ZarnPluginInterface {
 public:
  explicit ZarnPlugin(ZarnPluginDesc* desc) : ZarnPluginInterface(desc) {}
  PluginInterface* newInterface(uint64_t id) override {
    if (id == EXT_ZARN_PLUGIN) return static_cast<ZarnPluginInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
};

}  // namespace ZUtils
