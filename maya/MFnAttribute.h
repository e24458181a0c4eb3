/*
 * Function set over an attribute object that reads and writes the per-attribute flags deciding how
 * the graph treats it. Both type and accepts report kAttribute, so any attribute kind (numeric,
 * enum, unit, typed or matrix) can be handled through this base. Each subclass narrows accepts to
 * its own kind.
 */
#pragma once
#include "maya/MFnBase.h"
#include "maya/MString.h"

// Flags common to every attribute. A new attribute is readable, writable,
// connectable, storable, cached, not keyable and not hidden.
class OPENMAYA_EXPORT MFnAttribute : public MFnBase {
 public:
  MFnAttribute() = default;
  explicit MFnAttribute(const MObject& object, MStatus* status = nullptr);
  MFn::Type type() const override { return MFn::kAttribute; }

  MString name() const;
  MString shortName() const;

  bool isReadable(MStatus* s = nullptr) const;
  bool isWritable(MStatus* s = nullptr) const;
  bool isConnectable(MStatus* s = nullptr) const;
  bool isStorable(MStatus* s = nullptr) const;
  bool isKeyable(MStatus* s = nullptr) const;
  bool isHidden(MStatus* s = nullptr) const;
  bool isCached(MStatus* s = nullptr) const;
  bool isArray(MStatus* s = nullptr) const;

  MStatus setReadable(bool state);
  MStatus setWritable(bool state);
  MStatus setConnectable(bool state);
  MStatus setStorable(bool state);
  MStatus setKeyable(bool state);
  MStatus setHidden(bool state);
  MStatus setCached(bool state);
  MStatus setArray(bool state);

 protected:
  MFn::Type accepts() const override { return MFn::kAttribute; }
};
