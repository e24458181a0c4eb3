#pragma once
// PluginBase: an object that carries a list of interfaces, each identified by
// a 64-bit id and a name such as "EXT_SETTABLE_PARAM". The base of the
// render-time parameter objects and mesh-info adapters.

#include <cstdint>

class PluginBase;

class PluginInterface {
 public:
  virtual ~PluginInterface() {}
  // The constant id of the concrete interface.
  virtual uint64_t getInterfaceID() = 0;
  // The object that owns the interface.
  virtual PluginBase* getPlugin() = 0;
  // A name such as "EXT_SETTABLE_PARAM"; null by default.
  virtual const char* getInterfaceName() { return nullptr; }
  // Hands the interface back to its plug-in (nothing when it has none).
  virtual void release();
};

struct InterfaceEntry {
  PluginInterface* interface;
  int owned;  // non-zero: released when the owning object ends
  InterfaceEntry* next;
};

class PluginBase {
 public:
  PluginBase() : interfaces(nullptr) {}
  // Frees the list; owned interfaces are released oldest first.
  virtual ~PluginBase();

  PluginBase(const PluginBase&) = delete;
  PluginBase& operator=(const PluginBase&) = delete;

  // The most recently added interface with this id, or null. Derived classes
  // answer their own ids first and fall back to this.
  virtual PluginInterface* newInterface(uint64_t id);
  // Takes back an interface that a user releases; does nothing by default.
  virtual void releaseInterface(PluginInterface* iface);
  // Puts an entry at the front of the list; 1, or 0 when it cannot be allocated.
  virtual int addInterface(PluginInterface* iface, int owned);
  // Unlinks and frees the entry holding exactly this pointer (the interface
  // itself is left alone); 1 when found, else 0.
  virtual int removeInterface(PluginInterface* iface);

 protected:
  InterfaceEntry* interfaces;  // newest first
};
