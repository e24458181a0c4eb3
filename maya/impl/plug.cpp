// Plugs, data blocks and handles, dependency-node function set, DAG paths.
#include <algorithm>
#include <cmath>

#include "maya/MDagPath.h"
#include "maya/MDataBlock.h"
#include "maya/MFnDependencyNode.h"
#include "maya/MPlug.h"
#include "maya/MPlugArray.h"
#include "maya/internal/graph.h"
#include "maya/internal/objects.h"
#include "maya/internal/status.h"

using zmaya::AttrObj;
using zmaya::NodeObj;
using zmaya::setStatus;
using zmaya::Value;

namespace {

int toInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

// Clamps to the short range before the cast, so 40000.5 gives 32767 and -1e9 gives -32768. NaN is
// tested first because the std::max/std::min pair would pass a NaN through to the cast.
short toShort(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<short>(std::min(std::max(v, -32768.0), 32767.0));
}

// Same clamp for char over -128..127, so 300.0 gives 127. NaN is again handled before
// std::max/std::min, which would let it through.
char toChar(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<char>(std::min(std::max(v, -128.0), 127.0));
}

}  // namespace

// ---- MPlug ----

struct PlugRef {
  NodeObj* node = nullptr;
  int attr = -1;
  // Usable only when both the node and an attribute index were found; resolve leaves the defaults
  // on any failed step.
  explicit operator bool() const { return node && attr >= 0; }
};

// Maps a node/attribute object pair to the node record and the attribute's index in its type's
// attribute list. The plug stores only the two objects, so every accessor calls this again and the
// lookup is redone on each use.
static PlugRef resolve(const MObject& nodeObj, const MObject& attrObj) {
  PlugRef r;
  NodeObj* n = zmaya::nodeOf(nodeObj);
  if (!n) return r;
  int a = n->type->attrIndex(attrObj);
  if (a < 0) return r;
  r.node = n;
  r.attr = a;
  return r;
}

// The pair is stored only when it resolves now; otherwise both objects stay null, and that null
// node is what isNull tests.
MPlug::MPlug(const MObject& node, const MObject& attribute) {
  if (resolve(node, attribute)) {
    fNode = node;
    fAttr = attribute;
  }
}

// Only the node is tested, because this constructor sets the node and the attribute together.
bool MPlug::isNull(MStatus* status) const {
  setStatus(status, MStatus::kSuccess);
  return fNode.isNull();
}

// The object is returned even when null; only the status shows the failure.
MObject MPlug::node(MStatus* status) const {
  setStatus(status, fNode.isNull() ? MStatus::kFailure : MStatus::kSuccess);
  return fNode;
}

MObject MPlug::attribute(MStatus* status) const {
  setStatus(status, fAttr.isNull() ? MStatus::kFailure : MStatus::kSuccess);
  return fAttr;
}

// Builds "nodeName.longName" from the node's current name. An unresolved pair gives an empty
// string with kFailure.
MString MPlug::name(MStatus* status) const {
  PlugRef r = resolve(fNode, fAttr);
  if (!r) {
    setStatus(status, MStatus::kFailure);
    return MString();
  }
  setStatus(status, MStatus::kSuccess);
  return r.node->name + "." + zmaya::attrAt(r.node, r.attr)->longName;
}

// Answers just the attribute's short name, with no node prefix.
MString MPlug::partialName(MStatus* status) const {
  PlugRef r = resolve(fNode, fAttr);
  setStatus(status, r ? MStatus::kSuccess : MStatus::kFailure);
  return r ? zmaya::attrAt(r.node, r.attr)->shortName : MString();
}

// Evaluates the plug and answers its value (a default value when the plug is null).
static const Value& pull(const MObject& node, const MObject& attr, MStatus* status) {
  // Returned by reference on failure, so it must outlive the call; a static default gives the as*
  // accessors zero, empty or null values.
  static const Value none;
  PlugRef r = resolve(node, attr);
  if (!r) {
    setStatus(status, MStatus::kInvalidParameter);
    return none;
  }
  // Evaluates before reading so a dirty plug is computed first. Its status is passed on, but the
  // stored value is returned whether or not evaluation succeeded.
  MStatus st = zmaya::evaluate(r.node, r.attr);
  setStatus(status, st);
  return r.node->plugs[r.attr].value;
}

// Every numeric accessor reads the single double slot `num` and converts it to the asked type.
// asBool counts any nonzero value as true, NaN included.
bool MPlug::asBool(const MDGContext&, MStatus* s) const { return pull(fNode, fAttr, s).num != 0.0; }
short MPlug::asShort(const MDGContext&, MStatus* s) const { return toShort(pull(fNode, fAttr, s).num); }
int MPlug::asInt(const MDGContext&, MStatus* s) const { return toInt(pull(fNode, fAttr, s).num); }
float MPlug::asFloat(const MDGContext&, MStatus* s) const { return static_cast<float>(pull(fNode, fAttr, s).num); }
double MPlug::asDouble(const MDGContext&, MStatus* s) const { return pull(fNode, fAttr, s).num; }
MString MPlug::asString(const MDGContext&, MStatus* s) const { return pull(fNode, fAttr, s).str; }
// Times are kept as a bare number in the current UI unit. A value stored under one UI unit and
// read under another is reinterpreted rather than converted.
MTime MPlug::asMTime(const MDGContext&, MStatus* s) const { return MTime(pull(fNode, fAttr, s).num, MTime::uiUnit()); }
MObject MPlug::asMObject(const MDGContext&, MStatus* s) const { return pull(fNode, fAttr, s).data; }
void* MPlug::asAddr(const MDGContext&, MStatus* s) const { return pull(fNode, fAttr, s).addr; }

// Each getValue overload wraps the matching as* accessor with a local status, so a failed read
// still writes 0, empty or null into v.
MStatus MPlug::getValue(bool& v, const MDGContext& c) const {
  MStatus s;
  v = asBool(c, &s);
  return s;
}
MStatus MPlug::getValue(int& v, const MDGContext& c) const {
  MStatus s;
  v = asInt(c, &s);
  return s;
}
MStatus MPlug::getValue(short& v, const MDGContext& c) const {
  MStatus s;
  v = asShort(c, &s);
  return s;
}
MStatus MPlug::getValue(float& v, const MDGContext& c) const {
  MStatus s;
  v = asFloat(c, &s);
  return s;
}
MStatus MPlug::getValue(double& v, const MDGContext& c) const {
  MStatus s;
  v = asDouble(c, &s);
  return s;
}
MStatus MPlug::getValue(MString& v, const MDGContext& c) const {
  MStatus s;
  v = asString(c, &s);
  return s;
}
MStatus MPlug::getValue(MTime& v, const MDGContext& c) const {
  MStatus s;
  v = asMTime(c, &s);
  return s;
}
MStatus MPlug::getValue(MObject& v, const MDGContext& c) const {
  MStatus s;
  v = asMObject(c, &s);
  return s;
}

// Shared by every setValue: copies the plug's current value, lets the lambda overwrite only its
// own field, and passes the whole value to setFromOutside, so the other fields keep what they
// held. An unresolved plug or a dead node fails before anything is copied.
static MStatus setPlug(const MObject& node, const MObject& attr, const std::function<void(Value&)>& fill) {
  PlugRef r = resolve(node, attr);
  if (!r || !r.node->alive) return MStatus::kInvalidParameter;
  Value v = r.node->plugs[r.attr].value;
  fill(v);
  return zmaya::setFromOutside(r.node, r.attr, v, false, nullptr);
}

MStatus MPlug::setValue(bool v) {
  // Stored as 1.0 or 0.0 to match asBool's nonzero test.
  return setPlug(fNode, fAttr, [&](Value& x) { x.num = v ? 1.0 : 0.0; });
}
MStatus MPlug::setValue(int v) {
  return setPlug(fNode, fAttr, [&](Value& x) { x.num = v; });
}
MStatus MPlug::setValue(short v) {
  return setPlug(fNode, fAttr, [&](Value& x) { x.num = v; });
}
MStatus MPlug::setValue(float v) {
  return setPlug(fNode, fAttr, [&](Value& x) { x.num = v; });
}
MStatus MPlug::setValue(double v) {
  return setPlug(fNode, fAttr, [&](Value& x) { x.num = v; });
}
MStatus MPlug::setValue(const MString& v) {
  return setPlug(fNode, fAttr, [&](Value& x) { x.str = v; });
}
MStatus MPlug::setValue(const MTime& v) {
  // Converted to the UI unit, the unit asMTime reads it back in.
  return setPlug(fNode, fAttr, [&](Value& x) { x.num = v.as(MTime::uiUnit()); });
}
MStatus MPlug::setValue(const MObject& v) {
  return setPlug(fNode, fAttr, [&](Value& x) { x.data = v; });
}

bool MPlug::isDestination(MStatus* status) const {
  PlugRef r = resolve(fNode, fAttr);
  setStatus(status, r ? MStatus::kSuccess : MStatus::kInvalidParameter);
  // A destination is a plug whose state names a source node.
  return r && r.node->plugs[r.attr].source != nullptr;
}

bool MPlug::isSource(MStatus* status) const {
  PlugRef r = resolve(fNode, fAttr);
  setStatus(status, r ? MStatus::kSuccess : MStatus::kInvalidParameter);
  // A source is a plug with at least one recorded destination.
  return r && !r.node->plugs[r.attr].destinations.empty();
}

// isSource runs only when the plug is not a destination, and with a null status, so the status
// reported is always the one from isDestination.
bool MPlug::isConnected(MStatus* status) const { return isDestination(status) || isSource(nullptr); }

// The array is cleared first, so it is empty after a failure. The incoming connection comes first,
// then the outgoing ones in stored order; the result is whether anything was listed.
bool MPlug::connectedTo(MPlugArray& plugs, bool asDst, bool asSrc, MStatus* status) const {
  plugs.clear();
  PlugRef r = resolve(fNode, fAttr);
  if (!r) {
    setStatus(status, MStatus::kInvalidParameter);
    return false;
  }
  const zmaya::PlugState& ps = r.node->plugs[r.attr];
  // The far plug is rebuilt from the other node and the attribute object at the stored index in
  // that node's type list.
  if (asDst && ps.source) plugs.append(MPlug(MObject(ps.source), ps.source->type->attributes[ps.sourceAttr]));
  if (asSrc)
    for (const auto& d : ps.destinations) plugs.append(MPlug(MObject(d.first), d.first->type->attributes[d.second]));
  setStatus(status, MStatus::kSuccess);
  return plugs.length() > 0;
}

// Compares the stored objects, so two null plugs are equal. The MObject overload is false for a
// plug with no attribute, even against a null object.
bool MPlug::operator==(const MPlug& other) const { return fNode == other.fNode && fAttr == other.fAttr; }
bool MPlug::operator==(const MObject& attribute) const { return !fAttr.isNull() && fAttr == attribute; }

// ---- MDataBlock ----

static int blockAttr(NodeObj* n, const MObject& attr) { return n ? n->type->attrIndex(attr) : -1; }

// Evaluates before handing out the handle so it sees a computed value, and reports evaluate's
// status. The handle still points at the stored value when evaluation fails.
MDataHandle MDataBlock::inputValue(const MObject& attribute, MStatus* status) {
  int a = blockAttr(fNode, attribute);
  if (a < 0) {
    setStatus(status, MStatus::kInvalidParameter);
    return MDataHandle();
  }
  setStatus(status, zmaya::evaluate(fNode, a));
  return zmaya::PxAccess::handle(fNode, a, &fNode->plugs[a].value);
}

MDataHandle MDataBlock::inputValue(const MPlug& plug, MStatus* status) { return inputValue(plug.attribute(), status); }

// Skips evaluation because the handle is meant for writing, and handle writes do not dirty
// anything.
MDataHandle MDataBlock::outputValue(const MObject& attribute, MStatus* status) {
  int a = blockAttr(fNode, attribute);
  if (a < 0) {
    setStatus(status, MStatus::kInvalidParameter);
    return MDataHandle();
  }
  setStatus(status, MStatus::kSuccess);
  return zmaya::PxAccess::handle(fNode, a, &fNode->plugs[a].value);
}

MDataHandle MDataBlock::outputValue(const MPlug& plug, MStatus* status) {
  return outputValue(plug.attribute(), status);
}

// Only clears the dirty flag; no value is written.
MStatus MDataBlock::setClean(const MObject& attribute) {
  int a = blockAttr(fNode, attribute);
  if (a < 0) return MStatus::kInvalidParameter;
  fNode->plugs[a].dirty = false;
  return MStatus::kSuccess;
}

MStatus MDataBlock::setClean(const MPlug& plug) { return setClean(plug.attribute()); }

// False both for an unknown attribute and for a dirty one; only the status tells the two apart.
bool MDataBlock::isClean(const MObject& attribute, MStatus* status) {
  int a = blockAttr(fNode, attribute);
  setStatus(status, a < 0 ? MStatus::kInvalidParameter : MStatus::kSuccess);
  return a >= 0 && !fNode->plugs[a].dirty;
}

// ---- MDataHandle ----

static const Value& handleValue(const Value* v) {
  // Fallback for a handle with no storage, so its getters read zeros and empty values.
  static const Value none;
  return v ? *v : none;
}

// attrAt checks the node and index before the list is indexed, so a handle built without a node
// gives a null object.
MObject MDataHandle::attribute() const {
  zmaya::AttrObj* a = zmaya::attrAt(fNode, fAttr);
  return a ? fNode->type->attributes[fAttr] : MObject();
}

bool MDataHandle::asBool() const { return handleValue(fValue).num != 0.0; }
char MDataHandle::asChar() const { return toChar(handleValue(fValue).num); }
short MDataHandle::asShort() const { return toShort(handleValue(fValue).num); }
int MDataHandle::asInt() const { return toInt(handleValue(fValue).num); }
float MDataHandle::asFloat() const { return static_cast<float>(handleValue(fValue).num); }
double MDataHandle::asDouble() const { return handleValue(fValue).num; }
MTime MDataHandle::asTime() const { return MTime(handleValue(fValue).num, MTime::uiUnit()); }
MString MDataHandle::asString() const { return handleValue(fValue).str; }
MMatrix MDataHandle::asMatrix() const { return handleValue(fValue).mat; }
MObject MDataHandle::asMesh() const {
  const MObject& d = handleValue(fValue).data;
  // Only mesh data is answered; any other data object gives a null object.
  return d.hasFn(MFn::kMeshData) ? d : MObject();
}
MObject MDataHandle::data() const { return handleValue(fValue).data; }
void* MDataHandle::asAddr() const { return handleValue(fValue).addr; }

// Writes into the storage; an output written in compute dirties nothing.
static void write(NodeObj* n, int a, Value* v, const std::function<void(Value&)>& fill) {
  // A handle with no storage ignores writes.
  if (!v) return;
  fill(*v);
  // Coercion runs after the lambda so the attribute's rules apply to the new value. When attrAt
  // finds no attribute, the raw write is kept.
  if (zmaya::AttrObj* attr = zmaya::attrAt(n, a)) zmaya::coerce(attr, *v);
}

void MDataHandle::setBool(bool x) {
  write(fNode, fAttr, fValue, [&](Value& v) { v.num = x ? 1.0 : 0.0; });
}
void MDataHandle::setShort(short x) {
  write(fNode, fAttr, fValue, [&](Value& v) { v.num = x; });
}
void MDataHandle::setInt(int x) {
  write(fNode, fAttr, fValue, [&](Value& v) { v.num = x; });
}
void MDataHandle::setFloat(float x) {
  write(fNode, fAttr, fValue, [&](Value& v) { v.num = x; });
}
void MDataHandle::setDouble(double x) {
  write(fNode, fAttr, fValue, [&](Value& v) { v.num = x; });
}
void MDataHandle::setMTime(const MTime& x) {
  write(fNode, fAttr, fValue, [&](Value& v) { v.num = x.as(MTime::uiUnit()); });
}
void MDataHandle::setString(const MString& x) {
  write(fNode, fAttr, fValue, [&](Value& v) { v.str = x; });
}
void MDataHandle::setMObject(const MObject& x) {
  write(fNode, fAttr, fValue, [&](Value& v) { v.data = x; });
}
void MDataHandle::set(const MMatrix& x) {
  write(fNode, fAttr, fValue, [&](Value& v) { v.mat = x; });
}

void MDataHandle::setClean() {
  // The bounds are checked here because a default handle has no node or index.
  if (fNode && fAttr >= 0 && fAttr < static_cast<int>(fNode->plugs.size())) fNode->plugs[fAttr].dirty = false;
}

// ---- MFnDependencyNode ----

MFnDependencyNode::MFnDependencyNode(const MObject& object, MStatus* status) {
  MStatus s = setObject(object);
  setStatus(status, s);
}

MString MFnDependencyNode::name(MStatus* status) const {
  NodeObj* n = zmaya::nodeOf(fObject);
  setStatus(status, n ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return n ? n->name : MString();
}

MString MFnDependencyNode::typeName(MStatus* status) const {
  NodeObj* n = zmaya::nodeOf(fObject);
  setStatus(status, n ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return n ? n->type->name : MString();
}

MTypeId MFnDependencyNode::typeId(MStatus* status) const {
  NodeObj* n = zmaya::nodeOf(fObject);
  setStatus(status, n ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return n ? n->type->id : MTypeId();
}

// The name is looked up through the node's type. A missing node or name gives a null plug with
// kInvalidParameter; a found one is built from the attribute object, so it re-resolves on each
// use.
MPlug MFnDependencyNode::findPlug(const MString& attributeName, MStatus* status) const {
  NodeObj* n = zmaya::nodeOf(fObject);
  int a = n ? n->type->attrIndex(attributeName.asChar()) : -1;
  if (a < 0) {
    setStatus(status, MStatus::kInvalidParameter);
    return MPlug();
  }
  setStatus(status, MStatus::kSuccess);
  return MPlug(fObject, n->type->attributes[a]);
}

unsigned int MFnDependencyNode::attributeCount(MStatus* status) const {
  NodeObj* n = zmaya::nodeOf(fObject);
  setStatus(status, n ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return n ? static_cast<unsigned int>(n->type->attributes.size()) : 0u;
}

// The index is a position in the type's attribute list, which addAttribute appends to in call
// order.
MObject MFnDependencyNode::attribute(unsigned int index, MStatus* status) const {
  NodeObj* n = zmaya::nodeOf(fObject);
  if (!n || index >= n->type->attributes.size()) {
    setStatus(status, MStatus::kInvalidParameter);
    return MObject();
  }
  setStatus(status, MStatus::kSuccess);
  return n->type->attributes[index];
}

MPxNode* MFnDependencyNode::userNode(MStatus* status) const {
  NodeObj* n = zmaya::nodeOf(fObject);
  setStatus(status, n ? MStatus::kSuccess : MStatus::kInvalidParameter);
  // The proxy object is returned only for types registered by a plug-in; other types give null
  // even when px is set.
  return (n && n->type->plugin) ? n->px : nullptr;
}

// ---- MDagPath ----

MStatus MDagPath::getAPathTo(const MObject& node, MDagPath& path) {
  NodeObj* n = zmaya::nodeOf(node);
  // Only live DAG nodes get a path.
  if (!n || !n->alive || !n->type->isDag) return MStatus::kInvalidParameter;
  std::vector<MObject> nodes;
  // Walks parent links up to the root, then reverses: a shape whose parent is xf, which has no
  // parent, gives [xf, shape]. Exactly one path is built, along the single parent pointer.
  for (NodeObj* p = n; p; p = p->parent) nodes.push_back(MObject(p));
  std::reverse(nodes.begin(), nodes.end());
  path.fNodes = std::move(nodes);
  return MStatus::kSuccess;
}

MStatus MDagPath::set(const MDagPath& other) {
  fNodes = other.fNodes;
  return MStatus::kSuccess;
}

MStatus MDagPath::pop(unsigned int count) {
  // Removes entries from the deep end. Popping every entry leaves an empty path; asking for more
  // fails and changes nothing.
  if (count > fNodes.size()) return MStatus::kInvalidParameter;
  fNodes.resize(fNodes.size() - count);
  return MStatus::kSuccess;
}

unsigned int MDagPath::length(MStatus* status) const {
  setStatus(status, MStatus::kSuccess);
  return static_cast<unsigned int>(fNodes.size());
}

bool MDagPath::isValid(MStatus* status) const {
  setStatus(status, MStatus::kSuccess);
  // An empty path is invalid, yet the status is still success; so is a path with any entry that no
  // longer resolves or is not alive.
  if (fNodes.empty()) return false;
  for (const auto& o : fNodes) {
    NodeObj* n = zmaya::nodeOf(o);
    if (!n || !n->alive) return false;
  }
  return true;
}

MObject MDagPath::node(MStatus* status) const {
  setStatus(status, fNodes.empty() ? MStatus::kInvalidParameter : MStatus::kSuccess);
  return fNodes.empty() ? MObject() : fNodes.back();
}

MObject MDagPath::transform(MStatus* status) const {
  // Searches from the deepest entry upward, so a transform's path answers itself and a shape's
  // path answers its nearest transform ancestor.
  for (auto it = fNodes.rbegin(); it != fNodes.rend(); ++it) {
    NodeObj* n = zmaya::nodeOf(*it);
    if (n && n->type->isTransform) {
      setStatus(status, MStatus::kSuccess);
      return *it;
    }
  }
  setStatus(status, MStatus::kInvalidParameter);
  return MObject();
}

MString MDagPath::fullPathName(MStatus* status) const {
  MString out;
  for (const auto& o : fNodes) {
    NodeObj* n = zmaya::nodeOf(o);
    // Each entry adds "|" and then its name, so [xf, shape] gives "|xf|shape". An entry that no
    // longer resolves adds a bare "|".
    out += "|";
    if (n) out += n->name;
  }
  setStatus(status, MStatus::kSuccess);
  return out;
}

// Multiplies the "matrix" values of the transforms among the first count entries, from the deepest
// entry up to the root. The deepest matrix ends up leftmost: [xf, shape] with a count of 2 gives I
// * M(xf). Entries that are not transforms, or that have no "matrix" attribute, are skipped. Each
// matrix is evaluated before it is read, and a dead or unresolved entry makes the call fail with a
// default matrix.
static MMatrix productOf(const std::vector<MObject>& nodes, size_t count, MStatus* status) {
  MMatrix m;
  if (!count) {
    setStatus(status, MStatus::kInvalidParameter);
    return m;
  }
  for (size_t i = count; i-- > 0;) {
    NodeObj* n = zmaya::nodeOf(nodes[i]);
    if (!n || !n->alive) {
      setStatus(status, MStatus::kInvalidParameter);
      return MMatrix();
    }
    if (!n->type->isTransform) continue;
    int a = n->type->attrIndex("matrix");
    if (a < 0) continue;
    zmaya::evaluate(n, a);
    m = m * n->plugs[a].value.mat;
  }
  setStatus(status, MStatus::kSuccess);
  return m;
}

MMatrix MDagPath::inclusiveMatrix(MStatus* status) const { return productOf(fNodes, fNodes.size(), status); }

// Leaves out the last entry. A one-entry path has nothing above it, so it answers a default matrix
// with success instead of calling productOf with a count of 0, which would report failure.
MMatrix MDagPath::exclusiveMatrix(MStatus* status) const {
  if (fNodes.empty()) {
    setStatus(status, MStatus::kInvalidParameter);
    return MMatrix();
  }
  if (fNodes.size() == 1) {
    setStatus(status, MStatus::kSuccess);
    return MMatrix();
  }
  return productOf(fNodes, fNodes.size() - 1, status);
}
