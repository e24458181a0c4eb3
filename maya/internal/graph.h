#pragma once
// The dependency graph behind the API stand-in: node types, nodes, plugs,
// connections, dirty propagation and compute on pull. The host drives it;
// the API classes read and write through it.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "maya/MArgList.h"
#include "maya/MDataBlock.h"
#include "maya/MPxCommand.h"
#include "maya/MPxNode.h"
#include "maya/MPxTransform.h"
#include "maya/MSyntax.h"
#include "maya/MTypeId.h"
#include "maya/internal/objects.h"

namespace zmaya {

class OPENMAYA_EXPORT NodeType {
 public:
  MString name;
  MTypeId id;
  MPxNode::Type pxType = MPxNode::kDependNode;
  MFn::Type nodeKind = MFn::kPluginDependNode;
  bool isDag = false;
  bool isTransform = false;
  MCreatorFunction creator = nullptr;
  MInitializeFunction initialize = nullptr;
  MCreateXformMatrixFunction matrixCreator = nullptr;
  MTypeId matrixId;
  MString classification;
  std::vector<MObject> attributes;  // inherited first, then in addAttribute order
  size_t inheritedCount = 0;
  std::vector<std::pair<int, int>> affects;  // (input, output) in declaration order
  std::set<int> validateAndSet;
  const PluginObj* plugin = nullptr;  // null for built-in types
  bool builtin = false;

  int attrIndex(const MObject& attr) const;
  int attrIndex(const char* name) const;  // long or short name
};

struct PlugState {
  Value value;
  bool dirty = false;
  bool evaluating = false;
  int computeCount = 0;
  int dirtyCount = 0;
  unsigned stamp = 0;
  NodeObj* source = nullptr;
  int sourceAttr = -1;
  std::vector<std::pair<NodeObj*, int>> destinations;
};

class OPENMAYA_EXPORT NodeObj : public Obj {
 public:
  explicit NodeObj(std::shared_ptr<NodeType> t);
  ~NodeObj() override;
  std::shared_ptr<NodeType> type;
  MString name;
  MPxNode* px = nullptr;
  MPxTransformationMatrix* xformMatrix = nullptr;
  bool alive = true;
  std::vector<PlugState> plugs;
  NodeObj* parent = nullptr;
  std::vector<NodeObj*> children;
  int validateAndSetCalls = 0;
};

struct CommandType {
  MString name;
  MCreatorFunction creator = nullptr;
  MCreateSyntaxFunction syntaxCreator = nullptr;
  const PluginObj* plugin = nullptr;
};

struct PxAccess {
  static void bind(MPxNode* px, NodeObj* n) { px->fNodeObj = n; }
  static NodeObj* node(const MPxNode* px) { return px->fNodeObj; }
  static MDataBlock block(NodeObj* n) { return MDataBlock(n); }
  static NodeObj* blockNode(const MDataBlock& b) { return b.fNode; }
  // A handle on a plug's storage, or (node null) on a value being offered.
  static MDataHandle handle(NodeObj* n, int a, Value* v) {
    MDataHandle h;
    h.fNode = n;
    h.fAttr = a;
    h.fValue = v;
    return h;
  }
  static NodeObj* handleNode(const MDataHandle& h) { return h.fNode; }
  static int handleAttr(const MDataHandle& h) { return h.fAttr; }
  static Value* handleValue(const MDataHandle& h) { return h.fValue; }
  static void setSyntax(MPxCommand* c, const MSyntax* s) { c->fSyntax = s; }
  static const MSyntax* syntax(const MPxCommand* c) { return c->fSyntax; }
};

// ---- registry of types and commands ----
OPENMAYA_EXPORT std::vector<std::shared_ptr<NodeType>>& nodeTypes();
OPENMAYA_EXPORT std::vector<CommandType>& commandTypes();
OPENMAYA_EXPORT std::shared_ptr<NodeType> findType(const MString& name);
OPENMAYA_EXPORT std::shared_ptr<NodeType> findTypeById(const MTypeId& id);
OPENMAYA_EXPORT const CommandType* findCommand(const MString& name);
// Registers a type and runs its initialize; fails on a taken name or id.
OPENMAYA_EXPORT MStatus registerType(std::shared_ptr<NodeType> type);
// Removes a type; fails when it is unknown or owned by another plug-in.
OPENMAYA_EXPORT MStatus deregisterType(const MTypeId& id, const PluginObj* by, bool force = false);
OPENMAYA_EXPORT MStatus registerCommandType(const CommandType& cmd);
OPENMAYA_EXPORT MStatus deregisterCommandType(const MString& name, const PluginObj* by, bool force = false);
// The type whose initialize is running (target of addAttribute and friends).
OPENMAYA_EXPORT NodeType* initializingType();

// ---- nodes ----
OPENMAYA_EXPORT const std::vector<MObject>& liveNodes();
OPENMAYA_EXPORT MObject createNode(const MString& typeName, const MString& name, const MObject& parent,
                                   MStatus* status);
// Disconnects the node, runs its destructor and leaves a dead handle.
OPENMAYA_EXPORT MStatus deleteNode(const MObject& node);
OPENMAYA_EXPORT MObject findNode(const MString& name);
OPENMAYA_EXPORT NodeObj* nodeOf(const MObject& node);
OPENMAYA_EXPORT MStatus setParent(const MObject& child, const MObject& parent);

// ---- plugs ----
OPENMAYA_EXPORT MStatus evaluate(NodeObj* node, int attr);
// Stores a value (converted to the attribute's kind), marks the plug clean and
// dirties everything downstream. No writable or limit checks: those are the
// setters' business.
OPENMAYA_EXPORT MStatus store(NodeObj* node, int attr, const Value& value);
OPENMAYA_EXPORT void propagateDirty(NodeObj* node, int attr);
OPENMAYA_EXPORT MStatus connect(NodeObj* src, int srcAttr, NodeObj* dst, int dstAttr, MString* why = nullptr);
OPENMAYA_EXPORT MStatus disconnect(NodeObj* src, int srcAttr, NodeObj* dst, int dstAttr);
OPENMAYA_EXPORT AttrObj* attrAt(const NodeObj* node, int attr);
// Checks a value for the attribute's kind and hard limits; explains a refusal in *why.
OPENMAYA_EXPORT MStatus checkValue(const AttrObj* attr, const Value& value, MString* why);
// Converts a value to what the attribute holds (integer types truncate, floats round).
OPENMAYA_EXPORT void coerce(const AttrObj* attr, Value& value);
// A set from outside the graph (a user, a script): with checkAccess, refuses
// attributes that are not writable, inputs that are connected and values out
// of the hard limits; attributes named by mustCallValidateAndSet go through
// the transform's validateAndSetValue.
OPENMAYA_EXPORT MStatus setFromOutside(NodeObj* node, int attr, const Value& value, bool checkAccess, MString* why);
// Runs a function of the plug-in with every exception turned into kFailure.
OPENMAYA_EXPORT MStatus guarded(const char* what, const std::function<MStatus()>& fn);

}  // namespace zmaya
