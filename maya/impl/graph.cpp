// Node types, nodes, connections, dirty propagation and compute on pull.
#include "maya/internal/graph.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

#include "maya/MGlobal.h"

namespace zmaya {

namespace {

// Process-wide state. It holds the registered node and command types and the handles of live
// nodes. initializing is set while a type's initialize runs, to block nested registration.
// dirtyGeneration numbers each dirty walk.
struct Registry {
  std::vector<std::shared_ptr<NodeType>> types;
  std::vector<CommandType> commands;
  std::vector<MObject> nodes;
  NodeType* initializing = nullptr;
  unsigned dirtyGeneration = 0;
};

// Never destroyed: plug-in statics and host objects may still release
// handles into it while the process exits.
Registry& reg() {
  // The object is allocated and never deleted, so it outlives other static destructors.
  static Registry* r = new Registry;
  return *r;
}

void reportError(const MString& text) { MGlobal::displayError(text); }

// Formats the type id in hexadecimal for error messages only.
MString hexId(const MTypeId& id) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%x", id.id());
  return buf;
}

// Address attributes are excluded, because compatible() lets them connect only to each other.
bool isNumericLike(const AttrObj* a) {
  return (a->attrKind == AttrKind::Numeric && !a->isAddr) || a->attrKind == AttrKind::Enum ||
         a->attrKind == AttrKind::Unit;
}

// The checks run in a fixed order: address, then unit, then the numeric and enum group, then typed
// data by data type, then matrix. For example, enum to float connects, while string data to mesh
// data does not.
bool compatible(const AttrObj* s, const AttrObj* d) {
  if (s->isAddr || d->isAddr) return s->isAddr && d->isAddr;
  // No unit conversion here: a unit attribute connects only to the same unit.
  if (s->attrKind == AttrKind::Unit || d->attrKind == AttrKind::Unit)
    return s->attrKind == d->attrKind && s->unitType == d->unitType;
  if (isNumericLike(s) && isNumericLike(d)) return true;
  if (s->attrKind == AttrKind::Typed && d->attrKind == AttrKind::Typed) return s->dataType == d->dataType;
  return s->attrKind == AttrKind::Matrix && d->attrKind == AttrKind::Matrix;
}

void visitDirty(NodeObj* n, int a, unsigned gen);

// First marks the attributes this one affects on the same node, then every plug it feeds
// downstream.
void walkDirty(NodeObj* n, int a, unsigned gen) {
  for (const auto& e : n->type->affects)
    if (e.first == a) visitDirty(n, e.second, gen);
  // Copy: marking never changes connections, but keep the walk independent of the vector.
  auto dsts = n->plugs[a].destinations;
  for (const auto& d : dsts) visitDirty(d.first, d.second, gen);
}

void visitDirty(NodeObj* n, int a, unsigned gen) {
  PlugState& ps = n->plugs[a];
  // A plug already stamped with this generation was reached earlier in the same walk. Stopping
  // there ends loops in the graph and avoids repeat marks where paths join.
  if (ps.stamp == gen) return;
  ps.stamp = gen;
  ps.dirty = true;
  ++ps.dirtyCount;
  walkDirty(n, a, gen);
}

// NaN becomes 0. Other values are clamped and then truncated toward zero: 300.7 as a byte gives
// 255, and -3.9 gives -3.
double clampToInt(double v, double lo, double hi) {
  if (std::isnan(v)) return 0.0;
  return std::trunc(std::min(std::max(v, lo), hi));
}

// Lowercases the first letter and appends the smallest free positive number. If "foo1" exists,
// type "Foo" gets "foo2".
MString defaultNodeName(const MString& typeName) {
  std::string base = typeName.str();
  if (!base.empty()) base[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(base[0])));
  for (int i = 1;; ++i) {
    MString candidate((base + std::to_string(i)).c_str());
    if (findNode(candidate).isNull()) return candidate;
  }
}

// Only attributes after the inherited ones are released, and only those still owned by this type.
void removeAttrOwnership(NodeType& t) {
  for (size_t i = t.inheritedCount; i < t.attributes.size(); ++i) {
    auto* a = objAs<AttrObj>(t.attributes[i], MFn::kAttribute);
    if (a && a->addedTo == &t) a->addedTo = nullptr;
  }
}

}  // namespace

// ---- types ----

int NodeType::attrIndex(const MObject& attr) const {
  for (size_t i = 0; i < attributes.size(); ++i)
    if (attributes[i] == attr) return static_cast<int>(i);
  return -1;
}

// A null name finds nothing. Otherwise the first attribute whose long or short name matches wins.
int NodeType::attrIndex(const char* name) const {
  if (!name) return -1;
  for (size_t i = 0; i < attributes.size(); ++i) {
    auto* a = static_cast<AttrObj*>(attributes[i].impl());
    if (a->longName == name || a->shortName == name) return static_cast<int>(i);
  }
  return -1;
}

std::vector<std::shared_ptr<NodeType>>& nodeTypes() { return reg().types; }
std::vector<CommandType>& commandTypes() { return reg().commands; }
NodeType* initializingType() { return reg().initializing; }

std::shared_ptr<NodeType> findType(const MString& name) {
  for (auto& t : reg().types)
    if (t->name == name) return t;
  return nullptr;
}

std::shared_ptr<NodeType> findTypeById(const MTypeId& id) {
  for (auto& t : reg().types)
    if (t->id == id || (t->matrixCreator && t->matrixId == id)) return t;
  return nullptr;
}

const CommandType* findCommand(const MString& name) {
  for (auto& c : reg().commands)
    if (c.name == name) return &c;
  return nullptr;
}

// Runs a plug-in callback and turns any exception that escapes it into kFailure, with a line on
// stderr.
MStatus guarded(const char* what, const std::function<MStatus()>& fn) {
  try {
    return fn();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "// Error: %s let an exception escape: %s\n", what, e.what());
  } catch (...) {
    std::fprintf(stderr, "// Error: %s let an exception escape\n", what);
  }
  std::fflush(stderr);
  return MStatus::kFailure;
}

MStatus registerType(std::shared_ptr<NodeType> type) {
  Registry& r = reg();
  if (!type || type->name.isEmpty() || !type->creator) return MStatus::kInvalidParameter;
  // Registering is refused while another type's initialize is running.
  if (r.initializing) {
    reportError("cannot register node type \"" + type->name + "\" while another type initializes");
    return MStatus::kFailure;
  }
  if (findType(type->name)) {
    reportError("node type \"" + type->name + "\" is already registered");
    return MStatus::kFailure;
  }
  // findTypeById also matches other types' matrix ids, so a new id may clash with either kind of
  // id.
  if (auto other = findTypeById(type->id)) {
    reportError("type id " + hexId(type->id) + " of \"" + type->name + "\" is already used by \"" + other->name + "\"");
    return MStatus::kFailure;
  }
  if (type->matrixCreator) {
    auto other = findTypeById(type->matrixId);
    // A matrix id must also be new and must differ from the type's own id.
    if (other || type->matrixId == type->id) {
      reportError("matrix type id " + hexId(type->matrixId) + " of \"" + type->name + "\" is already used");
      return MStatus::kFailure;
    }
  }
  // A transform type gets the attributes of the built-in "transform" type placed first. Indices 0
  // to inheritedCount-1 then match the base type, and removeAttrOwnership skips them.
  if (type->isTransform) {
    if (auto base = findType("transform")) {
      if (base.get() != type.get() && base->builtin) {
        type->attributes.insert(type->attributes.begin(), base->attributes.begin(), base->attributes.end());
        type->inheritedCount = base->attributes.size();
      }
    }
  }
  // The type is listed before initialize runs. If initialize fails, it is erased again and its
  // attributes lose their owner.
  r.types.push_back(type);
  MStatus st = MStatus::kSuccess;
  if (type->initialize) {
    r.initializing = type.get();
    st = guarded("initialize", type->initialize);
    r.initializing = nullptr;
  }
  if (!st) {
    reportError("initialize of node type \"" + type->name + "\" failed");
    removeAttrOwnership(*type);
    r.types.erase(std::find(r.types.begin(), r.types.end(), type));
    return MStatus::kFailure;
  }
  return MStatus::kSuccess;
}

// force skips both the owner check and the in-use check. In that case every node of the type is
// deleted first.
MStatus deregisterType(const MTypeId& id, const PluginObj* by, bool force) {
  Registry& r = reg();
  auto it = std::find_if(r.types.begin(), r.types.end(), [&](const auto& t) { return t->id == id; });
  if (it == r.types.end()) {
    reportError("no node type with id " + hexId(id) + " is registered");
    return MStatus::kFailure;
  }
  std::shared_ptr<NodeType> t = *it;
  if (!force && t->plugin != by) {
    reportError("node type \"" + t->name + "\" was not registered by this plug-in");
    return MStatus::kFailure;
  }
  // Nodes are gathered first, because deleteNode erases entries from r.nodes.
  std::vector<MObject> users;
  for (auto& n : r.nodes)
    if (static_cast<NodeObj*>(n.impl())->type == t) users.push_back(n);
  if (!users.empty() && !force) {
    reportError("node type \"" + t->name + "\" is still in use");
    return MStatus::kFailure;
  }
  for (auto& n : users) deleteNode(n);
  removeAttrOwnership(*t);
  r.types.erase(std::find(r.types.begin(), r.types.end(), t));
  return MStatus::kSuccess;
}

MStatus registerCommandType(const CommandType& cmd) {
  if (cmd.name.isEmpty() || !cmd.creator) return MStatus::kInvalidParameter;
  if (findCommand(cmd.name)) {
    reportError("command \"" + cmd.name + "\" is already registered");
    return MStatus::kFailure;
  }
  reg().commands.push_back(cmd);
  return MStatus::kSuccess;
}

MStatus deregisterCommandType(const MString& name, const PluginObj* by, bool force) {
  auto& cmds = reg().commands;
  auto it = std::find_if(cmds.begin(), cmds.end(), [&](const CommandType& c) { return c.name == name; });
  if (it == cmds.end()) {
    reportError("no command \"" + name + "\" is registered");
    return MStatus::kFailure;
  }
  // Without force, only the plug-in that registered the command may remove it.
  if (!force && it->plugin != by) {
    reportError("command \"" + name + "\" was not registered by this plug-in");
    return MStatus::kFailure;
  }
  cmds.erase(it);
  return MStatus::kSuccess;
}

// ---- nodes ----

NodeObj::NodeObj(std::shared_ptr<NodeType> t) : Obj(t->nodeKind), type(std::move(t)) {}
NodeObj::~NodeObj() = default;

const std::vector<MObject>& liveNodes() { return reg().nodes; }

NodeObj* nodeOf(const MObject& node) { return objAs<NodeObj>(node, MFn::kDependencyNode); }

// Linear search by name. If nothing matches, it returns a null MObject.
MObject findNode(const MString& name) {
  for (auto& n : reg().nodes)
    if (static_cast<NodeObj*>(n.impl())->name == name) return n;
  return MObject();
}

// Bounds-checked against the type's attribute list, and returns null for a null node or a bad
// index.
AttrObj* attrAt(const NodeObj* node, int attr) {
  if (!node || attr < 0 || attr >= static_cast<int>(node->type->attributes.size())) return nullptr;
  return static_cast<AttrObj*>(node->type->attributes[attr].impl());
}

MObject createNode(const MString& typeName, const MString& name, const MObject& parent, MStatus* status) {
  auto fail = [&](MStatus::MStatusCode c, const MString& why) {
    reportError(why);
    if (status) *status = c;
    return MObject();
  };
  std::shared_ptr<NodeType> t = findType(typeName);
  if (!t) return fail(MStatus::kInvalidParameter, "unknown node type \"" + typeName + "\"");
  // An empty name asks for a generated one. A taken name is refused.
  if (!name.isEmpty() && !findNode(name).isNull())
    return fail(MStatus::kInvalidParameter, "a node named \"" + name + "\" exists");
  NodeObj* parentObj = nullptr;
  if (!parent.isNull()) {
    parentObj = nodeOf(parent);
    // A parent is allowed only when both the new type and the parent are DAG types and the parent
    // is alive.
    if (!t->isDag || !parentObj || !parentObj->alive || !parentObj->type->isDag)
      return fail(MStatus::kInvalidParameter, "cannot parent \"" + typeName + "\" there");
  }
  void* made = nullptr;
  MStatus st = guarded("creator", [&] {
    made = t->creator();
    return made ? MStatus(MStatus::kSuccess) : MStatus(MStatus::kFailure);
  });
  if (!st) return fail(MStatus::kFailure, "the creator of \"" + typeName + "\" made no node");
  // For transform types the creator's pointer is viewed as MPxTransform before converting to
  // MPxNode.
  MPxNode* px = t->isTransform ? static_cast<MPxNode*>(static_cast<MPxTransform*>(made)) : static_cast<MPxNode*>(made);

  NodeObj* n = new NodeObj(t);
  MObject handle(n);
  n->name = name.isEmpty() ? defaultNodeName(t->name) : name;
  n->px = px;
  // Each plug starts from its attribute's default. Every plug that another attribute affects
  // starts dirty, so the first pull computes it.
  n->plugs.resize(t->attributes.size());
  for (size_t i = 0; i < t->attributes.size(); ++i) n->plugs[i].value = attrAt(n, static_cast<int>(i))->defaultValue;
  for (const auto& e : t->affects) n->plugs[e.second].dirty = true;
  PxAccess::bind(px, n);
  reg().nodes.push_back(handle);
  if (t->isTransform) {
    MPxTransformationMatrix* m = nullptr;
    guarded("createTransformationMatrix", [&] {
      m = static_cast<MPxTransform*>(px)->createTransformationMatrix();
      return MStatus(MStatus::kSuccess);
    });
    // A missing or failed createTransformationMatrix falls back to a plain
    // MPxTransformationMatrix.
    n->xformMatrix = m ? m : new MPxTransformationMatrix;
  }
  // Parenting and postConstructor run after the node is listed, so both see a registered, bound
  // node.
  if (parentObj) setParent(handle, parent);
  guarded("postConstructor", [&] {
    px->postConstructor();
    return MStatus(MStatus::kSuccess);
  });
  if (status) *status = MStatus::kSuccess;
  return handle;
}

MStatus setParent(const MObject& child, const MObject& parent) {
  NodeObj* c = nodeOf(child);
  NodeObj* p = nodeOf(parent);
  if (!c || !c->alive || !c->type->isDag) return MStatus::kInvalidParameter;
  if (p && (!p->alive || !p->type->isDag)) return MStatus::kInvalidParameter;
  // Walks up from the new parent, and reaching the child refuses the move. Parenting a node under
  // its own grandchild therefore fails. A null parent unparents.
  for (NodeObj* q = p; q; q = q->parent)
    if (q == c) return MStatus::kInvalidParameter;
  if (c->parent) {
    auto& sib = c->parent->children;
    sib.erase(std::remove(sib.begin(), sib.end(), c), sib.end());
  }
  c->parent = p;
  if (p) p->children.push_back(c);
  return MStatus::kSuccess;
}

MStatus deleteNode(const MObject& node) {
  NodeObj* n = nodeOf(node);
  if (!n || !n->alive) return MStatus::kInvalidParameter;
  // The local copy of the handle is used for the later erase from reg().nodes.
  MObject keep(node);
  // Children go with their parent.
  while (!n->children.empty()) {
    // A copy is needed because the recursive call removes the child from this very vector.
    MObject child(n->children.back());
    deleteNode(child);
  }
  // Dead before it is cut loose: deleting a node computes nothing of it.
  n->alive = false;
  for (size_t a = 0; a < n->plugs.size(); ++a) {
    PlugState& ps = n->plugs[a];
    if (ps.source) disconnect(ps.source, ps.sourceAttr, n, static_cast<int>(a));
    // Each disconnect removes the pair from destinations, so the list empties and the loop ends.
    while (!ps.destinations.empty()) {
      auto d = ps.destinations.back();
      disconnect(n, static_cast<int>(a), d.first, d.second);
    }
  }
  if (n->parent) {
    auto& sib = n->parent->children;
    sib.erase(std::remove(sib.begin(), sib.end(), n), sib.end());
    n->parent = nullptr;
  }
  auto& nodes = reg().nodes;
  nodes.erase(std::find(nodes.begin(), nodes.end(), keep));
  // The plug-in object is detached from the node before it is deleted.
  MPxNode* px = n->px;
  n->px = nullptr;
  delete px;
  delete n->xformMatrix;
  n->xformMatrix = nullptr;
  return MStatus::kSuccess;
}

// ---- values ----

void coerce(const AttrObj* a, Value& v) {
  // Puts a value into the attribute's stored form. Booleans become 0 or 1, integer types are
  // clamped and truncated, and floats are rounded to float precision. For example, 3.7 as a char
  // gives 3. String data is moved into v.str, and the data handle is dropped.
  switch (a->attrKind) {
    case AttrKind::Numeric:
      switch (a->numericType) {
        case MFnNumericData::kBoolean: v.num = v.num != 0.0 ? 1.0 : 0.0; break;
        case MFnNumericData::kByte: v.num = clampToInt(v.num, 0, 255); break;
        case MFnNumericData::kChar: v.num = clampToInt(v.num, -128, 127); break;
        case MFnNumericData::kShort: v.num = clampToInt(v.num, -32768, 32767); break;
        case MFnNumericData::kInt: v.num = clampToInt(v.num, -2147483648.0, 2147483647.0); break;
        case MFnNumericData::kFloat: v.num = static_cast<double>(static_cast<float>(v.num)); break;
        default: break;
      }
      break;
    case AttrKind::Enum: v.num = clampToInt(v.num, -32768, 32767); break;
    case AttrKind::Typed:
      if (a->dataType == MFnData::kString) {
        if (auto* s = objAs<StringDataObj>(v.data, MFn::kStringData)) v.str = s->text;
        v.data = MObject();
      }
      break;
    default: break;
  }
}

// Stricter than coerce(): it refuses rather than clamps. As an int, 3.5 is refused; as a byte, 300
// is refused. Min and max limits apply to numeric and unit values only.
MStatus checkValue(const AttrObj* a, const Value& v, MString* why) {
  auto refuse = [&](const MString& text) {
    if (why) *why = text;
    return MStatus(MStatus::kInvalidParameter);
  };
  auto limits = [&]() {
    if (a->hasMin && v.num < a->minValue) return refuse(MString("value below the minimum ") + a->minValue);
    if (a->hasMax && v.num > a->maxValue) return refuse(MString("value above the maximum ") + a->maxValue);
    return MStatus(MStatus::kSuccess);
  };
  switch (a->attrKind) {
    case AttrKind::Numeric: {
      if (a->isAddr) return MStatus::kSuccess;
      if (std::isnan(v.num)) return refuse("not a number");
      switch (a->numericType) {
        case MFnNumericData::kBoolean:
          if (v.num != 0.0 && v.num != 1.0) return refuse("a boolean is 0 or 1");
          break;
        case MFnNumericData::kByte:
        case MFnNumericData::kChar:
        case MFnNumericData::kShort:
        case MFnNumericData::kInt: {
          double lo = a->numericType == MFnNumericData::kByte    ? 0
                      : a->numericType == MFnNumericData::kChar  ? -128
                      : a->numericType == MFnNumericData::kShort ? -32768
                                                                 : -2147483648.0;
          double hi = a->numericType == MFnNumericData::kByte    ? 255
                      : a->numericType == MFnNumericData::kChar  ? 127
                      : a->numericType == MFnNumericData::kShort ? 32767
                                                                 : 2147483647.0;
          if (v.num != std::trunc(v.num)) return refuse("an integer attribute takes whole numbers");
          if (v.num < lo || v.num > hi) return refuse("value out of the type's range");
          break;
        }
        default: break;
      }
      return limits();
    }
    case AttrKind::Enum:
      for (const auto& f : a->enumFields)
        if (f.second == v.num) return MStatus::kSuccess;
      return refuse("no such enum field");
    case AttrKind::Unit:
      if (std::isnan(v.num)) return refuse("not a number");
      return limits();
    case AttrKind::Typed:
      if (a->dataType == MFnData::kString) return MStatus::kSuccess;
      // Null data passes. Only mesh attributes check the kind of data given.
      if (v.data.isNull()) return MStatus::kSuccess;
      if (a->dataType == MFnData::kMesh && !v.data.hasFn(MFn::kMeshData)) return refuse("not mesh data");
      return MStatus::kSuccess;
    case AttrKind::Matrix: return MStatus::kSuccess;
  }
  return MStatus::kSuccess;
}

MStatus store(NodeObj* n, int a, const Value& value) {
  AttrObj* attr = attrAt(n, a);
  if (!attr || !n->alive) return MStatus::kInvalidParameter;
  PlugState& ps = n->plugs[a];
  // The value is coerced and the plug marked clean, and only then is dirtiness pushed to what it
  // affects and feeds.
  ps.value = value;
  coerce(attr, ps.value);
  ps.dirty = false;
  propagateDirty(n, a);
  return MStatus::kSuccess;
}

void propagateDirty(NodeObj* n, int a) {
  // Each propagation starts a new generation. The source plug is stamped first so the walk cannot
  // mark it dirty again.
  unsigned gen = ++reg().dirtyGeneration;
  n->plugs[a].stamp = gen;
  walkDirty(n, a, gen);
}

MStatus setFromOutside(NodeObj* n, int a, const Value& value, bool checkAccess, MString* why) {
  AttrObj* attr = attrAt(n, a);
  if (!n || !n->alive || !attr) {
    if (why) *why = "no such node or attribute";
    return MStatus::kInvalidParameter;
  }
  // With checkAccess false, the writable, connection and value checks are all skipped.
  if (checkAccess) {
    if (!attr->writable) {
      if (why) *why = "attribute \"" + attr->longName + "\" is not writable";
      return MStatus::kInvalidParameter;
    }
    if (n->plugs[a].source) {
      if (why) *why = "attribute \"" + attr->longName + "\" is connected";
      return MStatus::kInvalidParameter;
    }
    MStatus st = checkValue(attr, value, why);
    if (!st) return st;
  }
  // When the type handles this attribute itself, the coerced value goes to the node's
  // validateAndSetValue and is not stored here. The node object is used as an MPxTransform.
  if (n->px && n->type->validateAndSet.count(a)) {
    ++n->validateAndSetCalls;
    Value offered = value;
    coerce(attr, offered);
    MPlug plug(MObject(n), n->type->attributes[a]);
    MDataHandle h = PxAccess::handle(nullptr, a, &offered);
    MPxTransform* xf = static_cast<MPxTransform*>(n->px);
    return guarded("validateAndSetValue", [&] { return xf->validateAndSetValue(plug, h, MDGContext::fsNormal); });
  }
  return store(n, a, value);
}

MStatus evaluate(NodeObj* n, int a) {
  if (!n || a < 0 || a >= static_cast<int>(n->plugs.size())) return MStatus::kInvalidParameter;
  if (!n->alive) return MStatus::kFailure;
  PlugState& ps = n->plugs[a];
  // A clean plug, or one already being evaluated further up the same pull, returns at once. This
  // stops loops in the graph.
  if (!ps.dirty || ps.evaluating) return MStatus::kSuccess;
  ps.evaluating = true;
  MStatus st = MStatus::kSuccess;
  if (ps.source) {
    NodeObj* src = ps.source;
    int sa = ps.sourceAttr;
    // The source is pulled first, and its value is copied in and coerced even if that pull failed.
    // The failure is returned.
    st = evaluate(src, sa);
    ps.value = src->plugs[sa].value;
    coerce(attrAt(n, a), ps.value);
    ps.dirty = false;
  } else if (n->px) {
    ++ps.computeCount;
    MPlug plug(MObject(n), n->type->attributes[a]);
    MDataBlock block = PxAccess::block(n);
    MPxNode* px = n->px;
    // A plug the compute leaves dirty is computed again at the next pull.
    st = guarded("compute", [&] { return px->compute(plug, block); });
  } else {
    // A node without a plug-in object has nothing to compute, so the plug just becomes clean.
    ps.dirty = false;
  }
  ps.evaluating = false;
  return st;
}

MStatus connect(NodeObj* s, int sa, NodeObj* d, int da, MString* why) {
  auto refuse = [&](const MString& text) {
    if (why) *why = text;
    return MStatus(MStatus::kInvalidParameter);
  };
  AttrObj* sattr = attrAt(s, sa);
  AttrObj* dattr = attrAt(d, da);
  if (!sattr || !dattr || !s->alive || !d->alive) return refuse("no such node or attribute");
  if (s == d && sa == da) return refuse("a plug cannot feed itself");
  if (!sattr->connectable || !dattr->connectable) return refuse("attribute is not connectable");
  if (!sattr->readable) return refuse("source attribute is not readable");
  if (!dattr->writable) return refuse("destination attribute is not writable");
  if (!compatible(sattr, dattr)) return refuse("attribute kinds do not match");
  // A destination may have only one incoming connection.
  if (d->plugs[da].source) return refuse("destination already has an incoming connection");
  d->plugs[da].source = s;
  d->plugs[da].sourceAttr = sa;
  s->plugs[sa].destinations.emplace_back(d, da);
  unsigned gen = ++reg().dirtyGeneration;
  // A new generation marks the destination and everything downstream of it dirty. The next pull
  // then fetches the source value.
  visitDirty(d, da, gen);
  return MStatus::kSuccess;
}

MStatus disconnect(NodeObj* s, int sa, NodeObj* d, int da) {
  if (!attrAt(s, sa) || !attrAt(d, da)) return MStatus::kInvalidParameter;
  PlugState& dp = d->plugs[da];
  // Only an existing link with exactly this source plug can be removed.
  if (dp.source != s || dp.sourceAttr != sa) return MStatus::kInvalidParameter;
  // The destination keeps the last value that flowed in.
  if (d->alive && s->alive) evaluate(d, da);
  dp.source = nullptr;
  dp.sourceAttr = -1;
  // The destination is marked clean so it keeps that value. Its downstream plugs are still marked
  // dirty below.
  dp.dirty = false;
  auto& out = s->plugs[sa].destinations;
  out.erase(std::remove(out.begin(), out.end(), std::make_pair(d, da)), out.end());
  if (d->alive) propagateDirty(d, da);
  return MStatus::kSuccess;
}

}  // namespace zmaya
