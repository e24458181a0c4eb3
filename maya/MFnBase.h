/*
 * Root of the function sets. It holds the object it works on in fObject. accepts names the object
 * kind a set takes, and each set shown here overrides it with its own kind.
 */
#pragma once
#include "maya/MApiNamespace.h"
#include "maya/MObject.h"
#include "maya/MStatus.h"

class OPENMAYA_EXPORT MFnBase {
 public:
  MFnBase() = default;
  virtual ~MFnBase();
  virtual MFn::Type type() const { return MFn::kBase; }
  MStatus setObject(const MObject& object);
  MObject object(MStatus* status = nullptr) const;

 protected:
  // The function set accepts objects with this kind.
  virtual MFn::Type accepts() const { return MFn::kBase; }
  MObject fObject;
};
