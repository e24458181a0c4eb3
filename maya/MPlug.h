/*
 * A plug is a pair of node and attribute handles; copying a plug copies both handles, which share
 * their objects. Reads take an evaluation context, normally fsNormal. Writes go through setValue,
 * and the connection queries look at this plug's edges in the graph.
 */
#pragma once
#include "maya/MApiNamespace.h"
#include "maya/MDGContext.h"
#include "maya/MObject.h"
#include "maya/MStatus.h"
#include "maya/MString.h"
#include "maya/MTime.h"

// Declared ahead because connectedTo fills an MPlugArray, whose header includes this one.
class MPlugArray;

// A plug: one attribute of one node. Reading a plug evaluates it: a connected
// input pulls its source, a dirty output runs the node's compute.
class OPENMAYA_EXPORT MPlug {
 public:
  MPlug() = default;
  MPlug(const MObject& node, const MObject& attribute);

  bool isNull(MStatus* status = nullptr) const;
  MObject node(MStatus* status = nullptr) const;
  MObject attribute(MStatus* status = nullptr) const;
  MString name(MStatus* status = nullptr) const;         // node.longName
  MString partialName(MStatus* status = nullptr) const;  // short name

  // Each as* reader returns the value itself, so failure shows only through *status when a pointer
  // is given.
  bool asBool(const MDGContext& ctx = MDGContext::fsNormal, MStatus* status = nullptr) const;
  short asShort(const MDGContext& ctx = MDGContext::fsNormal, MStatus* status = nullptr) const;
  int asInt(const MDGContext& ctx = MDGContext::fsNormal, MStatus* status = nullptr) const;
  float asFloat(const MDGContext& ctx = MDGContext::fsNormal, MStatus* status = nullptr) const;
  double asDouble(const MDGContext& ctx = MDGContext::fsNormal, MStatus* status = nullptr) const;
  MString asString(const MDGContext& ctx = MDGContext::fsNormal, MStatus* status = nullptr) const;
  MTime asMTime(const MDGContext& ctx = MDGContext::fsNormal, MStatus* status = nullptr) const;
  MObject asMObject(const MDGContext& ctx = MDGContext::fsNormal, MStatus* status = nullptr) const;
  void* asAddr(const MDGContext& ctx = MDGContext::fsNormal, MStatus* status = nullptr) const;

  // The getValue forms do the same reads but write through a reference and return the status
  // instead of taking a status pointer.
  MStatus getValue(bool& v, const MDGContext& ctx = MDGContext::fsNormal) const;
  MStatus getValue(int& v, const MDGContext& ctx = MDGContext::fsNormal) const;
  MStatus getValue(short& v, const MDGContext& ctx = MDGContext::fsNormal) const;
  MStatus getValue(float& v, const MDGContext& ctx = MDGContext::fsNormal) const;
  MStatus getValue(double& v, const MDGContext& ctx = MDGContext::fsNormal) const;
  MStatus getValue(MString& v, const MDGContext& ctx = MDGContext::fsNormal) const;
  MStatus getValue(MTime& v, const MDGContext& ctx = MDGContext::fsNormal) const;
  MStatus getValue(MObject& v, const MDGContext& ctx = MDGContext::fsNormal) const;

  // Setting a plug stores the value and dirties everything downstream.
  MStatus setValue(bool v);
  MStatus setValue(int v);
  MStatus setValue(short v);
  MStatus setValue(float v);
  MStatus setValue(double v);
  MStatus setValue(const MString& v);
  // Routes a C string to the MString overload. Without it, a literal like "abc" would pick
  // setValue(bool), since pointer-to-bool is a standard conversion and beats MString's
  // user-defined one.
  MStatus setValue(const char* v) { return setValue(MString(v)); }
  MStatus setValue(const MTime& v);
  MStatus setValue(const MObject& v);

  bool isConnected(MStatus* status = nullptr) const;
  bool isDestination(MStatus* status = nullptr) const;
  bool isSource(MStatus* status = nullptr) const;
  bool connectedTo(MPlugArray& plugs, bool asDst, bool asSrc, MStatus* status = nullptr) const;

  bool operator==(const MPlug& other) const;
  // Compares against a bare attribute, as in plug == outputAttr, without building a plug.
  bool operator==(const MObject& attribute) const;
  bool operator!=(const MPlug& other) const { return !(*this == other); }
  bool operator!=(const MObject& attribute) const { return !(*this == attribute); }

 private:
  // The node and attribute this plug names; both are null in a default plug.
  MObject fNode;
  MObject fAttr;
};
