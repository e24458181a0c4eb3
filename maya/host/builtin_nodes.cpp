/*
 * Registers the node types the host always provides: a time node with one time output, a transform
 * with a matrix attribute, and a mesh shape that copies its input mesh to its output. Each type is
 * built by builtin, with its own creator and initialize function, and handed to
 * zmaya::registerType. Registration stops at the first failure, and that status is returned.
 * deregisterBuiltinTypes removes only the ids it still finds, so it can also clean up after a
 * partial registration.
 */
#include "maya/host/builtin_nodes.h"

#include <memory>

#include "maya/MFnMatrixAttribute.h"
#include "maya/MFnTypedAttribute.h"
#include "maya/MFnUnitAttribute.h"
#include "maya/MPxNode.h"
#include "maya/MPxTransform.h"
#include "maya/internal/graph.h"

namespace zhost {

namespace {

const MTypeId kTimeId(0x54494d45u);
const MTypeId kTransformId(0x5846524du);
const MTypeId kMeshId(0x4d455348u);

MStatus initTime() {
  MFnUnitAttribute u;
  MObject outTime = u.create("outTime", "o", MFnUnitAttribute::kTime, 0.0);
  return MPxNode::addAttribute(outTime);
}

MStatus initTransform() {
  MFnMatrixAttribute m;
  MObject matrix = m.create("matrix", "m", MFnMatrixAttribute::kDouble);
  return MPxNode::addAttribute(matrix);
}

// The mesh shape passes its input geometry through to its output.
class MeshShape : public MPxNode {
 public:
  // Handles only the plug named outMesh and answers kUnknownParameter for any other plug. The
  // input is read from the type's first attribute, and the output is stored and then marked clean,
  // so it is not computed again until inMesh changes.
  MStatus compute(const MPlug& plug, MDataBlock& block) override {
    MObject outMesh = plug.attribute();
    MFnTypedAttribute fn(outMesh);
    if (fn.name() != "outMesh") return MStatus::kUnknownParameter;
    MObject inMesh = zmaya::PxAccess::node(this)->type->attributes[0];
    MObject data = block.inputValue(inMesh).data();
    MDataHandle out = block.outputValue(outMesh);
    out.set(data);
    out.setClean();
    return MStatus::kSuccess;
  }
};

MStatus initMesh() {
  MFnTypedAttribute t;
  MObject inMesh = t.create("inMesh", "i", MFnData::kMesh);
  MObject outMesh = t.create("outMesh", "o", MFnData::kMesh);
  // The function set is attached to the attribute it created last, so outMesh becomes read-only
  // and is not saved with the scene, while inMesh keeps its defaults.
  t.setWritable(false);
  t.setStorable(false);
  MStatus st = MPxNode::addAttribute(inMesh);
  if (st) st = MPxNode::addAttribute(outMesh);
  if (st) st = MPxNode::attributeAffects(inMesh, outMesh);
  return st;
}

void* makeTime() { return new MPxNode; }
void* makeTransform() { return new MPxTransform; }
void* makeMesh() { return new MeshShape; }

// Sets no plugin owner, unlike Host::registerForeignNodeType. pxType is kTransformNode for
// transforms and kDependNode for every other built-in type.
std::shared_ptr<zmaya::NodeType> builtin(const char* name, MTypeId id, MFn::Type kind, bool dag, bool xform,
                                         MCreatorFunction creator, MInitializeFunction init) {
  auto t = std::make_shared<zmaya::NodeType>();
  t->name = name;
  t->id = id;
  t->nodeKind = kind;
  t->isDag = dag;
  t->isTransform = xform;
  t->pxType = xform ? MPxNode::kTransformNode : MPxNode::kDependNode;
  t->creator = creator;
  t->initialize = init;
  t->builtin = true;
  return t;
}

}  // namespace

MStatus registerBuiltinTypes() {
  MStatus st = zmaya::registerType(builtin("time", kTimeId, MFn::kTime, false, false, makeTime, initTime));
  if (st)
    st = zmaya::registerType(
        builtin("transform", kTransformId, MFn::kTransform, true, true, makeTransform, initTransform));
  if (st) st = zmaya::registerType(builtin("mesh", kMeshId, MFn::kMesh, true, false, makeMesh, initMesh));
  return st;
}

void deregisterBuiltinTypes() {
  // Removes the types in the reverse order of registration and skips any id that is no longer
  // registered.
  for (MTypeId id : {kMeshId, kTransformId, kTimeId})
    if (zmaya::findTypeById(id)) zmaya::deregisterType(id, nullptr, true);
}

}  // namespace zhost
