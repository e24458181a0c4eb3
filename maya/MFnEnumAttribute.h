/*
 * Function set for enum attributes. create makes a short-valued attribute, addField pairs a field
 * name with a value, and fieldName and fieldIndex translate between the two. Minimum, maximum and
 * default are short values too.
 */
#pragma once
#include "maya/MFnAttribute.h"

class OPENMAYA_EXPORT MFnEnumAttribute : public MFnAttribute {
 public:
  MFnEnumAttribute() = default;
  explicit MFnEnumAttribute(const MObject& object, MStatus* status = nullptr);
  MFn::Type type() const override { return MFn::kEnumAttribute; }

  MObject create(const MString& fullName, const MString& briefName, short defaultValue = 0, MStatus* status = nullptr);
  MStatus addField(const MString& fieldName, short value);
  MString fieldName(short value, MStatus* status = nullptr) const;
  short fieldIndex(const MString& fieldName, MStatus* status = nullptr) const;
  unsigned int fieldCount() const;
  MStatus getMin(short& v) const;
  MStatus getMax(short& v) const;
  MStatus setDefault(short v);
  MStatus getDefault(short& v) const;

 protected:
  MFn::Type accepts() const override { return MFn::kEnumAttribute; }
};
