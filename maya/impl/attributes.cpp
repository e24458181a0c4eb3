// Attribute function sets and the string data function set.
#include <cmath>

#include "maya/MFnAttribute.h"
#include "maya/MFnBase.h"
#include "maya/MFnEnumAttribute.h"
#include "maya/MFnMatrixAttribute.h"
#include "maya/MFnNumericAttribute.h"
#include "maya/MFnStringData.h"
#include "maya/MFnTypedAttribute.h"
#include "maya/MFnUnitAttribute.h"
#include "maya/internal/graph.h"
#include "maya/internal/objects.h"
#include "maya/internal/recorder.h"
#include "maya/internal/status.h"

using zmaya::AttrKind;
using zmaya::AttrObj;
using zmaya::objAs;
using zmaya::setStatus;

namespace {

// Returns the AttrObj behind o only when the object's kind matches t; the default kAttribute lets
// any attribute kind through, while a specific kind such as kEnumAttribute makes other attributes
// look absent.
AttrObj* attrOf(const MObject& o, MFn::Type t = MFn::kAttribute) { return objAs<AttrObj>(o, t); }

// Makes a new attribute object and binds the function set to it.
MObject makeAttr(MObject& bound, MFn::Type type, AttrKind kind, const MString& full, const MString& brief,
                 MStatus* status, AttrObj** out) {
  // Both names are required; an empty one fails with kInvalidParameter, returns a null object,
  // sets *out to null and leaves the function set's bound object as it was.
  if (full.isEmpty() || brief.isEmpty()) {
    setStatus(status, MStatus::kInvalidParameter);
    *out = nullptr;
    return MObject();
  }
  AttrObj* a = new AttrObj(type, kind);
  a->longName = full;
  a->shortName = brief;
  // Binding the new attribute to the function set is what lets later calls on the same set, such
  // as setMin or addField, act on it.
  bound = MObject(a);
  *out = a;
  setStatus(status, MStatus::kSuccess);
  return bound;
}

// One writer for every boolean property, chosen by a pointer to the member; anything that is not
// an attribute is refused with kInvalidParameter.
MStatus flag(const MObject& o, bool AttrObj::*field, bool state) {
  AttrObj* a = attrOf(o);
  if (!a) return MStatus::kInvalidParameter;
  a->*field = state;
  return MStatus::kSuccess;
}

// Reads a boolean property through a member pointer; a non-attribute reads as false and reports
// kInvalidParameter, and hasMin and its siblings pass a null s to ignore the status.
bool getFlag(const MObject& o, bool AttrObj::*field, MStatus* s) {
  AttrObj* a = attrOf(o);
  setStatus(s, a ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return a && a->*field;
}

// The has-flag and the value are set together, so getLimit never sees one without the other;
// address attributes and objects not of kind t are refused, and the value is stored as given.
MStatus setLimit(const MObject& o, MFn::Type t, bool AttrObj::*has, double AttrObj::*value, double v) {
  AttrObj* a = attrOf(o, t);
  if (!a || a->isAddr) return MStatus::kInvalidParameter;
  a->*has = true;
  a->*value = v;
  return MStatus::kSuccess;
}

// Any attribute kind is accepted here; kFailure means no such limit was set, and v is then left
// untouched.
MStatus getLimit(const MObject& o, bool AttrObj::*has, double AttrObj::*value, double& v) {
  AttrObj* a = attrOf(o);
  if (!a || !(a->*has)) return MStatus::kFailure;
  v = a->*value;
  return MStatus::kSuccess;
}

}  // namespace

// ---- MFnBase ----

MFnBase::~MFnBase() = default;

// A refused object leaves the previously bound one in place.
MStatus MFnBase::setObject(const MObject& object) {
  if (!object.hasFn(accepts())) return MStatus::kInvalidParameter;
  fObject = object;
  return MStatus::kSuccess;
}

// The stored object is returned even when null; only the status tells the two cases apart.
MObject MFnBase::object(MStatus* status) const {
  setStatus(status, fObject.isNull() ? MStatus::kInvalidParameter : MStatus::kSuccess);
  return fObject;
}

// ---- MFnAttribute ----

MFnAttribute::MFnAttribute(const MObject& o, MStatus* s) { setStatus(s, setObject(o)); }

MString MFnAttribute::name() const {
  AttrObj* a = attrOf(fObject);
  return a ? a->longName : MString();
}
MString MFnAttribute::shortName() const {
  AttrObj* a = attrOf(fObject);
  return a ? a->shortName : MString();
}

bool MFnAttribute::isReadable(MStatus* s) const { return getFlag(fObject, &AttrObj::readable, s); }
bool MFnAttribute::isWritable(MStatus* s) const { return getFlag(fObject, &AttrObj::writable, s); }
bool MFnAttribute::isConnectable(MStatus* s) const { return getFlag(fObject, &AttrObj::connectable, s); }
bool MFnAttribute::isStorable(MStatus* s) const { return getFlag(fObject, &AttrObj::storable, s); }
bool MFnAttribute::isKeyable(MStatus* s) const { return getFlag(fObject, &AttrObj::keyable, s); }
bool MFnAttribute::isHidden(MStatus* s) const { return getFlag(fObject, &AttrObj::hidden, s); }
bool MFnAttribute::isCached(MStatus* s) const { return getFlag(fObject, &AttrObj::cached, s); }
bool MFnAttribute::isArray(MStatus* s) const { return getFlag(fObject, &AttrObj::array, s); }
MStatus MFnAttribute::setReadable(bool v) { return flag(fObject, &AttrObj::readable, v); }
MStatus MFnAttribute::setWritable(bool v) { return flag(fObject, &AttrObj::writable, v); }
MStatus MFnAttribute::setConnectable(bool v) { return flag(fObject, &AttrObj::connectable, v); }
MStatus MFnAttribute::setStorable(bool v) { return flag(fObject, &AttrObj::storable, v); }
MStatus MFnAttribute::setKeyable(bool v) { return flag(fObject, &AttrObj::keyable, v); }
MStatus MFnAttribute::setHidden(bool v) { return flag(fObject, &AttrObj::hidden, v); }
MStatus MFnAttribute::setCached(bool v) { return flag(fObject, &AttrObj::cached, v); }
MStatus MFnAttribute::setArray(bool v) { return flag(fObject, &AttrObj::array, v); }

// ---- MFnNumericAttribute ----

MFnNumericAttribute::MFnNumericAttribute(const MObject& o, MStatus* s) { setStatus(s, setObject(o)); }

MObject MFnNumericAttribute::create(const MString& full, const MString& brief, MFnNumericData::Type type,
                                    double defaultValue, MStatus* status) {
  // Only single-value numeric types are accepted; anything else fails with kNotImplemented before
  // any attribute object is made.
  bool scalar = type == MFnNumericData::kBoolean || type == MFnNumericData::kByte || type == MFnNumericData::kChar ||
                type == MFnNumericData::kShort || type == MFnNumericData::kInt || type == MFnNumericData::kFloat ||
                type == MFnNumericData::kDouble || type == MFnNumericData::kInt64;
  if (!scalar) {
    // Compound numeric types are not carried by this stand-in.
    setStatus(status, MStatus::kNotImplemented);
    return MObject();
  }
  AttrObj* a = nullptr;
  MObject o = makeAttr(fObject, MFn::kNumericAttribute, AttrKind::Numeric, full, brief, status, &a);
  // a is null when makeAttr refused the names, so nothing is filled in and the null object goes
  // back with makeAttr's status.
  if (a) {
    // numericType is stored before coerce is called with the attribute, so coerce is given the
    // attribute with its final type.
    a->numericType = type;
    a->defaultValue.num = defaultValue;
    zmaya::coerce(a, a->defaultValue);
  }
  return o;
}

// Address attributes carry a raw pointer default in addr instead of num and skip coerce; isAddr
// makes the numeric default and limit setters refuse them.
MObject MFnNumericAttribute::createAddr(const MString& full, const MString& brief, void* defaultValue,
                                        MStatus* status) {
  AttrObj* a = nullptr;
  MObject o = makeAttr(fObject, MFn::kNumericAttribute, AttrKind::Numeric, full, brief, status, &a);
  if (a) {
    a->numericType = MFnNumericData::kAddr;
    a->isAddr = true;
    a->defaultValue.addr = defaultValue;
  }
  return o;
}

// Reports kInvalid with kInvalidParameter when no numeric attribute is bound.
MFnNumericData::Type MFnNumericAttribute::unitType(MStatus* s) const {
  AttrObj* a = attrOf(fObject, MFn::kNumericAttribute);
  setStatus(s, a ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return a ? a->numericType : MFnNumericData::kInvalid;
}

bool MFnNumericAttribute::isAddr() const {
  AttrObj* a = attrOf(fObject, MFn::kNumericAttribute);
  return a && a->isAddr;
}

static MStatus setNumericDefault(const MObject& o, double v) {
  AttrObj* a = objAs<AttrObj>(o, MFn::kNumericAttribute);
  if (!a || a->isAddr) return MStatus::kInvalidParameter;
  a->defaultValue.num = v;
  zmaya::coerce(a, a->defaultValue);
  return MStatus::kSuccess;
}

MStatus MFnNumericAttribute::setDefault(bool v) { return setNumericDefault(fObject, v ? 1.0 : 0.0); }
MStatus MFnNumericAttribute::setDefault(int v) { return setNumericDefault(fObject, v); }
MStatus MFnNumericAttribute::setDefault(float v) { return setNumericDefault(fObject, v); }
MStatus MFnNumericAttribute::setDefault(double v) { return setNumericDefault(fObject, v); }

// Each getDefault overload refuses the other kind of numeric attribute: this one refuses address
// attributes, the void* one refuses plain numbers.
MStatus MFnNumericAttribute::getDefault(double& v) const {
  AttrObj* a = attrOf(fObject, MFn::kNumericAttribute);
  if (!a || a->isAddr) return MStatus::kInvalidParameter;
  v = a->defaultValue.num;
  return MStatus::kSuccess;
}

MStatus MFnNumericAttribute::getDefault(void*& v) const {
  AttrObj* a = attrOf(fObject, MFn::kNumericAttribute);
  if (!a || !a->isAddr) return MStatus::kInvalidParameter;
  v = a->defaultValue.addr;
  return MStatus::kSuccess;
}

// Hard and soft limits are four independent pairs of flag and value, each set through setLimit for
// numeric attributes only.
MStatus MFnNumericAttribute::setMin(double v) {
  return setLimit(fObject, MFn::kNumericAttribute, &AttrObj::hasMin, &AttrObj::minValue, v);
}
MStatus MFnNumericAttribute::setMax(double v) {
  return setLimit(fObject, MFn::kNumericAttribute, &AttrObj::hasMax, &AttrObj::maxValue, v);
}
MStatus MFnNumericAttribute::setSoftMin(double v) {
  return setLimit(fObject, MFn::kNumericAttribute, &AttrObj::hasSoftMin, &AttrObj::softMinValue, v);
}
MStatus MFnNumericAttribute::setSoftMax(double v) {
  return setLimit(fObject, MFn::kNumericAttribute, &AttrObj::hasSoftMax, &AttrObj::softMaxValue, v);
}
// These report false both when the limit is unset and when no attribute is bound, since getFlag is
// given no status to fill.
bool MFnNumericAttribute::hasMin() const { return getFlag(fObject, &AttrObj::hasMin, nullptr); }
bool MFnNumericAttribute::hasMax() const { return getFlag(fObject, &AttrObj::hasMax, nullptr); }
bool MFnNumericAttribute::hasSoftMin() const { return getFlag(fObject, &AttrObj::hasSoftMin, nullptr); }
bool MFnNumericAttribute::hasSoftMax() const { return getFlag(fObject, &AttrObj::hasSoftMax, nullptr); }
MStatus MFnNumericAttribute::getMin(double& v) const {
  return getLimit(fObject, &AttrObj::hasMin, &AttrObj::minValue, v);
}
MStatus MFnNumericAttribute::getMax(double& v) const {
  return getLimit(fObject, &AttrObj::hasMax, &AttrObj::maxValue, v);
}
MStatus MFnNumericAttribute::getSoftMin(double& v) const {
  return getLimit(fObject, &AttrObj::hasSoftMin, &AttrObj::softMinValue, v);
}
MStatus MFnNumericAttribute::getSoftMax(double& v) const {
  return getLimit(fObject, &AttrObj::hasSoftMax, &AttrObj::softMaxValue, v);
}

// ---- MFnEnumAttribute ----

MFnEnumAttribute::MFnEnumAttribute(const MObject& o, MStatus* s) { setStatus(s, setObject(o)); }

MObject MFnEnumAttribute::create(const MString& full, const MString& brief, short defaultValue, MStatus* status) {
  AttrObj* a = nullptr;
  MObject o = makeAttr(fObject, MFn::kEnumAttribute, AttrKind::Enum, full, brief, status, &a);
  // The default is kept as a number; no fields exist yet, so it is not matched against any.
  if (a) a->defaultValue.num = defaultValue;
  return o;
}

// A field is refused when its name is empty or when its name or its value is already taken; e.g.
// after ("low", 0), both ("low", 1) and ("mid", 0) fail. Fields keep the order they were added in.
MStatus MFnEnumAttribute::addField(const MString& name, short value) {
  AttrObj* a = attrOf(fObject, MFn::kEnumAttribute);
  if (!a || name.isEmpty()) return MStatus::kInvalidParameter;
  for (const auto& f : a->enumFields)
    if (f.first == name || f.second == value) return MStatus::kInvalidParameter;
  a->enumFields.emplace_back(name, value);
  return MStatus::kSuccess;
}

// The first field with this value wins; an unknown value gives an empty string and
// kInvalidParameter.
MString MFnEnumAttribute::fieldName(short value, MStatus* s) const {
  if (AttrObj* a = attrOf(fObject, MFn::kEnumAttribute))
    for (const auto& f : a->enumFields)
      if (f.second == value) {
        setStatus(s, MStatus::kSuccess);
        return f.first;
      }
  setStatus(s, MStatus::kInvalidParameter);
  return MString();
}

// An unknown name returns 0, which can also be a real field value, so only the status shows the
// failure.
short MFnEnumAttribute::fieldIndex(const MString& name, MStatus* s) const {
  if (AttrObj* a = attrOf(fObject, MFn::kEnumAttribute))
    for (const auto& f : a->enumFields)
      if (f.first == name) {
        setStatus(s, MStatus::kSuccess);
        return f.second;
      }
  setStatus(s, MStatus::kInvalidParameter);
  return 0;
}

unsigned int MFnEnumAttribute::fieldCount() const {
  AttrObj* a = attrOf(fObject, MFn::kEnumAttribute);
  return a ? static_cast<unsigned int>(a->enumFields.size()) : 0u;
}

// Scans every field rather than trusting insertion order; e.g. fields with values 3, -1 and 5 give
// a min of -1 here and a max of 5 in getMax. No fields gives kFailure.
MStatus MFnEnumAttribute::getMin(short& v) const {
  AttrObj* a = attrOf(fObject, MFn::kEnumAttribute);
  if (!a || a->enumFields.empty()) return MStatus::kFailure;
  v = a->enumFields.front().second;
  for (const auto& f : a->enumFields) v = f.second < v ? f.second : v;
  return MStatus::kSuccess;
}

MStatus MFnEnumAttribute::getMax(short& v) const {
  AttrObj* a = attrOf(fObject, MFn::kEnumAttribute);
  if (!a || a->enumFields.empty()) return MStatus::kFailure;
  v = a->enumFields.front().second;
  for (const auto& f : a->enumFields) v = f.second > v ? f.second : v;
  return MStatus::kSuccess;
}

// Any short is accepted, whether or not a field carries it.
MStatus MFnEnumAttribute::setDefault(short v) {
  AttrObj* a = attrOf(fObject, MFn::kEnumAttribute);
  if (!a) return MStatus::kInvalidParameter;
  a->defaultValue.num = v;
  return MStatus::kSuccess;
}

// The stored number is narrowed back to short on read.
MStatus MFnEnumAttribute::getDefault(short& v) const {
  AttrObj* a = attrOf(fObject, MFn::kEnumAttribute);
  if (!a) return MStatus::kInvalidParameter;
  v = static_cast<short>(a->defaultValue.num);
  return MStatus::kSuccess;
}

// ---- MFnUnitAttribute ----

MFnUnitAttribute::MFnUnitAttribute(const MObject& o, MStatus* s) { setStatus(s, setObject(o)); }

MObject MFnUnitAttribute::create(const MString& full, const MString& brief, Type unitType, double defaultValue,
                                 MStatus* status) {
  // Unit types outside the open range between kInvalid and kLast are refused before an attribute
  // is made.
  if (unitType <= kInvalid || unitType >= kLast) {
    setStatus(status, MStatus::kInvalidParameter);
    return MObject();
  }
  AttrObj* a = nullptr;
  MObject o = makeAttr(fObject, MFn::kUnitAttribute, AttrKind::Unit, full, brief, status, &a);
  if (a) {
    a->unitType = unitType;
    a->defaultValue.num = defaultValue;
  }
  return o;
}

MObject MFnUnitAttribute::create(const MString& full, const MString& brief, const MTime& defaultValue,
                                 MStatus* status) {
  // The time default is converted into the UI unit current at creation and stored as a plain
  // number; e.g. 2 seconds under kFilm is stored as 48, and a later UI unit change does not
  // restate it.
  return create(full, brief, kTime, defaultValue.as(MTime::uiUnit()), status);
}

// Falls back to kInvalid when no unit attribute is bound.
MFnUnitAttribute::Type MFnUnitAttribute::unitType(MStatus* s) const {
  AttrObj* a = attrOf(fObject, MFn::kUnitAttribute);
  setStatus(s, a ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return a ? a->unitType : kInvalid;
}

MStatus MFnUnitAttribute::getDefault(double& v) const {
  AttrObj* a = attrOf(fObject, MFn::kUnitAttribute);
  if (!a) return MStatus::kInvalidParameter;
  v = a->defaultValue.num;
  return MStatus::kSuccess;
}

// Unit limits reuse the same flag and value fields as numeric ones; setLimit is given
// kUnitAttribute, so a numeric attribute bound here is refused.
MStatus MFnUnitAttribute::setMin(double v) {
  return setLimit(fObject, MFn::kUnitAttribute, &AttrObj::hasMin, &AttrObj::minValue, v);
}
MStatus MFnUnitAttribute::setMax(double v) {
  return setLimit(fObject, MFn::kUnitAttribute, &AttrObj::hasMax, &AttrObj::maxValue, v);
}
MStatus MFnUnitAttribute::setSoftMin(double v) {
  return setLimit(fObject, MFn::kUnitAttribute, &AttrObj::hasSoftMin, &AttrObj::softMinValue, v);
}
MStatus MFnUnitAttribute::setSoftMax(double v) {
  return setLimit(fObject, MFn::kUnitAttribute, &AttrObj::hasSoftMax, &AttrObj::softMaxValue, v);
}

// ---- MFnTypedAttribute ----

MFnTypedAttribute::MFnTypedAttribute(const MObject& o, MStatus* s) { setStatus(s, setObject(o)); }

// Delegates with a null default object.
MObject MFnTypedAttribute::create(const MString& full, const MString& brief, MFnData::Type type, MStatus* status) {
  return create(full, brief, type, MObject::kNullObj, status);
}

MObject MFnTypedAttribute::create(const MString& full, const MString& brief, MFnData::Type type,
                                  const MObject& defaultData, MStatus* status) {
  // Data types outside the open range between kInvalid and kLast are refused before an attribute
  // is made.
  if (type <= MFnData::kInvalid || type >= MFnData::kLast) {
    setStatus(status, MStatus::kInvalidParameter);
    return MObject();
  }
  AttrObj* a = nullptr;
  MObject o = makeAttr(fObject, MFn::kTypedAttribute, AttrKind::Typed, full, brief, status, &a);
  if (a) {
    a->dataType = type;
    a->defaultValue.data = defaultData;
    // dataType is stored before coerce is called, so coerce is given the attribute with its final
    // type.
    zmaya::coerce(a, a->defaultValue);
  }
  return o;
}

MFnData::Type MFnTypedAttribute::attrType(MStatus* s) const {
  AttrObj* a = attrOf(fObject, MFn::kTypedAttribute);
  setStatus(s, a ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return a ? a->dataType : MFnData::kInvalid;
}

MStatus MFnTypedAttribute::setDefault(const MObject& data) {
  AttrObj* a = attrOf(fObject, MFn::kTypedAttribute);
  if (!a) return MStatus::kInvalidParameter;
  // The whole value is reset first, so nothing left from an earlier default, such as stored text,
  // survives next to the new data.
  a->defaultValue = zmaya::Value();
  a->defaultValue.data = data;
  zmaya::coerce(a, a->defaultValue);
  return MStatus::kSuccess;
}

MStatus MFnTypedAttribute::getDefault(MObject& data) const {
  AttrObj* a = attrOf(fObject, MFn::kTypedAttribute);
  if (!a) return MStatus::kInvalidParameter;
  // String defaults are kept as text, so each call builds a new string data object from it and
  // editing that object leaves the default unchanged. Other types hand back the attribute's own
  // data handle, shared with it.
  if (a->dataType == MFnData::kString) {
    auto* s = new zmaya::StringDataObj;
    s->text = a->defaultValue.str;
    data = MObject(s);
  } else {
    data = a->defaultValue.data;
  }
  return MStatus::kSuccess;
}

// ---- MFnMatrixAttribute ----

MFnMatrixAttribute::MFnMatrixAttribute(const MObject& o, MStatus* s) { setStatus(s, setObject(o)); }

// The matrix type is recorded as given, without a range check.
MObject MFnMatrixAttribute::create(const MString& full, const MString& brief, Type type, MStatus* status) {
  AttrObj* a = nullptr;
  MObject o = makeAttr(fObject, MFn::kMatrixAttribute, AttrKind::Matrix, full, brief, status, &a);
  if (a) a->matrixType = type;
  return o;
}

MFnMatrixAttribute::Type MFnMatrixAttribute::matrixType() const {
  AttrObj* a = attrOf(fObject, MFn::kMatrixAttribute);
  // kDouble is also what an unbound function set reports.
  return a ? a->matrixType : kDouble;
}

MStatus MFnMatrixAttribute::setDefault(const MMatrix& m) {
  AttrObj* a = attrOf(fObject, MFn::kMatrixAttribute);
  if (!a) return MStatus::kInvalidParameter;
  // Stored as given, without coerce.
  a->defaultValue.mat = m;
  return MStatus::kSuccess;
}

// ---- MFnStringData ----

MFnStringData::MFnStringData(const MObject& o, MStatus* s) { setStatus(s, setObject(o)); }

// The new data object becomes the bound object, so string and set work on it straight away.
MObject MFnStringData::create(const MString& text, MStatus* status) {
  auto* d = new zmaya::StringDataObj;
  d->text = text;
  fObject = MObject(d);
  setStatus(status, MStatus::kSuccess);
  return fObject;
}

MObject MFnStringData::create(MStatus* status) { return create(MString(), status); }

// A non-string object gives an empty string and kInvalidParameter.
MString MFnStringData::string(MStatus* status) const {
  auto* d = objAs<zmaya::StringDataObj>(fObject, MFn::kStringData);
  setStatus(status, d ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return d ? d->text : MString();
}

// Edits the text in place, so every MObject sharing this data object sees the new string.
MStatus MFnStringData::set(const MString& text) {
  auto* d = objAs<zmaya::StringDataObj>(fObject, MFn::kStringData);
  if (!d) return MStatus::kInvalidParameter;
  d->text = text;
  return MStatus::kSuccess;
}
