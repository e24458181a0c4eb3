/*
 * Function set for typed attributes, whose values are data objects of one MFnData kind such as
 * string or mesh. The second create takes a default data object up front. setDefault and
 * getDefault replace or read it later, and attrType reports the kind.
 */
#pragma once
#include "maya/MFnAttribute.h"
#include "maya/MFnData.h"

class OPENMAYA_EXPORT MFnTypedAttribute : public MFnAttribute {
 public:
  MFnTypedAttribute() = default;
  explicit MFnTypedAttribute(const MObject& object, MStatus* status = nullptr);
  MFn::Type type() const override { return MFn::kTypedAttribute; }

  MObject create(const MString& fullName, const MString& briefName, MFnData::Type type, MStatus* status = nullptr);
  MObject create(const MString& fullName, const MString& briefName, MFnData::Type type, const MObject& defaultData,
                 MStatus* status = nullptr);
  MFnData::Type attrType(MStatus* status = nullptr) const;
  MStatus setDefault(const MObject& data);
  MStatus getDefault(MObject& data) const;

 protected:
  MFn::Type accepts() const override { return MFn::kTypedAttribute; }
};
