// MStatus, MString, MObject, MTime, MMatrix and the arrays.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "maya/MDGContext.h"
#include "maya/MFloatPointArray.h"
#include "maya/MIntArray.h"
#include "maya/MMatrix.h"
#include "maya/MObject.h"
#include "maya/MPointArray.h"
#include "maya/MStatus.h"
#include "maya/MString.h"
#include "maya/MTime.h"
#include "maya/internal/objects.h"

// ---- MStatus ----

MString MStatus::errorString() const {
  // Maps each known code to a fixed text; any other code falls through to the generic text below.
  switch (fCode) {
    case kSuccess: return "(kSuccess): No error";
    case kFailure: return "(kFailure): Operation failed";
    case kInsufficientMemory: return "(kInsufficientMemory): Out of memory";
    case kInvalidParameter: return "(kInvalidParameter): Invalid parameter or object";
    case kLicenseFailure: return "(kLicenseFailure): Licence check failed";
    case kUnknownParameter: return "(kUnknownParameter): Parameter not handled";
    case kNotImplemented: return "(kNotImplemented): Not implemented";
    case kNotFound: return "(kNotFound): Object not found";
    case kEndOfFile: return "(kEndOfFile): End of file";
  }
  return "(unknown status)";
}

// Writes to stderr with an optional prefix, e.g. prefix "load" and kNotFound print "load:
// (kNotFound): Object not found"; a null or empty prefix prints the text alone, and the flush
// makes it appear at once.
void MStatus::perror(const char* prefix) const {
  if (prefix && *prefix)
    std::fprintf(stderr, "%s: %s\n", prefix, errorString().asChar());
  else
    std::fprintf(stderr, "%s\n", errorString().asChar());
  std::fflush(stderr);
}

void MStatus::perror(const MString& prefix) const { perror(prefix.asChar()); }

// ---- MString ----

MString& MString::operator+=(double value) {
  // %g keeps six significant digits and drops trailing zeros, so 3.14159265 appends "3.14159", 2.0
  // appends "2" and 1e20 appends "1e+20".
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", value);
  fText += buf;
  return *this;
}

MString& MString::operator+=(int value) {
  fText += std::to_string(value);
  return *this;
}

MString& MString::operator+=(unsigned int value) {
  fText += std::to_string(value);
  return *this;
}

MString& MString::set(double value) {
  fText.clear();
  return *this += value;
}

bool MString::isInt() const {
  // Empty text is no int; end rejects trailing characters, so "12" passes while "12a" and "12 "
  // fail, and leading whitespace as in " 12" is skipped by strtol and passes.
  if (fText.empty()) return false;
  char* end = nullptr;
  // errno is cleared first because strtol only sets it on overflow, so a stale ERANGE would
  // otherwise reject a valid number.
  errno = 0;
  const long v = std::strtol(fText.c_str(), &end, 10);
  // A number beyond the int range is no int: asInt would give another number.
  return end && *end == '\0' && errno != ERANGE && v >= INT_MIN && v <= INT_MAX;
}

// Accepts anything strtod consumes completely, such as "1.5" or "-2e3"; empty text is refused.
bool MString::isDouble() const {
  if (fText.empty()) return false;
  char* end = nullptr;
  std::strtod(fText.c_str(), &end);
  return end && *end == '\0';
}

// Both conversions parse the leading number and ignore the rest, so "7x" gives 7 and text without
// a number gives 0; check with isInt or isDouble first.
int MString::asInt() const { return static_cast<int>(std::strtol(fText.c_str(), nullptr, 10)); }
double MString::asDouble() const { return std::strtod(fText.c_str(), nullptr); }

MString operator+(const MString& a, const MString& b) {
  MString r(a);
  r += b;
  return r;
}
MString operator+(const MString& a, const char* b) {
  MString r(a);
  r += b;
  return r;
}
MString operator+(const char* a, const MString& b) {
  MString r(a);
  r += b;
  return r;
}
MString operator+(const MString& a, double b) {
  MString r(a);
  r += b;
  return r;
}
MString operator+(const MString& a, int b) {
  MString r(a);
  r += b;
  return r;
}

// ---- MObject ----

const MObject MObject::kNullObj;
MDGContext MDGContext::fsNormal;

// Every handle holds one reference: making or copying one retains the object, destroying one
// releases it.
MObject::MObject(zmaya::Obj* obj) : fObj(obj) { zmaya::retain(fObj); }
MObject::MObject(const MObject& other) : fObj(other.fObj) { zmaya::retain(fObj); }
// Retaining the new object before releasing the old one keeps self-assignment from freeing the
// object it is about to keep.
MObject& MObject::operator=(const MObject& other) {
  zmaya::retain(other.fObj);
  zmaya::release(fObj);
  fObj = other.fObj;
  return *this;
}
// Moving takes over the reference without touching the count and leaves the source null; self-move
// changes nothing.
MObject& MObject::operator=(MObject&& other) noexcept {
  if (this != &other) {
    zmaya::release(fObj);
    fObj = other.fObj;
    other.fObj = nullptr;
  }
  return *this;
}
MObject::~MObject() { zmaya::release(fObj); }

MFn::Type MObject::apiType() const { return fObj ? fObj->kind : MFn::kInvalid; }
bool MObject::hasFn(MFn::Type type) const { return fObj && zmaya::kindIsA(fObj->kind, type); }

// The table is indexed by the MFn::Type value, so its names must follow the enum's order; any
// value past its end is named kInvalid.
const char* MObject::apiTypeStr() const {
  static const char* const names[] = {"kInvalid",
                                      "kBase",
                                      "kNamedObject",
                                      "kDependencyNode",
                                      "kDagNode",
                                      "kTransform",
                                      "kLocator",
                                      "kShape",
                                      "kMesh",
                                      "kTime",
                                      "kPluginDependNode",
                                      "kPluginLocatorNode",
                                      "kPluginTransformNode",
                                      "kAttribute",
                                      "kNumericAttribute",
                                      "kEnumAttribute",
                                      "kUnitAttribute",
                                      "kTypedAttribute",
                                      "kMatrixAttribute",
                                      "kData",
                                      "kNumericData",
                                      "kStringData",
                                      "kMeshData",
                                      "kMatrixData",
                                      "kPlugin"};
  unsigned t = static_cast<unsigned>(apiType());
  return t < sizeof names / sizeof names[0] ? names[t] : "kInvalid";
}

namespace zmaya {

Obj::~Obj() = default;

// Null is ignored; the increment needs no ordering because the caller already holds a reference.
void retain(Obj* obj) {
  if (obj) obj->refs.fetch_add(1, std::memory_order_relaxed);
}

// The decrement that drops the count from 1 deletes the object; acq_rel makes writes made under
// other references visible to the deleting thread.
void release(Obj* obj) {
  if (obj && obj->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete obj;
}

// The single-parent kind hierarchy walked by kindIsA; kBase and unlisted kinds map to kInvalid,
// which ends the walk.
static MFn::Type parentKind(MFn::Type k) {
  switch (k) {
    case MFn::kDependencyNode: return MFn::kBase;
    case MFn::kDagNode: return MFn::kDependencyNode;
    case MFn::kTransform: return MFn::kDagNode;
    case MFn::kLocator: return MFn::kDagNode;
    case MFn::kShape: return MFn::kDagNode;
    case MFn::kMesh: return MFn::kShape;
    case MFn::kTime: return MFn::kDependencyNode;
    case MFn::kPluginDependNode: return MFn::kDependencyNode;
    case MFn::kPluginLocatorNode: return MFn::kLocator;
    case MFn::kPluginTransformNode: return MFn::kTransform;
    case MFn::kAttribute: return MFn::kBase;
    case MFn::kNumericAttribute:
    case MFn::kEnumAttribute:
    case MFn::kUnitAttribute:
    case MFn::kTypedAttribute:
    case MFn::kMatrixAttribute: return MFn::kAttribute;
    case MFn::kData: return MFn::kBase;
    case MFn::kNumericData:
    case MFn::kStringData:
    case MFn::kMeshData:
    case MFn::kMatrixData: return MFn::kData;
    case MFn::kPlugin: return MFn::kBase;
    default: return MFn::kInvalid;
  }
}

// Walks up from kind; e.g. kMesh passes kShape, kDagNode and kDependencyNode before kBase, so
// hasFn(kDagNode) holds for a mesh. The final line makes every valid kind count as kBase, even one
// parentKind does not list.
bool kindIsA(MFn::Type kind, MFn::Type base) {
  for (MFn::Type k = kind; k != MFn::kInvalid; k = parentKind(k)) {
    if (k == base) return true;
    if (k == MFn::kBase) break;
  }
  return base == MFn::kBase && kind != MFn::kInvalid;
}

}  // namespace zmaya

// ---- MTime ----

static MTime::Unit gUiUnit = MTime::kFilm;

MTime::Unit MTime::uiUnit() { return gUiUnit; }
void MTime::setUIUnit(Unit unit) {
  // A unit with no rate is ignored and the UI unit stays as it was.
  if (unitsPerSecond(unit) > 0.0) gUiUnit = unit;
}

// Units per second; 0 marks a unit this code cannot convert.
double MTime::unitsPerSecond(Unit unit) {
  switch (unit) {
    case kHours: return 1.0 / 3600.0;
    case kMinutes: return 1.0 / 60.0;
    case kSeconds: return 1.0;
    case kMilliseconds: return 1000.0;
    case kGames: return 15.0;
    case kFilm: return 24.0;
    case kPALFrame: return 25.0;
    case kNTSCFrame: return 30.0;
    case kShowScan: return 48.0;
    case kPALField: return 50.0;
    case kNTSCField: return 60.0;
    default: return 0.0;
  }
}

// Converts through seconds: 48 kFilm units are 48 / 24 = 2 seconds, or 2 * 30 = 60 kNTSCFrame
// units. Either unit without a rate gives 0, and the same unit returns the value untouched.
double MTime::as(Unit unit) const {
  double from = unitsPerSecond(fUnit), to = unitsPerSecond(unit);
  if (from <= 0.0 || to <= 0.0) return 0.0;
  if (unit == fUnit) return fValue;
  return fValue / from * to;
}

// The value is converted before the unit changes, because as reads fUnit.
void MTime::setUnit(Unit unit) {
  fValue = as(unit);
  fUnit = unit;
}

// Equality compares both times in seconds, so 24 kFilm units equal 1 second and 30 kNTSCFrame
// units.
bool MTime::operator==(const MTime& other) const { return as(kSeconds) == other.as(kSeconds); }

// ---- MMatrix ----

const MMatrix MMatrix::identity;

MMatrix::MMatrix() { setToIdentity(); }

MMatrix::MMatrix(const double m[4][4]) { std::memcpy(matrix, m, sizeof matrix); }

MMatrix& MMatrix::setToIdentity() {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) matrix[r][c] = r == c ? 1.0 : 0.0;
  return *this;
}

// Row-major product: out[r][c] sums row r of this matrix times column c of right.
MMatrix MMatrix::operator*(const MMatrix& right) const {
  MMatrix out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double s = 0.0;
      for (int k = 0; k < 4; ++k) s += matrix[r][k] * right.matrix[k][c];
      out.matrix[r][c] = s;
    }
  return out;
}

// The product is built in a separate matrix before assignment, so m *= m reads unaltered input.
MMatrix& MMatrix::operator*=(const MMatrix& right) { return *this = *this * right; }

bool MMatrix::operator==(const MMatrix& other) const {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (matrix[r][c] != other.matrix[r][c]) return false;
  return true;
}

// A difference equal to tolerance still counts as equivalent; only a larger one fails.
bool MMatrix::isEquivalent(const MMatrix& other, double tolerance) const {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (std::fabs(matrix[r][c] - other.matrix[r][c]) > tolerance) return false;
  return true;
}

// ---- arrays ----

MStatus MPointArray::set(const MPoint& p, unsigned int index) {
  // Only existing slots can be set; an index at or past the size is refused with kInvalidParameter
  // and the array does not grow.
  if (index >= fData.size()) return MStatus::kInvalidParameter;
  fData[index] = p;
  return MStatus::kSuccess;
}

MStatus MFloatPointArray::set(const MFloatPoint& p, unsigned int index) {
  if (index >= fData.size()) return MStatus::kInvalidParameter;
  fData[index] = p;
  return MStatus::kSuccess;
}

MStatus MIntArray::set(int v, unsigned int index) {
  if (index >= fData.size()) return MStatus::kInvalidParameter;
  fData[index] = v;
  return MStatus::kSuccess;
}
