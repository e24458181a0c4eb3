#pragma once
// Objects behind MObject handles, and the data that attributes hold.
#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "maya/MFn.h"
#include "maya/MFnData.h"
#include "maya/MFnMatrixAttribute.h"
#include "maya/MFnNumericData.h"
#include "maya/MFnUnitAttribute.h"
#include "maya/MMatrix.h"
#include "maya/MObject.h"
#include "maya/MPoint.h"
#include "maya/MString.h"

namespace zmaya {

class OPENMAYA_EXPORT Obj {
 public:
  explicit Obj(MFn::Type type) : kind(type) {}
  virtual ~Obj();
  Obj(const Obj&) = delete;
  Obj& operator=(const Obj&) = delete;

  const MFn::Type kind;
  std::atomic<int> refs{0};
};

OPENMAYA_EXPORT void retain(Obj* obj);
OPENMAYA_EXPORT void release(Obj* obj);
OPENMAYA_EXPORT bool kindIsA(MFn::Type kind, MFn::Type base);

template <class T>
T* objAs(const MObject& o, MFn::Type type) {
  Obj* p = o.impl();
  return (p && kindIsA(p->kind, type)) ? static_cast<T*>(p) : nullptr;
}

// One value of any attribute kind.
struct Value {
  double num = 0.0;      // numeric, enum, unit (time in frames of the UI unit)
  void* addr = nullptr;  // address attributes
  MString str;           // string attributes
  MMatrix mat;           // matrix attributes
  MObject data;          // mesh (and other) data objects
};

enum class AttrKind { Numeric, Enum, Unit, Typed, Matrix };

class NodeType;

class OPENMAYA_EXPORT AttrObj : public Obj {
 public:
  AttrObj(MFn::Type type, AttrKind k) : Obj(type), attrKind(k) {}
  MString longName, shortName;
  AttrKind attrKind;
  MFnNumericData::Type numericType = MFnNumericData::kInvalid;
  MFnUnitAttribute::Type unitType = MFnUnitAttribute::kInvalid;
  MFnData::Type dataType = MFnData::kInvalid;
  MFnMatrixAttribute::Type matrixType = MFnMatrixAttribute::kDouble;
  bool isAddr = false;
  Value defaultValue;
  bool hasMin = false, hasMax = false, hasSoftMin = false, hasSoftMax = false;
  double minValue = 0, maxValue = 0, softMinValue = 0, softMaxValue = 0;
  bool readable = true, writable = true, connectable = true, storable = true;
  bool keyable = false, hidden = false, cached = true, array = false;
  std::vector<std::pair<MString, short>> enumFields;
  // The type whose initialize added it (attributes belong to one type).
  const NodeType* addedTo = nullptr;
};

class OPENMAYA_EXPORT StringDataObj : public Obj {
 public:
  StringDataObj() : Obj(MFn::kStringData) {}
  MString text;
};

// A point of a mesh as Maya keeps it: x, y and z in single precision.
struct MeshPoint {
  float x, y, z;
};

// An array a mesh owns: `size` items written, room for `room`.
template <class T>
struct MeshArray {
  std::unique_ptr<T[]> items;
  size_t size = 0, room = 0;
};

class OPENMAYA_EXPORT MeshDataObj : public Obj {
 public:
  MeshDataObj() : Obj(MFn::kMeshData) {}
  ~MeshDataObj() override;
  // Copies of the arrays given to MFnMesh::create, made when it was called.
  MeshArray<MeshPoint> points;
  MeshArray<int> counts, connects;
};

class OPENMAYA_EXPORT PluginObj : public Obj {
 public:
  PluginObj() : Obj(MFn::kPlugin) {}
  MString name, path, vendor = "Unknown", version = "Unknown", requiredApiVersion = "Any", apiVersion;
};

}  // namespace zmaya
