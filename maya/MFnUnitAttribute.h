/*
 * Function set for unit attributes holding angle, distance or time values. The first create takes
 * the default as a plain double for any unit type; the second takes an MTime default. The default
 * and the hard and soft limits are read or set as doubles.
 */
#pragma once
#include "maya/MFnAttribute.h"
#include "maya/MTime.h"

class OPENMAYA_EXPORT MFnUnitAttribute : public MFnAttribute {
 public:
  enum Type { kInvalid = 0, kAngle, kDistance, kTime, kLast };
  MFnUnitAttribute() = default;
  explicit MFnUnitAttribute(const MObject& object, MStatus* status = nullptr);
  MFn::Type type() const override { return MFn::kUnitAttribute; }

  MObject create(const MString& fullName, const MString& briefName, Type unitType, double defaultValue = 0.0,
                 MStatus* status = nullptr);
  MObject create(const MString& fullName, const MString& briefName, const MTime& defaultValue,
                 MStatus* status = nullptr);
  Type unitType(MStatus* status = nullptr) const;
  MStatus getDefault(double& v) const;
  MStatus setMin(double v);
  MStatus setMax(double v);
  MStatus setSoftMin(double v);
  MStatus setSoftMax(double v);

 protected:
  MFn::Type accepts() const override { return MFn::kUnitAttribute; }
};
