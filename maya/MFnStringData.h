/*
 * Function set for string data objects. create makes a new data object, with or without initial
 * text; string and set read and replace the text of the attached object.
 */
#pragma once
#include "maya/MFnData.h"
#include "maya/MString.h"

class OPENMAYA_EXPORT MFnStringData : public MFnData {
 public:
  MFnStringData() = default;
  explicit MFnStringData(const MObject& object, MStatus* status = nullptr);
  MFn::Type type() const override { return MFn::kStringData; }

  MObject create(const MString& text, MStatus* status = nullptr);
  MObject create(MStatus* status = nullptr);
  MString string(MStatus* status = nullptr) const;
  MStatus set(const MString& text);

 protected:
  MFn::Type accepts() const override { return MFn::kStringData; }
};
