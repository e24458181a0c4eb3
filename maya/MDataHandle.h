/*
 * A handle names one value by node and attribute index and keeps a pointer to that value, so
 * getters and setters work on the stored value in place. A default handle has no value and reports
 * isNull. Handles with content come through PxAccess. The set overloads forward to the typed
 * setters, so set(3) and setInt(3) do the same thing, and asLong is asInt.
 */
#pragma once
#include "maya/MApiNamespace.h"
#include "maya/MMatrix.h"
#include "maya/MObject.h"
#include "maya/MStatus.h"
#include "maya/MString.h"
#include "maya/MTime.h"

// A handle on one attribute's value inside a node's data block.
class OPENMAYA_EXPORT MDataHandle {
 public:
  MDataHandle() = default;

  bool isNull() const { return fValue == nullptr; }
  MObject attribute() const;

  bool asBool() const;
  char asChar() const;
  short asShort() const;
  int asInt() const;
  int asLong() const { return asInt(); }
  float asFloat() const;
  double asDouble() const;
  MTime asTime() const;
  MString asString() const;
  MMatrix asMatrix() const;
  MObject asMesh() const;
  MObject data() const;
  void* asAddr() const;

  void setBool(bool v);
  void setShort(short v);
  void setInt(int v);
  void setFloat(float v);
  void setDouble(double v);
  void setMTime(const MTime& v);
  void setString(const MString& v);
  void setMObject(const MObject& v);
  void set(bool v) { setBool(v); }
  void set(short v) { setShort(v); }
  void set(int v) { setInt(v); }
  void set(float v) { setFloat(v); }
  void set(double v) { setDouble(v); }
  void set(const MTime& v) { setMTime(v); }
  void set(const MString& v) { setString(v); }
  void set(const MMatrix& v);
  void set(const MObject& v) { setMObject(v); }

  // Marks the plug of this handle clean: the value is up to date.
  void setClean();

 private:
  friend struct zmaya::PxAccess;
  zmaya::NodeObj* fNode = nullptr;
  // -1 means no attribute, as in a default-constructed handle.
  int fAttr = -1;
  zmaya::Value* fValue = nullptr;
};
