/*
 * Keeps each object's interfaces in a singly linked list of heap entries, newest at the head.
 * addInterface pushes an entry and removeInterface unlinks one. newInterface searches from the
 * head, so the latest entry with an id wins. The destructor frees every entry and releases owned
 * interfaces in the order they were added. An interface's release goes back through getPlugin to
 * that object's releaseInterface, which does nothing here.
 */
#include "base/plugin_base.h"

#include <new>

void PluginInterface::release() {
  PluginBase* plugin = getPlugin();
  if (plugin) plugin->releaseInterface(this);
}

PluginBase::~PluginBase() {
  // The list runs newest to oldest; owned interfaces are released from the
  // oldest on. Reverse it first so that long lists need no recursion.
  InterfaceEntry* reversed = nullptr;
  for (InterfaceEntry* e = interfaces; e;) {
    InterfaceEntry* next = e->next;
    e->next = reversed;
    reversed = e;
    e = next;
  }
  interfaces = nullptr;
  for (InterfaceEntry* e = reversed; e;) {
    InterfaceEntry* next = e->next;
    if (e->interface && e->owned) e->interface->release();
    delete e;
    e = next;
  }
}

PluginInterface* PluginBase::newInterface(uint64_t id) {
  for (InterfaceEntry* e = interfaces; e; e = e->next) {
    if (e->interface && e->interface->getInterfaceID() == id) return e->interface;
  }
  return nullptr;
}

void PluginBase::releaseInterface(PluginInterface*) {}

int PluginBase::addInterface(PluginInterface* iface, int owned) {
  InterfaceEntry* e = new (std::nothrow) InterfaceEntry;
  if (!e) return 0;
  e->interface = iface;
  e->owned = owned;
  e->next = interfaces;
  interfaces = e;
  return 1;
}

int PluginBase::removeInterface(PluginInterface* iface) {
  // Walking by the address of each link unlinks the head and inner entries the same way; only the
  // first match is removed.
  for (InterfaceEntry** link = &interfaces; *link; link = &(*link)->next) {
    if ((*link)->interface == iface) {
      InterfaceEntry* e = *link;
      *link = e->next;
      delete e;
      return 1;
    }
  }
  return 0;
}
