// Plug-in registration and the proxy base classes.
#include <cstdio>

#include "maya/MFnPlugin.h"
#include "maya/MGlobal.h"
#include "maya/MPxCommand.h"
#include "maya/MPxLocatorNode.h"
#include "maya/MPxNode.h"
#include "maya/MPxTransform.h"
#include "maya/MPxTransformationMatrix.h"
#include "maya/internal/graph.h"
#include "maya/internal/recorder.h"
#include "maya/internal/status.h"

using zmaya::NodeType;
using zmaya::PluginObj;
using zmaya::setStatus;

namespace {

// Null unless the object is a plug-in object; every MFnPlugin method checks this before anything
// else.
PluginObj* pluginOf(const MObject& o) { return zmaya::objAs<PluginObj>(o, MFn::kPlugin); }

}  // namespace

// ---- MFnPlugin ----

MFnPlugin::MFnPlugin(MObject& object, const char* vendor, const char* version, const char* requiredApiVersion,
                     MStatus* status) {
  // setObject's status is what the caller gets. The metadata is filled only when the object is a
  // plug-in, and null strings are replaced by "Unknown" or "Any".
  MStatus st = setObject(object);
  if (PluginObj* p = pluginOf(fObject)) {
    p->vendor = vendor ? vendor : "Unknown";
    p->version = version ? version : "Unknown";
    p->requiredApiVersion = requiredApiVersion ? requiredApiVersion : "Any";
  }
  setStatus(status, st);
}

MStatus MFnPlugin::registerNode(const MString& typeName, const MTypeId& typeId, MCreatorFunction creator,
                                MInitializeFunction initialize, MPxNode::Type type, const MString* classification) {
  PluginObj* p = pluginOf(fObject);
  if (!p) return MStatus::kInvalidParameter;
  // A pending RegisterNode fault makes the call fail before any type is built. The plug-in check
  // comes first, so a bad object never consumes the fault.
  if (zmaya::takeFault(zmaya::Fault::RegisterNode)) return MStatus::kFailure;
  if (type == MPxNode::kTransformNode) return MStatus::kInvalidParameter;  // registerTransform's business
  // The type record links back to the plug-in; MFnDependencyNode::userNode depends on that link to
  // return a proxy.
  auto t = std::make_shared<NodeType>();
  t->name = typeName;
  t->id = typeId;
  t->pxType = type;
  t->creator = creator;
  t->initialize = initialize;
  t->plugin = p;
  if (classification) t->classification = *classification;
  // Locators and surface shapes become DAG types, each with its own kind; every other proxy type
  // is a plain dependency node.
  switch (type) {
    case MPxNode::kLocatorNode:
      t->nodeKind = MFn::kPluginLocatorNode;
      t->isDag = true;
      break;
    case MPxNode::kSurfaceShape:
      t->nodeKind = MFn::kShape;
      t->isDag = true;
      break;
    default: t->nodeKind = MFn::kPluginDependNode; break;
  }
  return zmaya::registerType(t);
}

// Transforms are marked both isDag and isTransform. MDagPath::transform and the matrix products
// search for the isTransform flag, so these nodes are what those walks stop at.
MStatus MFnPlugin::registerTransform(const MString& typeName, const MTypeId& typeId, MCreatorFunction creator,
                                     MInitializeFunction initialize, MCreateXformMatrixFunction matrixCreator,
                                     const MTypeId& matrixId, const MString* classification) {
  PluginObj* p = pluginOf(fObject);
  if (!p) return MStatus::kInvalidParameter;
  if (zmaya::takeFault(zmaya::Fault::RegisterTransform)) return MStatus::kFailure;
  // A transform type needs a matrix creator, so a null one is refused after the fault check.
  if (!matrixCreator) return MStatus::kInvalidParameter;
  auto t = std::make_shared<NodeType>();
  t->name = typeName;
  t->id = typeId;
  t->pxType = MPxNode::kTransformNode;
  t->nodeKind = MFn::kPluginTransformNode;
  t->isDag = true;
  t->isTransform = true;
  t->creator = creator;
  t->initialize = initialize;
  t->matrixCreator = matrixCreator;
  t->matrixId = matrixId;
  t->plugin = p;
  if (classification) t->classification = *classification;
  return zmaya::registerType(t);
}

MStatus MFnPlugin::registerCommand(const MString& commandName, MCreatorFunction creator,
                                   MCreateSyntaxFunction syntaxCreator) {
  PluginObj* p = pluginOf(fObject);
  if (!p) return MStatus::kInvalidParameter;
  // Same order as node registration: first the plug-in check, then any pending fault, and only
  // then is the command record built and handed to registerCommandType.
  if (zmaya::takeFault(zmaya::Fault::RegisterCommand)) return MStatus::kFailure;
  zmaya::CommandType c;
  c.name = commandName;
  c.creator = creator;
  c.syntaxCreator = syntaxCreator;
  c.plugin = p;
  return zmaya::registerCommandType(c);
}

MStatus MFnPlugin::deregisterNode(const MTypeId& typeId) {
  PluginObj* p = pluginOf(fObject);
  if (!p) return MStatus::kInvalidParameter;
  // The plug-in record is passed along with the id.
  return zmaya::deregisterType(typeId, p);
}

MStatus MFnPlugin::deregisterCommand(const MString& commandName) {
  PluginObj* p = pluginOf(fObject);
  if (!p) return MStatus::kInvalidParameter;
  return zmaya::deregisterCommandType(commandName, p);
}

MString MFnPlugin::vendor(MStatus* s) const {
  PluginObj* p = pluginOf(fObject);
  setStatus(s, p ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return p ? p->vendor : MString();
}

MString MFnPlugin::version(MStatus* s) const {
  PluginObj* p = pluginOf(fObject);
  setStatus(s, p ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return p ? p->version : MString();
}

MString MFnPlugin::apiVersion(MStatus* s) const {
  PluginObj* p = pluginOf(fObject);
  setStatus(s, p ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return p ? p->apiVersion : MString();
}

MString MFnPlugin::name(MStatus* s) const {
  PluginObj* p = pluginOf(fObject);
  setStatus(s, p ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return p ? p->name : MString();
}

// ---- MPxNode ----

MPxNode::MPxNode() = default;
MPxNode::~MPxNode() = default;
// kUnknownParameter is what the base class answers for a plug that a node does not compute.
MStatus MPxNode::compute(const MPlug&, MDataBlock&) { return MStatus::kUnknownParameter; }
void MPxNode::postConstructor() {}
MPxNode::Type MPxNode::type() const { return kDependNode; }

// Gives a null object once the node is no longer alive. The type and name getters below still read
// the record as long as the pointer is set.
MObject MPxNode::thisMObject() const { return fNodeObj && fNodeObj->alive ? MObject(fNodeObj) : MObject(); }
MTypeId MPxNode::typeId() const { return fNodeObj ? fNodeObj->type->id : MTypeId(); }
MString MPxNode::typeName() const { return fNodeObj ? fNodeObj->type->name : MString(); }
MString MPxNode::name() const { return fNodeObj ? fNodeObj->name : MString(); }

// Works only while a type's initialize runs, when initializingType gives that type. An attribute
// object may join only one type, and a long or short name the type already has is refused with an
// error message. The index a plug later resolves to is the attribute's position in this list.
MStatus MPxNode::addAttribute(const MObject& attribute) {
  NodeType* t = zmaya::initializingType();
  auto* a = zmaya::objAs<zmaya::AttrObj>(attribute, MFn::kAttribute);
  if (!t || !a) return MStatus::kInvalidParameter;
  if (a->addedTo) return MStatus::kFailure;
  if (t->attrIndex(a->longName.asChar()) >= 0 || t->attrIndex(a->shortName.asChar()) >= 0) {
    MGlobal::displayError("attribute name \"" + a->longName + "\" is taken on \"" + t->name + "\"");
    return MStatus::kFailure;
  }
  a->addedTo = t;
  t->attributes.push_back(attribute);
  return MStatus::kSuccess;
}

// Records the pair (input index, output index). Both attributes must already be added to the
// initializing type, so addAttribute calls must come first.
MStatus MPxNode::attributeAffects(const MObject& whenChanges, const MObject& isAffected) {
  NodeType* t = zmaya::initializingType();
  if (!t) return MStatus::kInvalidParameter;
  int i = t->attrIndex(whenChanges);
  int o = t->attrIndex(isAffected);
  if (i < 0 || o < 0) return MStatus::kInvalidParameter;
  t->affects.emplace_back(i, o);
  return MStatus::kSuccess;
}

// ---- MPxLocatorNode ----

MPxLocatorNode::MPxLocatorNode() = default;
MPxLocatorNode::~MPxLocatorNode() = default;
void MPxLocatorNode::draw(M3dView&, const MDagPath&, M3dView::DisplayStyle, M3dView::DisplayStatus) {}

// ---- MPxTransformationMatrix / MPxTransform ----

const MTypeId MPxTransformationMatrix::baseTransformationMatrixId(0x58464d54u);

MPxTransformationMatrix::MPxTransformationMatrix() = default;
MPxTransformationMatrix::~MPxTransformationMatrix() = default;
MMatrix MPxTransformationMatrix::asMatrix() const { return fMatrix; }

MPxTransform::MPxTransform() = default;
MPxTransform::~MPxTransform() = default;

MPxTransformationMatrix* MPxTransform::createTransformationMatrix() { return new MPxTransformationMatrix; }

// Writes the handle's value into the node through store, at the index resolved from the plug's
// attribute. A proxy that is not attached, or a handle without storage, fails.
MStatus MPxTransform::validateAndSetValue(const MPlug& plug, const MDataHandle& handle, const MDGContext&) {
  zmaya::NodeObj* n = zmaya::PxAccess::node(this);
  zmaya::Value* v = zmaya::PxAccess::handleValue(handle);
  if (!n || !v) return MStatus::kInvalidParameter;
  int a = n->type->attrIndex(plug.attribute());
  if (a < 0) return MStatus::kInvalidParameter;
  return zmaya::store(n, a, *v);
}

MPxTransformationMatrix* MPxTransform::transformationMatrixPtr() const {
  zmaya::NodeObj* n = zmaya::PxAccess::node(this);
  // Null when the proxy is not attached to a node record.
  return n ? n->xformMatrix : nullptr;
}

// Valid only while a transform type initializes, for an attribute already added to it; its index
// is recorded in the type's validateAndSet set.
MStatus MPxTransform::mustCallValidateAndSet(MObject& attribute) {
  NodeType* t = zmaya::initializingType();
  if (!t || !t->isTransform) return MStatus::kInvalidParameter;
  int a = t->attrIndex(attribute);
  if (a < 0) return MStatus::kInvalidParameter;
  t->validateAndSet.insert(a);
  return MStatus::kSuccess;
}

// ---- MPxCommand ----

MPxCommand::MPxCommand() = default;
MPxCommand::~MPxCommand() = default;
MStatus MPxCommand::doIt(const MArgList&) { return MStatus::kSuccess; }
MStatus MPxCommand::undoIt() { return MStatus::kSuccess; }
MStatus MPxCommand::redoIt() { return MStatus::kSuccess; }
// The base command reports itself as not undoable, so its undoIt and redoIt only return success.
bool MPxCommand::isUndoable() const { return false; }
bool MPxCommand::hasSyntax() const { return true; }
// Copies the stored syntax when one was set, otherwise an empty one.
MSyntax MPxCommand::syntax() const { return fSyntax ? *fSyntax : MSyntax(); }

// Results are kept as text in one shared buffer, and each setResult replaces the last: 5 gives
// "5", true gives "1", and a double takes MString's number formatting.
void MPxCommand::setResult(int result) { zmaya::commandResult() = std::to_string(result); }
void MPxCommand::setResult(double result) { zmaya::commandResult() = (MString() + result).str(); }
void MPxCommand::setResult(bool result) { zmaya::commandResult() = result ? "1" : "0"; }
void MPxCommand::setResult(const MString& result) { zmaya::commandResult() = result.str(); }
void MPxCommand::clearResult() { zmaya::commandResult().clear(); }
MString MPxCommand::currentResult() { return MString(zmaya::commandResult()); }
