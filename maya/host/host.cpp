/*
 * Runs one host at a time over the zmaya graph. The constructor registers the built-in types and
 * creates time1, plug-ins are loaded from shared libraries or from given entry points, and the
 * destructor unloads them from newest to oldest. Node, plug, connection and evaluation calls turn
 * an MObject and an attribute name into a NodeObj and an attribute index, then pass them to the
 * zmaya functions. Failures go through fail, which records fLastError and displays the error.
 * Every typed setter shares setChecked: it copies the current plug value, lets a per-kind filler
 * change it, and commits the result through setFromOutside. Commands are split into words,
 * validated against their syntax, created, run with doIt and deleted.
 */
#include "maya/host/host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "maya/M3dView.h"
#include "maya/MArgDatabase.h"
#include "maya/MDagPath.h"
#include "maya/MGlobal.h"
#include "maya/MPxLocatorNode.h"
#include "maya/host/builtin_nodes.h"
#include "maya/internal/graph.h"

namespace zhost {

using zmaya::AttrKind;
using zmaya::AttrObj;
using zmaya::NodeObj;
using zmaya::Value;

// One loaded plug-in. handle is null for plug-ins given by entry points, and object holds the
// PluginObj that is passed to both entry points.
struct Host::Loaded {
  std::string name;
  std::string path;
  void* handle = nullptr;
  EntryPoint initialize = nullptr;
  EntryPoint uninitialize = nullptr;
  MObject object;
};

namespace {

// Set by the constructor. It is cleared again by the destructor or when construction fails, so
// that a later Host can be built.
bool gHostAlive = false;

// Keeps the text after the last '/' and cuts it at the first dot, so "/p/foo.v2.so" gives "foo".
// With no '/', npos + 1 wraps to 0 and the whole string is kept.
std::string stem(const std::string& path) {
  std::string base = path.substr(path.find_last_of('/') + 1);
  size_t dot = base.find('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

// Succeeds only when strtod consumes all of the text. "1.5x" fails on the trailing x, "1e999"
// fails with ERANGE, and the empty string is rejected before parsing.
bool parseDouble(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (!end || *end != '\0' || errno == ERANGE) return false;
  *out = v;
  return true;
}

// Compares case-insensitively, so "Yes" gives 1.0 and "OFF" gives 0.0. Any other word fails and
// leaves *out unchanged.
bool parseBoolText(const std::string& text, double* out) {
  std::string t = text;
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (t == "1" || t == "true" || t == "on" || t == "yes") return *out = 1.0, true;
  if (t == "0" || t == "false" || t == "off" || t == "no") return *out = 0.0, true;
  return false;
}

// These kinds keep their value in Value::num. Numeric address attributes are left out, so only
// setAddress can reach them.
bool numericLike(const AttrObj& a) {
  return (a.attrKind == AttrKind::Numeric && !a.isAddr) || a.attrKind == AttrKind::Enum || a.attrKind == AttrKind::Unit;
}

const zmaya::PluginObj* pluginObj(const MObject& o) { return zmaya::objAs<zmaya::PluginObj>(o, MFn::kPlugin); }

}  // namespace

Host::Host() {
  // A second Host throws before it touches any shared state.
  if (gHostAlive) throw std::logic_error("only one host may exist at a time");
  gHostAlive = true;
  MStatus st = registerBuiltinTypes();
  if (!st) {
    // Removes any types that did register, so a failed construction leaves nothing behind.
    deregisterBuiltinTypes();
    gHostAlive = false;
    throw std::runtime_error("the built-in node types did not register");
  }
  fTime = zmaya::createNode("time", "time1", MObject(), &st);
  // This PluginObj owns the types made by registerForeignNodeType, so the destructor can find and
  // remove them.
  auto* foreign = new zmaya::PluginObj;
  foreign->name = "foreignPlugin";
  fForeignOwner = MObject(foreign);
}

Host::~Host() {
  while (!fPlugins.empty()) unloadPlugin(fPlugins.back()->name);
  // Anything left (foreign types, built-in nodes) goes with the host.
  std::vector<MObject> left = zmaya::liveNodes();
  // Walks from the newest node to the oldest and skips entries that are no longer alive.
  for (auto it = left.rbegin(); it != left.rend(); ++it)
    if (zmaya::nodeOf(*it) && zmaya::nodeOf(*it)->alive) zmaya::deleteNode(*it);
  const zmaya::PluginObj* foreign = pluginObj(fForeignOwner);
  std::vector<MTypeId> foreignTypes;
  for (auto& t : zmaya::nodeTypes())
    if (t->plugin == foreign) foreignTypes.push_back(t->id);
  // The ids are collected first, then deregistered, instead of removing types while nodeTypes() is
  // being walked.
  for (auto id : foreignTypes) zmaya::deregisterType(id, foreign, true);
  deregisterBuiltinTypes();
  fTime = MObject();
  zmaya::resetProgressWindow();
  gHostAlive = false;
}

// Returns the status unchanged, so callers can write return fail(...).
MStatus Host::fail(MStatus status, const std::string& why) {
  fLastError = why;
  MGlobal::displayError(MString(why));
  return status;
}

// ---- plug-ins ----

bool Host::isModuleMapped(const std::string& path) {
  // With RTLD_NOLOAD, dlopen returns a handle only if the library is already mapped, and loads
  // nothing. The extra reference it adds is released at once.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return false;
  dlclose(h);
  return true;
}

MStatus Host::loadPlugin(const std::string& path) {
  std::string name = stem(path);
  // Plug-ins are identified by stem, so "/a/foo.so" and "/b/foo.so" collide and the second is
  // rejected before dlopen runs.
  if (isPluginLoaded(name)) return fail(MStatus::kFailure, "plug-in \"" + name + "\" is already loaded");
  // RTLD_NOW resolves every symbol here, so an unresolved symbol fails the load at once.
  // RTLD_LOCAL keeps this library's symbols out of later lookups by other libraries.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = dlerror();
    return fail(MStatus::kFailure, "cannot load \"" + path + "\": " + (why ? why : "unknown error"));
  }
  // The address of MApiVersion is read as the text itself, so the symbol must be a null-terminated
  // character array.
  auto version = static_cast<const char*>(dlsym(h, "MApiVersion"));
  auto init = reinterpret_cast<EntryPoint>(dlsym(h, "initializePlugin"));
  auto uninit = reinterpret_cast<EntryPoint>(dlsym(h, "uninitializePlugin"));
  if (!version || !init || !uninit) {
    dlclose(h);
    return fail(MStatus::kFailure, "\"" + path + "\" is not a plug-in (MApiVersion or an entry point is missing)");
  }
  std::string v(version);
  MStatus st = attach(name, path, h, init, uninit, v);
  // attach does not take the handle on failure, so it is closed here.
  if (!st) dlclose(h);
  return st;
}

MStatus Host::loadPlugin(const std::string& name, EntryPoint initialize, EntryPoint uninitialize,
                         const char* apiVersion) {
  if (isPluginLoaded(name)) return fail(MStatus::kFailure, "plug-in \"" + name + "\" is already loaded");
  if (!initialize || !uninitialize) return fail(MStatus::kInvalidParameter, "entry points missing");
  // There is no library, so the path stays empty and the handle null. A null version becomes "",
  // which attach rejects.
  return attach(name, "", nullptr, initialize, uninitialize, apiVersion ? apiVersion : "");
}

MStatus Host::attach(const std::string& name, const std::string& path, void* handle, EntryPoint init, EntryPoint uninit,
                     const std::string& apiVersion) {
  // Up to nine digits always fit in a long, so the std::stol calls below cannot overflow.
  bool digits = !apiVersion.empty() && apiVersion.size() <= 9 &&
                std::all_of(apiVersion.begin(), apiVersion.end(), [](unsigned char c) { return std::isdigit(c); });
  if (!digits) return fail(MStatus::kFailure, "plug-in \"" + name + "\" has no valid MApiVersion");
  // Versions are compared as numbers: a plug-in at 300 loads on a host at 400, but a plug-in at
  // 500 does not.
  if (std::stol(apiVersion) > std::stol(kApiVersion))
    return fail(MStatus::kFailure,
                "plug-in \"" + name + "\" needs API " + apiVersion + ", this host has " + kApiVersion);
  // The PluginObj exists before initializePlugin runs, so registrations made during init can be
  // matched to it by pointer.
  auto* p = new zmaya::PluginObj;
  p->name = name.c_str();
  p->path = path.c_str();
  p->apiVersion = apiVersion.c_str();
  MObject obj(p);
  MStatus st = zmaya::guarded("initializePlugin", [&] { return init(obj); });
  if (!st) {
    // A plug-in that failed to initialize keeps nothing registered.
    std::vector<MTypeId> types;
    // Types and commands are gathered before any of them is removed. Forced removal clears
    // whatever the plug-in managed to register before it failed.
    for (auto& t : zmaya::nodeTypes())
      if (t->plugin == p) types.push_back(t->id);
    for (auto id : types) zmaya::deregisterType(id, p, true);
    std::vector<MString> cmds;
    for (auto& c : zmaya::commandTypes())
      if (c.plugin == p) cmds.push_back(c.name);
    for (auto& c : cmds) zmaya::deregisterCommandType(c, p, true);
    return fail(MStatus::kFailure, "initializePlugin of \"" + name + "\" failed");
  }
  auto* rec = new Loaded;
  rec->name = name;
  rec->path = path;
  rec->handle = handle;
  rec->initialize = init;
  rec->uninitialize = uninit;
  rec->object = obj;
  // Added at the back; the destructor relies on this order to unload newest first.
  fPlugins.push_back(rec);
  return MStatus::kSuccess;
}

MStatus Host::unloadPlugin(const std::string& name) {
  auto it = std::find_if(fPlugins.begin(), fPlugins.end(), [&](const Loaded* l) { return l->name == name; });
  if (it == fPlugins.end()) return fail(MStatus::kInvalidParameter, "plug-in \"" + name + "\" is not loaded");
  Loaded* rec = *it;
  const zmaya::PluginObj* p = pluginObj(rec->object);

  // The plug-in's nodes go first, newest first, as a new scene would do.
  std::vector<MObject> nodes = zmaya::liveNodes();
  // Walks liveNodes() backwards, so the plug-in's newest nodes are deleted first. Nodes of other
  // owners are left alone.
  for (auto n = nodes.rbegin(); n != nodes.rend(); ++n) {
    NodeObj* obj = zmaya::nodeOf(*n);
    if (obj && obj->alive && obj->type->plugin == p) zmaya::deleteNode(*n);
  }
  MStatus st = zmaya::guarded("uninitializePlugin", [&] { return rec->uninitialize(rec->object); });
  // A failed uninitializePlugin is recorded, but unloading goes on, so the plug-in is always
  // removed from fPlugins.
  if (!st) fail(st, "uninitializePlugin of \"" + name + "\" failed");

  std::vector<MTypeId> types;
  for (auto& t : zmaya::nodeTypes())
    if (t->plugin == p) types.push_back(t->id);
  std::vector<MString> cmds;
  for (auto& c : zmaya::commandTypes())
    if (c.plugin == p) cmds.push_back(c.name);
  // Anything the plug-in failed to deregister is removed by force, and this counts as a failure.
  for (auto id : types) zmaya::deregisterType(id, p, true);
  for (auto& c : cmds) zmaya::deregisterCommandType(c, p, true);
  if (!types.empty() || !cmds.empty()) {
    // st holds the last failing step, so this overwrites an earlier uninitializePlugin failure.
    st = fail(MStatus::kFailure, "plug-in \"" + name + "\" left registrations behind");
  }
  fPlugins.erase(it);
  rec->object = MObject();
  if (rec->handle) {
    dlclose(rec->handle);
    // The record is deleted even if the library stays mapped, for example because another
    // reference holds it. The plug-in then counts as unloaded, but the call still reports failure.
    if (isModuleMapped(rec->path)) st = fail(MStatus::kFailure, "\"" + rec->path + "\" stays in memory after unload");
  }
  delete rec;
  return st;
}

bool Host::isPluginLoaded(const std::string& name) const {
  return std::any_of(fPlugins.begin(), fPlugins.end(), [&](const Loaded* l) { return l->name == name; });
}

std::vector<std::string> Host::loadedPlugins() const {
  std::vector<std::string> out;
  for (auto* l : fPlugins) out.push_back(l->name);
  return out;
}

PluginInfo Host::pluginInfo(const std::string& name) const {
  PluginInfo info;
  auto it = std::find_if(fPlugins.begin(), fPlugins.end(), [&](const Loaded* l) { return l->name == name; });
  // An unknown name returns a default PluginInfo, whose name is left unset.
  if (it == fPlugins.end()) return info;
  const zmaya::PluginObj* p = pluginObj((*it)->object);
  info.name = name;
  info.path = (*it)->path;
  info.apiVersion = p->apiVersion.str();
  info.vendor = p->vendor.str();
  info.version = p->version.str();
  info.requiredApiVersion = p->requiredApiVersion.str();
  for (auto& t : zmaya::nodeTypes())
    if (t->plugin == p) (t->isTransform ? info.transforms : info.nodeTypes).push_back(t->name.str());
  for (auto& c : zmaya::commandTypes())
    if (c.plugin == p) info.commands.push_back(c.name.str());
  return info;
}

// The new type gets a creator that makes a plain MPxNode, and no initialize function. It belongs
// to fForeignOwner, so no plug-in unload removes it; only the destructor does.
MStatus Host::registerForeignNodeType(const std::string& typeName, MTypeId id) {
  auto t = std::make_shared<zmaya::NodeType>();
  t->name = typeName.c_str();
  t->id = id;
  t->creator = [] { return static_cast<void*>(new MPxNode); };
  t->plugin = pluginObj(fForeignOwner);
  return zmaya::registerType(t);
}

// ---- types ----

std::vector<std::string> Host::nodeTypeNames() const {
  std::vector<std::string> out;
  for (auto& t : zmaya::nodeTypes()) out.push_back(t->name.str());
  return out;
}

std::vector<std::string> Host::commandNames() const {
  std::vector<std::string> out;
  for (auto& c : zmaya::commandTypes()) out.push_back(c.name.str());
  return out;
}

bool Host::hasNodeType(const std::string& name) const { return zmaya::findType(name.c_str()) != nullptr; }
bool Host::hasCommand(const std::string& name) const { return zmaya::findCommand(name.c_str()) != nullptr; }

std::vector<MObject> Host::attributes(const std::string& typeName, bool withInherited) const {
  auto t = zmaya::findType(typeName.c_str());
  if (!t) return {};
  // Inherited attributes come first in the list, so skipping inheritedCount entries leaves only
  // the type's own attributes.
  return std::vector<MObject>(t->attributes.begin() + (withInherited ? 0 : static_cast<long>(t->inheritedCount)),
                              t->attributes.end());
}

static std::string attrName(const zmaya::NodeType& t, int i) {
  return static_cast<AttrObj*>(t.attributes[i].impl())->longName.str();
}

std::vector<std::pair<std::string, std::string>> Host::affects(const std::string& typeName) const {
  std::vector<std::pair<std::string, std::string>> out;
  auto t = zmaya::findType(typeName.c_str());
  if (!t) return out;
  // Each stored pair of attribute indices becomes a pair of long names, in the same order.
  for (auto& e : t->affects) out.emplace_back(attrName(*t, e.first), attrName(*t, e.second));
  return out;
}

std::vector<std::string> Host::validateAndSetAttributes(const std::string& typeName) const {
  std::vector<std::string> out;
  auto t = zmaya::findType(typeName.c_str());
  if (!t) return out;
  for (int i : t->validateAndSet) out.push_back(attrName(*t, i));
  return out;
}

// ---- nodes ----

MObject Host::createNode(const std::string& typeName, const std::string& name, const MObject& parent, MStatus* status) {
  MStatus st;
  MObject n = zmaya::createNode(typeName.c_str(), name.c_str(), parent, &st);
  if (status) *status = st;
  // Sets fLastError directly, without displaying it, unlike fail.
  if (!st) fLastError = "cannot create a node of type \"" + typeName + "\"";
  return n;
}

MStatus Host::deleteNode(const MObject& node) {
  // time1 backs currentTime and setCurrentTime, so it is protected. Every other node is passed
  // through.
  if (node == fTime) return fail(MStatus::kInvalidParameter, "time1 cannot be deleted");
  return zmaya::deleteNode(node);
}

MObject Host::findNode(const std::string& name) const { return zmaya::findNode(name.c_str()); }
std::vector<MObject> Host::nodes() const { return zmaya::liveNodes(); }
MStatus Host::setParent(const MObject& child, const MObject& parent) { return zmaya::setParent(child, parent); }

MPlug Host::plug(const MObject& node, const std::string& attribute, MStatus* status) const {
  NodeObj* n = zmaya::nodeOf(node);
  // A null node or an unknown attribute gives index -1, which produces a null MPlug and
  // kInvalidParameter.
  int a = n ? n->type->attrIndex(attribute.c_str()) : -1;
  if (status) *status = a < 0 ? MStatus::kInvalidParameter : MStatus::kSuccess;
  return a < 0 ? MPlug() : MPlug(node, n->type->attributes[a]);
}

MPxNode* Host::userNode(const MObject& node) const {
  NodeObj* n = zmaya::nodeOf(node);
  return n ? n->px : nullptr;
}

MPxTransformationMatrix* Host::transformationMatrix(const MObject& node) const {
  NodeObj* n = zmaya::nodeOf(node);
  return n ? n->xformMatrix : nullptr;
}

std::string Host::nodeName(const MObject& node) {
  NodeObj* n = zmaya::nodeOf(node);
  return n ? n->name.str() : std::string();
}

// ---- setters ----

MStatus Host::setChecked(const MObject& node, const std::string& attr,
                         const std::function<bool(const AttrObj&, Value&, std::string&)>& fill) {
  NodeObj* n = zmaya::nodeOf(node);
  int a = n ? n->type->attrIndex(attr.c_str()) : -1;
  // Dead nodes are refused here, even though nodeOf still resolves them.
  if (!n || !n->alive || a < 0) return fail(MStatus::kInvalidParameter, "no attribute \"" + attr + "\" to set");
  const AttrObj& at = *zmaya::attrAt(n, a);
  // The filler receives a copy of the current value, so it changes only its own field and the
  // others keep their values. A refused fill commits nothing.
  Value v = n->plugs[a].value;
  std::string why;
  // Messages take the form node.attr: reason, for example "pCube1.tx: not a string attribute".
  if (!fill(at, v, why)) return fail(MStatus::kInvalidParameter, n->name.str() + "." + attr + ": " + why);
  MString reason;
  MStatus st = zmaya::setFromOutside(n, a, v, true, &reason);
  if (!st) return fail(st, n->name.str() + "." + attr + ": " + reason.str());
  return st;
}

static bool fillNumber(const AttrObj& a, Value& v, std::string& why, double x) {
  // Every numeric-like kind stores a double. true becomes 1.0, and an int is converted exactly;
  // there is no check against enum fields here.
  if (!numericLike(a)) return why = "not a numeric attribute", false;
  v.num = x;
  return true;
}

MStatus Host::setBool(const MObject& node, const std::string& attr, bool value) {
  return setChecked(node, attr, [&](const AttrObj& a, Value& v, std::string& why) {
    return fillNumber(a, v, why, value ? 1.0 : 0.0);
  });
}

MStatus Host::setInt(const MObject& node, const std::string& attr, int value) {
  return setChecked(node, attr,
                    [&](const AttrObj& a, Value& v, std::string& why) { return fillNumber(a, v, why, value); });
}

MStatus Host::setDouble(const MObject& node, const std::string& attr, double value) {
  return setChecked(node, attr,
                    [&](const AttrObj& a, Value& v, std::string& why) { return fillNumber(a, v, why, value); });
}

MStatus Host::setString(const MObject& node, const std::string& attr, const std::string& value) {
  return setChecked(node, attr, [&](const AttrObj& a, Value& v, std::string& why) {
    if (a.attrKind != AttrKind::Typed || a.dataType != MFnData::kString) return why = "not a string attribute", false;
    v.str = value.c_str();
    return true;
  });
}

MStatus Host::setMatrix(const MObject& node, const std::string& attr, const MMatrix& value) {
  return setChecked(node, attr, [&](const AttrObj& a, Value& v, std::string& why) {
    if (a.attrKind != AttrKind::Matrix) return why = "not a matrix attribute", false;
    v.mat = value;
    return true;
  });
}

MStatus Host::setTime(const MObject& node, const std::string& attr, const MTime& value) {
  return setChecked(node, attr, [&](const AttrObj& a, Value& v, std::string& why) {
    if (a.attrKind != AttrKind::Unit || a.unitType != MFnUnitAttribute::kTime)
      return why = "not a time attribute", false;
    // The time is converted to the slider unit before it is stored. At 24 fps, MTime(1, kSeconds)
    // is stored as 24.0.
    v.num = value.as(MTime::uiUnit());
    return true;
  });
}

MStatus Host::setEnum(const MObject& node, const std::string& attr, const std::string& fieldName) {
  return setChecked(node, attr, [&](const AttrObj& a, Value& v, std::string& why) {
    if (a.attrKind != AttrKind::Enum) return why = "not an enum attribute", false;
    for (const auto& f : a.enumFields)
      if (f.first == fieldName.c_str()) return v.num = f.second, true;
    return why = "no field \"" + fieldName + "\"", false;
  });
}

MStatus Host::setMesh(const MObject& node, const std::string& attr, const MObject& meshData) {
  return setChecked(node, attr, [&](const AttrObj& a, Value& v, std::string& why) {
    if (a.attrKind != AttrKind::Typed || a.dataType != MFnData::kMesh) return why = "not a mesh attribute", false;
    // A null MObject is accepted and clears the mesh. Any other object must support kMeshData.
    if (!meshData.isNull() && !meshData.hasFn(MFn::kMeshData)) return why = "not mesh data", false;
    v.data = meshData;
    return true;
  });
}

MStatus Host::setAddress(const MObject& node, const std::string& attr, void* value) {
  return setChecked(node, attr, [&](const AttrObj& a, Value& v, std::string& why) {
    if (!a.isAddr) return why = "not an address attribute", false;
    v.addr = value;
    return true;
  });
}

MStatus Host::setFromText(const MObject& node, const std::string& attr, const std::string& text) {
  return setChecked(node, attr, [&](const AttrObj& a, Value& v, std::string& why) {
    switch (a.attrKind) {
      case AttrKind::Numeric:
        // Address attributes are numeric in kind but cannot be set from text.
        if (a.isAddr) return why = "an address cannot be set from text", false;
        if (a.numericType == MFnNumericData::kBoolean) {
          // Boolean attributes accept only the words parseBoolText knows. Something like "2" is
          // refused even though it is a number.
          if (!parseBoolText(text, &v.num)) return why = "\"" + text + "\" is not a boolean", false;
          return true;
        }
        if (!parseDouble(text, &v.num)) return why = "\"" + text + "\" is not a number", false;
        return true;
      case AttrKind::Enum:
        // A field name is tried before a number, so a field named "2" wins over the value 2. A
        // number that matches no field is stored as it is.
        for (const auto& f : a.enumFields)
          if (f.first == text.c_str()) return v.num = f.second, true;
        if (!parseDouble(text, &v.num)) return why = "no field \"" + text + "\"", false;
        return true;
      case AttrKind::Unit:
        // Unit attributes take the raw number in their stored unit, with none of the conversion
        // setTime does.
        if (!parseDouble(text, &v.num)) return why = "\"" + text + "\" is not a number", false;
        return true;
      case AttrKind::Typed:
        if (a.dataType != MFnData::kString) return why = "this data cannot be set from text", false;
        v.str = text.c_str();
        return true;
      case AttrKind::Matrix: {
        std::vector<std::string> words = splitWords(text);
        if (words.size() != 16) return why = "a matrix takes 16 numbers", false;
        for (int i = 0; i < 16; ++i)
          if (!parseDouble(words[i], &v.mat.matrix[i / 4][i % 4])) return why = "not a number: " + words[i], false;
        return true;
      }
    }
    // Reached only for an attribute kind that the switch does not handle.
    return why = "unsupported attribute", false;
  });
}

// ---- connections and time ----

MStatus Host::connect(const MObject& src, const std::string& srcAttr, const MObject& dst, const std::string& dstAttr) {
  NodeObj* s = zmaya::nodeOf(src);
  NodeObj* d = zmaya::nodeOf(dst);
  int sa = s ? s->type->attrIndex(srcAttr.c_str()) : -1;
  int da = d ? d->type->attrIndex(dstAttr.c_str()) : -1;
  // An unknown node or attribute fails here, before zmaya::connect is called. The reason zmaya
  // gives is added to the message.
  if (sa < 0 || da < 0) return fail(MStatus::kInvalidParameter, "no such plug to connect");
  MString why;
  MStatus st = zmaya::connect(s, sa, d, da, &why);
  if (!st)
    return fail(st, "cannot connect " + s->name.str() + "." + srcAttr + " to " + d->name.str() + "." + dstAttr + ": " +
                        why.str());
  return st;
}

MStatus Host::disconnect(const MObject& src, const std::string& srcAttr, const MObject& dst,
                         const std::string& dstAttr) {
  NodeObj* s = zmaya::nodeOf(src);
  NodeObj* d = zmaya::nodeOf(dst);
  int sa = s ? s->type->attrIndex(srcAttr.c_str()) : -1;
  int da = d ? d->type->attrIndex(dstAttr.c_str()) : -1;
  if (sa < 0 || da < 0) return fail(MStatus::kInvalidParameter, "no such plug to disconnect");
  MStatus st = zmaya::disconnect(s, sa, d, da);
  if (!st) return fail(st, "those plugs are not connected");
  return st;
}

// The frame is read in the slider unit, so the conversion in setTime stores the same number
// unchanged.
MStatus Host::setCurrentTime(double frame) { return setTime(fTime, "outTime", MTime(frame, MTime::uiUnit())); }

double Host::currentTime() const {
  NodeObj* n = zmaya::nodeOf(fTime);
  // Returns the stored value of time1's first plug without evaluating it. It returns 0.0 if time1
  // cannot be resolved.
  return n ? n->plugs[0].value.num : 0.0;
}

// ---- evaluation ----

static zmaya::PlugState* plugState(const MObject& node, const std::string& attr) {
  NodeObj* n = zmaya::nodeOf(node);
  int a = n ? n->type->attrIndex(attr.c_str()) : -1;
  // Returns null for an unknown node or attribute, which lets the counters below return -1 so that
  // case differs from a count of zero.
  return a < 0 ? nullptr : &n->plugs[a];
}

MStatus Host::pull(const MObject& node, const std::string& attr) {
  NodeObj* n = zmaya::nodeOf(node);
  int a = n ? n->type->attrIndex(attr.c_str()) : -1;
  if (a < 0) return fail(MStatus::kInvalidParameter, "no attribute \"" + attr + "\" to pull");
  // Evaluation is left to zmaya::evaluate, which may call the node's compute.
  return zmaya::evaluate(n, a);
}

int Host::computeCount(const MObject& node, const std::string& attr) const {
  auto* ps = plugState(node, attr);
  return ps ? ps->computeCount : -1;
}

int Host::dirtyCount(const MObject& node, const std::string& attr) const {
  auto* ps = plugState(node, attr);
  return ps ? ps->dirtyCount : -1;
}

bool Host::isDirty(const MObject& node, const std::string& attr) const {
  auto* ps = plugState(node, attr);
  return ps && ps->dirty;
}

int Host::validateAndSetCount(const MObject& node) const {
  NodeObj* n = zmaya::nodeOf(node);
  return n ? n->validateAndSetCalls : -1;
}

MStatus Host::drawLocator(const MObject& node) {
  NodeObj* n = zmaya::nodeOf(node);
  // The type's pxType is checked before the static_cast, so only locator types reach draw.
  if (!n || !n->alive || !n->px || n->type->pxType != MPxNode::kLocatorNode)
    return fail(MStatus::kInvalidParameter, "not a locator");
  auto* loc = static_cast<MPxLocatorNode*>(n->px);
  M3dView view;
  MDagPath path;
  MDagPath::getAPathTo(node, path);
  return zmaya::guarded("draw", [&] {
    // Always draws with a default view, in wireframe style and dormant status.
    loc->draw(view, path, M3dView::kWireFrame, M3dView::kDormant);
    return MStatus(MStatus::kSuccess);
  });
}

// ---- commands ----

std::vector<std::string> Host::splitWords(const std::string& line) {
  std::vector<std::string> words;
  std::string cur;
  bool quoted = false, any = false;
  for (char c : line) {
    // Quotes switch quoting on and off and are dropped. They also mark a word as present, so a b c
    // "" gives "a", "b c" and an empty word. A quote inside a word joins it, so ab"c d" gives "abc
    // d". A quote that is never closed runs to the end of the line.
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
      if (any) words.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) words.push_back(cur);
  return words;
}

MStatus Host::runCommandLine(const std::string& line, std::string* result) {
  std::vector<std::string> words = splitWords(line);
  if (words.empty()) return fail(MStatus::kInvalidParameter, "empty command line");
  // The first word is the command name, and the remaining words are its arguments.
  std::string name = words.front();
  words.erase(words.begin());
  return runCommand(name, words, result);
}

MStatus Host::runCommand(const std::string& name, const std::vector<std::string>& args, std::string* result) {
  const zmaya::CommandType* c = zmaya::findCommand(name.c_str());
  if (!c) return fail(MStatus::kNotFound, "unknown command \"" + name + "\"");
  MSyntax syntax;
  // Without a syntaxCreator the syntax stays empty, so validation then uses a syntax with no flags
  // or arguments.
  if (c->syntaxCreator) {
    MStatus st = zmaya::guarded("syntax", [&] {
      syntax = c->syntaxCreator();
      return MStatus(MStatus::kSuccess);
    });
    if (!st) return fail(st, name + ": its syntax could not be made");
  }
  MArgList list;
  for (const auto& a : args) list.addArg(MString(a.c_str()));
  MString why;
  // Arguments are checked before the command object is created, so a bad line never reaches the
  // creator.
  if (!MArgDatabase::validate(syntax, list, &why)) return fail(MStatus::kInvalidParameter, name + ": " + why.str());
  void* made = nullptr;
  MStatus st = zmaya::guarded("command creator", [&] {
    made = c->creator();
    return made ? MStatus(MStatus::kSuccess) : MStatus(MStatus::kFailure);
  });
  // A creator that returns null is treated as failure.
  if (!st) return fail(st, name + ": the creator made no command");
  auto* cmd = static_cast<MPxCommand*>(made);
  // The command holds a pointer to the local syntax, which is valid only until this call returns.
  zmaya::PxAccess::setSyntax(cmd, &syntax);
  // The shared result is cleared first, so output from an earlier command cannot carry over.
  zmaya::commandResult().clear();
  st = zmaya::guarded("doIt", [&] { return cmd->doIt(list); });
  // Nothing is kept for undo: every command object dies after doIt.
  delete cmd;
  // The result is copied even when doIt fails.
  if (result) *result = zmaya::commandResult();
  if (!st) fLastError = name + ": doIt failed";
  return st;
}

}  // namespace zhost
