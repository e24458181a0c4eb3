#pragma once
#include "maya/MApiNamespace.h"
#include "maya/MFn.h"

// Handle of an API object (node, attribute, data, plug-in). Copies share the object.
class OPENMAYA_EXPORT MObject {
 public:
  MObject() = default;
  MObject(const MObject& other);
  MObject(MObject&& other) noexcept : fObj(other.fObj) { other.fObj = nullptr; }
  MObject& operator=(const MObject& other);
  MObject& operator=(MObject&& other) noexcept;
  ~MObject();

  bool isNull() const { return fObj == nullptr; }
  MFn::Type apiType() const;
  bool hasFn(MFn::Type type) const;
  const char* apiTypeStr() const;

  bool operator==(const MObject& other) const { return fObj == other.fObj; }
  bool operator!=(const MObject& other) const { return fObj != other.fObj; }

  static const MObject kNullObj;

  // Stand-in internals: wrap an object (taking a new reference) and reach it.
  explicit MObject(zmaya::Obj* obj);
  zmaya::Obj* impl() const { return fObj; }

 private:
  zmaya::Obj* fObj = nullptr;
};
